/*
 * Turns segmented audio into timed speaker embeddings, each with its PLDA projection. Windows are
 * cut from the audio source and queued until the FBANK model can run over a batch. A speaker pass
 * then builds one frame mask per speaker, runs the embedding model on the window's features and
 * the mask, and queues the result for the PLDA transform. The queues, counters and timings of an
 * extraction live in a Run that the const methods hand along. A separate path embeds a single time
 * span without masks or PLDA.
 */
#include "engine/diarization-offline/offline_embedding_extractor.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <utility>

#include "engine/diarization/offline_diarization_error.h"
#include "engine/foundation/ml/zero_copy_diarizer_feature_provider.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/ml/model_description.h"
#include "engine/foundation/text/number_text.h"

namespace coravox {

namespace offline_embedding_detail {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using EmbeddingClock = std::chrono::steady_clock;

constexpr const char* kEmbeddingLoggerCategory = "OfflineEmbedding";
// Used when the embedding model's `weights` input declares no usable length.
constexpr std::int64_t kDefaultWeightFrames = 589;
// Upper limit for the configured batch size, for FBANK and PLDA alike.
constexpr std::int64_t kMaxModelBatch = 32;
// A weight has to exceed this for its frame to count as active, both when looking for overlap and
// when finding the first and last frame of a speaker. The mask sums use the weights as they are.
constexpr float kActiveWeight = 0.001f;
// With the frame length below, this gives the samples a feature frame covers: frame t starts at
// 160 × t and spans 400, so neighbouring frames share 240 samples.
constexpr std::int64_t kFbankHopSamples = 160;
constexpr std::int64_t kFbankFrameSamples = 400;

// One window waiting for its FBANK batch.
struct OfflineChunkBatchInfo {
    std::int64_t chunkIndex = 0;
    // Already finite for a chunk that came without a usable offset: the caller fills in a value
    // derived from the chunk index.
    double chunkOffsetSeconds = 0;
    double frameDuration = 0;
    // Rows are segmentation frames, columns are speakers.
    FrameMatrix speakerWeights;
};

// An embedding waiting for its PLDA projection.
struct OfflineEmbeddingPending {
    std::int64_t chunkIndex = 0;
    std::int64_t speakerIndex = 0;
    // First and last active frame, both inclusive, counted in segmentation frames and not in the
    // embedding model's weight frames.
    std::int64_t startFrame = 0;
    std::int64_t endFrame = 0;
    // The mask before resampling, so its length is the number of segmentation rows.
    std::vector<float> frameWeights;
    double startTime = 0;
    double endTime = 0;
    std::vector<float> embedding256;
};

// The last mask of a speaker that really went through the model, with the result. A reuse does not
// replace the entry, so later masks are compared with the one that produced the embedding and
// small differences cannot add up unnoticed.
struct CachedSpeakerEmbedding {
    std::vector<float> mask;
    std::vector<float> embedding;
};

// Keeps the fraction of a millisecond, which a cast to whole milliseconds would drop.
double milliseconds(EmbeddingClock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// A double as it reads in texts: shortest round trip, integral values with ".0".
std::string describeSeconds(double value) {
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars writes no terminator, so the text has to be built from the end pointer it returns.
    std::string text(buffer, ec == std::errc{} ? end : buffer);
    // 3.0 is written as "3" and becomes "3.0", while "2.5" and "1e+30" already read as floating
    // point. Infinities and NaN stay as they are.
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

// A shape of {1, 1, 160000} reads "1×1×160000"; an empty shape gives an empty text.
std::string joinShape(const MultiArray::Shape& shape) {
    std::string text;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (i > 0) text += "×";
        text += std::to_string(shape[i]);
    }
    return text;
}

// Halves away from zero, then clamped, without converting a value that does not fit.
std::int64_t roundClamped(double value, std::int64_t low, std::int64_t high) {
    const double rounded = std::round(value);
    // Written as a negation so that NaN, which fails every comparison, also ends up at `low`.
    if (!(rounded > static_cast<double>(low))) return low;
    // Has to come before the cast, because converting a double that does not fit the integer type
    // is undefined. With limits 0 and 10, 2.5 gives 3 and 12.7 gives 10.
    if (rounded >= static_cast<double>(high)) return high;
    return static_cast<std::int64_t>(rounded);
}

// Writes the first values of `array` in linear-index order, through its strides.
void writeLeading(MultiArray& array, std::span<const float> values) {
    // Stops at the shorter of the two lengths, so neither side is overrun; elements beyond that
    // are left untouched.
    const std::size_t n = std::min(values.size(), array.count());
    if (n == 0) return;
    float* base = array.dataAs<float>();
    if (array.isContiguous()) {
        std::copy_n(values.data(), n, base);
        return;
    }
    // A padded array has gaps between its rows, so each linear index has to be translated into a
    // memory offset.
    for (std::size_t i = 0; i < n; ++i) base[array.elementOffset(i)] = values[i];
}

// The constraint's rank as the model declares it.
std::size_t constraintRank(const platform::ml::MultiArrayConstraint& constraint) {
    // Looks at the sources in the same order as resolvedShape, so a template built with this rank
    // fits the shape resolved later. Returns 0 when the model declares nothing; callers raise that
    // to a minimum rank.
    const auto& enumerated = constraint.shapeConstraint.enumeratedShapes;
    if (!enumerated.empty() && !enumerated.front().empty()) return enumerated.front().size();
    if (!constraint.shape.empty()) return constraint.shape.size();
    return constraint.shapeConstraint.sizeRangeForDimension.size();
}

// The declared dimensions, with the template's filling every one that is not positive.
MultiArray::Shape resolvedShape(const platform::ml::MultiArrayConstraint& constraint, const MultiArray::Shape& tmpl) {
    // Value for an open dimension i. Past the template's end its last value repeats, and an empty
    // template gives 1.
    const auto fill = [&](std::size_t i) -> std::int64_t {
        if (tmpl.empty()) return 1;
        return i < tmpl.size() ? tmpl[i] : tmpl.back();
    };
    const auto& enumerated = constraint.shapeConstraint.enumeratedShapes;
    std::vector<std::int64_t> source;
    if (!enumerated.empty() && !enumerated.front().empty()) {
        source = enumerated.front();
    } else if (!constraint.shape.empty()) {
        source = constraint.shape;
    } else {
        // For a flexible dimension the smallest allowed size is taken.
        for (const auto& range : constraint.shapeConstraint.sizeRangeForDimension) source.push_back(range.lowerBound);
    }
    // With nothing declared, the template itself is the shape.
    if (source.empty()) return tmpl;
    MultiArray::Shape shape(source.size());
    for (std::size_t i = 0; i < source.size(); ++i) {
        // A source of {1, 1, -1} with the template {1, 1, 160000} resolves to {1, 1, 160000}. The
        // outer maximum covers a template value that is itself below 1.
        shape[i] = std::max<std::int64_t>(source[i] >= 1 ? source[i] : fill(i), 1);
    }
    return shape;
}

// The last dimension when positive, else the one before it, else the fallback.
std::int64_t lastPositiveDimension(const MultiArray::Shape& dims, std::int64_t fallback) {
    if (dims.empty()) return fallback;
    if (dims.back() > 0) return dims.back();
    // Looks back one place and no further: {589, 0} gives 589, but {5, 0, 0} gives the fallback.
    if (dims.size() >= 2 && dims[dims.size() - 2] > 0) return dims[dims.size() - 2];
    return fallback;
}

const platform::ml::FeatureDescription* findFeature(const platform::ml::FeatureDescriptions& features,
                                                    std::string_view name) {
    // The pointer refers into the map, so it is valid only as long as the description it came
    // from. Null means that the name is not declared.
    const auto it = features.find(name);
    return it == features.end() ? nullptr : &it->second;
}

}  // namespace offline_embedding_detail

namespace embedding_detail = offline_embedding_detail;

// State of one extraction, created afresh for each call. Two pairs of lists have to stay in step
// by index: `fbankInputs` with `infos`, and `embeddingBatch` with `pending`. They are filled
// together and cleared together.
struct OfflineEmbeddingExtractor::Run {
    std::int64_t pldaBatchSize = 1;
    std::int64_t fbankBatchSize = 1;
    // One buffer reused for all windows; it has to be zeroed before each copy.
    std::vector<float> window;
    std::vector<platform::ml::MultiArray> fbankInputs;
    std::vector<embedding_detail::OfflineChunkBatchInfo> infos;
    std::vector<std::vector<float>> embeddingBatch;
    std::vector<embedding_detail::OfflineEmbeddingPending> pending;
    std::vector<TimedEmbedding> output;
    // Keyed by speaker index and emptied after each FBANK batch.
    std::map<std::int64_t, embedding_detail::CachedSpeakerEmbedding> cache;

    std::int64_t windowsPrepared = 0;
    std::int64_t fbankBatches = 0;
    std::int64_t speakerEvaluations = 0;
    // Counts speakers dropped at whichever step: no weight, too little weight outside overlap, or
    // nothing left after resampling.
    std::int64_t emptyMasks = 0;
    // Counts speakers whose mask without overlap was too short, so that the full mask was used.
    std::int64_t fallbackMasks = 0;
    std::int64_t embeddingsProduced = 0;
    std::int64_t cacheReuses = 0;
    std::int64_t pldaRows = 0;
    std::int64_t pldaBatches = 0;
    // Sum of the chosen masks' weights, not a count of frames; the log divides it by the number of
    // embeddings.
    double activeWeightSum = 0;

    embedding_detail::EmbeddingClock::duration fbankTime{};
    // This and `resampleTime` also include the time spent on speakers dropped in that phase.
    embedding_detail::EmbeddingClock::duration maskTime{};
    embedding_detail::EmbeddingClock::duration resampleTime{};
    embedding_detail::EmbeddingClock::duration embeddingTime{};
    embedding_detail::EmbeddingClock::duration pldaTime{};
};

// Checks the declared inputs and outputs of both models and derives the array shapes from them, so
// an unsuitable model fails here as modelNotLoaded and not in the middle of an extraction.
OfflineEmbeddingExtractor::OfflineEmbeddingExtractor(std::shared_ptr<platform::ml::Model> fbankModel,
                                                     std::shared_ptr<platform::ml::Model> embeddingModel,
                                                     PLDATransform pldaTransform, OfflineDiarizerConfig config)
    : fbankModel_(std::move(fbankModel)),
      embeddingModel_(std::move(embeddingModel)),
      pldaTransform_(std::move(pldaTransform)),
      config_(std::move(config)),
      logger_(AppLogger::defaultSubsystem(), embedding_detail::kEmbeddingLoggerCategory),
      memoryOptimizer_(std::make_shared<ANEMemoryOptimizer>()) {
    // Logs and throws, so it does not return. The dereferences after each check depend on that.
    const auto fail = [this](const std::string& message) {
        logger_.error(message);
        throw OfflineDiarizationError::modelNotLoaded(message);
    };
    // Null models are caught before their descriptions are read, and report the same message as a
    // model that lacks the input.
    if (!fbankModel_) fail("FBANK model is missing `audio` multiarray input; required for offline pipeline");
    if (!embeddingModel_) fail("Embedding model missing `fbank_features` multiarray input");

    const auto& fbankDescription = fbankModel_->modelDescription();
    const auto& embeddingDescription = embeddingModel_->modelDescription();
    const std::int64_t samplesPerWindow = config_.samplesPerWindow();

    const auto* audioInput = embedding_detail::findFeature(fbankDescription.inputDescriptionsByName, fbankInputName_);
    if (audioInput == nullptr || !audioInput->multiArrayConstraint) {
        fail("FBANK model is missing `audio` multiarray input; required for offline pipeline");
    }
    const auto& audioConstraint = *audioInput->multiArrayConstraint;
    // Takes the model's own length, but no more than a configured window and at least 1. With
    // windows of 160000 samples, a last dimension of 80000 gives 80000, 200000 gives 160000, and
    // an undeclared shape gives 160000.
    audioSampleCount_ =
        std::max<std::int64_t>(std::min(embedding_detail::lastPositiveDimension(audioConstraint.shape, samplesPerWindow), samplesPerWindow), 1);
    {
        // A template of ones with the sample count at the end. It fills the dimensions the model
        // leaves open and has rank 3 or more, which matters when the model declares no shape.
        platform::ml::MultiArray::Shape tmpl(std::max<std::size_t>(embedding_detail::constraintRank(audioConstraint), 3), 1);
        tmpl.back() = audioSampleCount_;
        fbankInputShape_ = embedding_detail::resolvedShape(audioConstraint, tmpl);
    }

    // The type is enough here, since the output's shape is read from the actual result.
    const auto* fbankOutput = embedding_detail::findFeature(fbankDescription.outputDescriptionsByName, fbankOutputName_);
    if (fbankOutput == nullptr || fbankOutput->type != platform::ml::FeatureType::multiArray) {
        fail("FBANK model missing `fbank_features` multiarray output");
    }
    const auto* featureInput = embedding_detail::findFeature(embeddingDescription.inputDescriptionsByName, fbankFeatureName_);
    if (featureInput == nullptr || featureInput->type != platform::ml::FeatureType::multiArray) {
        fail("Embedding model missing `fbank_features` multiarray input");
    }
    const auto* weightInput = embedding_detail::findFeature(embeddingDescription.inputDescriptionsByName, weightInputName_);
    if (weightInput == nullptr || !weightInput->multiArrayConstraint) {
        fail("Embedding model missing `weights` multiarray input");
    }
    const auto& weightConstraint = *weightInput->multiArrayConstraint;
    // The length to which speaker masks are resampled before they reach the embedding model.
    weightFrameCount_ = std::max<std::int64_t>(embedding_detail::lastPositiveDimension(weightConstraint.shape, embedding_detail::kDefaultWeightFrames), 1);
    {
        platform::ml::MultiArray::Shape tmpl(std::max<std::size_t>(embedding_detail::constraintRank(weightConstraint), 2), 1);
        tmpl.back() = weightFrameCount_;
        weightInputShape_ = embedding_detail::resolvedShape(weightConstraint, tmpl);
    }

    // A configured 0 becomes 1 and 100 becomes 32.
    modelBatchLimit_ = std::min<std::int64_t>(std::max<std::int64_t>(config_.embedding.batchSize, 1), embedding_detail::kMaxModelBatch);

    // Checks just that the name is declared; whether a value really arrives is checked after each
    // prediction.
    if (embedding_detail::findFeature(embeddingDescription.outputDescriptionsByName, embeddingOutputName_) == nullptr) {
        fail("Embedding model missing `embedding` multiarray output");
    }

    logger_.debug("Offline embedding configured with FBANK input " + fbankInputName_ + "[" +
                  embedding_detail::joinShape(fbankInputShape_) + "] → " + fbankOutputName_ + "; embedding consumes " +
                  fbankFeatureName_ + " + " + weightInputName_ + "[" + embedding_detail::joinShape(weightInputShape_) +
                  "] (frames=" + std::to_string(weightFrameCount_) + "), maxBatch=" +
                  std::to_string(modelBatchLimit_) + ", output=" + embeddingOutputName_);
}

// Copies the front of a window into an array of the model's input shape. `available` is the number
// of real samples at that front. A batch holds several inputs at once, so each window needs an
// array of its own.
platform::ml::MultiArray OfflineEmbeddingExtractor::makeFbankInput(const std::vector<float>& window, std::int64_t available) const {
    platform::ml::MultiArray input = memoryOptimizer_->createAlignedArray(fbankInputShape_, platform::ml::MultiArrayDataType::float32);
    // Takes the smallest of four limits, so neither the window nor the array is overrun. If 40000
    // samples are left at the end of the audio and the other limits are higher, 40000 are copied.
    const std::int64_t n = std::min({audioSampleCount_, available, static_cast<std::int64_t>(input.count()),
                                     static_cast<std::int64_t>(window.size())});
    if (n > 0) embedding_detail::writeLeading(input, std::span<const float>(window.data(), static_cast<std::size_t>(n)));
    return input;
}

// Returns exactly one output per input, in the same order, or throws. The caller uses the index to
// find the window an output belongs to.
std::vector<platform::ml::MultiArray> OfflineEmbeddingExtractor::predictFbankBatch(const std::vector<platform::ml::MultiArray>& inputs,
                                                                     const std::stop_token& stop) const {
    std::vector<platform::ml::MultiArray> outputs;
    if (inputs.empty()) return outputs;
    outputs.reserve(inputs.size());
    std::vector<std::shared_ptr<ZeroCopyDiarizerFeatureProvider>> providers;
    providers.reserve(inputs.size());
    // The providers are built and the inputs prefetched before the first prediction starts.
    for (const platform::ml::MultiArray& input : inputs) {
        platform::ml::FeatureMap features;
        features.emplace(fbankInputName_, platform::ml::FeatureValue(input));
        providers.push_back(std::make_shared<ZeroCopyDiarizerFeatureProvider>(std::move(features)));
        prefetchToNeuralEngine(input);
    }
    const platform::ml::PredictionOptions options;
    // The model layer has no batch call: the batch is the providers run back to back.
    for (std::size_t i = 0; i < providers.size(); ++i) {
        // Checked between predictions, so a stop request waits for one model run at most and not
        // for the whole batch.
        platform::throwIfCancelled(stop);
        const auto result = fbankModel_->prediction(*providers[i], options);
        // A null result and a result without the feature both end up as an empty optional and take
        // the same error path.
        std::optional<platform::ml::MultiArray> features = result ? result->multiArrayValue(fbankOutputName_) : std::nullopt;
        if (!features) {
            throw OfflineDiarizationError::processingFailed("FBANK model missing " + fbankOutputName_ +
                                                            " output at batch index " + std::to_string(i));
        }
        // Needs the input next to the output, because silence is recognised from the audio samples
        // and not from the features.
        offline_embedding::normaliseOverSpeech(*features, inputs[i]);
        outputs.push_back(std::move(*features));
    }
    return outputs;
}

// The same steps for a single window, used by warmUp and embedSpan. It has to normalise just as
// the batch path does, or embeddings from the two paths would rest on different features.
platform::ml::MultiArray OfflineEmbeddingExtractor::predictFbankSingle(const platform::ml::MultiArray& input, const std::stop_token& stop) const {
    platform::throwIfCancelled(stop);
    platform::ml::FeatureMap features;
    features.emplace(fbankInputName_, platform::ml::FeatureValue(input));
    const ZeroCopyDiarizerFeatureProvider provider(std::move(features));
    prefetchToNeuralEngine(input);
    const auto result = fbankModel_->prediction(provider, platform::ml::PredictionOptions{});
    std::optional<platform::ml::MultiArray> output = result ? result->multiArrayValue(fbankOutputName_) : std::nullopt;
    if (!output) throw OfflineDiarizationError::processingFailed("FBANK model produced no output");
    offline_embedding::normaliseOverSpeech(*output, input);
    return std::move(*output);
}

// Embeds one speaker of one window. The weights tell the speakers apart: within a window the same
// features go in again with another mask.
std::vector<float> OfflineEmbeddingExtractor::runEmbeddingModel(const platform::ml::MultiArray& features, const platform::ml::MultiArray& weights,
                                                                const std::stop_token& stop) const {
    platform::throwIfCancelled(stop);
    platform::ml::FeatureMap inputs;
    inputs.emplace(fbankFeatureName_, platform::ml::FeatureValue(features));
    inputs.emplace(weightInputName_, platform::ml::FeatureValue(weights));
    const ZeroCopyDiarizerFeatureProvider provider(std::move(inputs));
    const platform::ml::PredictionOptions options;
    prefetchToNeuralEngine(features);
    prefetchToNeuralEngine(weights);
    const auto result = embeddingModel_->prediction(provider, options);
    const std::optional<platform::ml::MultiArray> embedding = result ? result->multiArrayValue(embeddingOutputName_) : std::nullopt;
    if (!embedding) {
        throw OfflineDiarizationError::processingFailed("Embedding model missing " + embeddingOutputName_ + " output");
    }
    // Through the strides: a padded output reads the same as a packed one.
    return embedding->floatValues();
}

// Runs both models once and discards the result. A failure here is just logged, because the
// extraction goes on to use the same models and reports a lasting problem itself.
void OfflineEmbeddingExtractor::warmUp(const std::stop_token& stop) const {
    try {
        const platform::ml::MultiArray input = memoryOptimizer_->createAlignedArray(fbankInputShape_, platform::ml::MultiArrayDataType::float32);
        const platform::ml::MultiArray features = predictFbankSingle(input, stop);
        const platform::ml::MultiArray weights = memoryOptimizer_->createAlignedArray(weightInputShape_, platform::ml::MultiArrayDataType::float32);
        runEmbeddingModel(features, weights, stop);
    } catch (const platform::CancellationError&) {
        // Listed ahead of the general handler, which must not swallow a requested stop.
        throw;
    } catch (const std::exception& error) {
        logger_.debug(std::string("Embedding warmup skipped due to error: ") + error.what());
    }
}

// Pulls chunks until the stream ends, so they may still be arriving while earlier ones are worked
// on. After the loop the last partial FBANK batch has to run before the final PLDA flush, since it
// adds to the queue that the flush empties.
std::vector<TimedEmbedding> OfflineEmbeddingExtractor::extractEmbeddings(const AudioSampleSource& audioSource,
                                                                         ChunkStream& chunks,
                                                                         std::stop_token stop) const {
    Run run;
    // Bounded by the same limit as the FBANK batch: a configured 50 becomes 32.
    run.pldaBatchSize = std::max<std::int64_t>(1, std::min(config_.embedding.batchSize, modelBatchLimit_));
    run.fbankBatchSize = std::min(modelBatchLimit_, embedding_detail::kMaxModelBatch);
    const std::int64_t totalSamples = audioSource.sampleCount();
    const std::int64_t samplesPerWindow = config_.samplesPerWindow();
    const double windowSeconds = config_.segmentation.windowDurationSeconds;
    const double sampleRate = static_cast<double>(config_.segmentation.sampleRate);
    // A negative count would turn into a huge size in the cast, hence the lower bound of 0.
    run.window.assign(static_cast<std::size_t>(std::max<std::int64_t>(samplesPerWindow, 0)), 0.0f);
    // A guess that saves reallocations, with a cap so that a huge configured batch cannot reserve
    // without limit. A batch size of 32 reserves 256 entries.
    run.output.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(config_.embedding.batchSize, 1, 1024) * 8));
    run.fbankInputs.reserve(static_cast<std::size_t>(run.fbankBatchSize));
    run.infos.reserve(static_cast<std::size_t>(run.fbankBatchSize));

    warmUp(stop);

    for (;;) {
        platform::throwIfCancelled(stop);
        std::optional<SegmentationChunk> chunk = chunks.next(stop);
        if (!chunk) break;
        // A chunk without weight rows has no speaker to embed.
        if (chunk->speakerWeights.empty()) continue;

        double offset = chunk->chunkOffsetSeconds;
        // Places the chunk as if windows followed one another without a gap: chunk 3 with windows
        // of 10 s starts at 30 s.
        if (!std::isfinite(offset)) offset = static_cast<double>(chunk->chunkIndex) * windowSeconds;
        // At 16000 Hz an offset of 2.5 s is sample 40000. An offset beyond the audio is clamped to
        // its end, which makes the range empty and skips the chunk below.
        const std::int64_t start = embedding_detail::roundClamped(sampleRate * offset, 0, totalSamples);
        const std::int64_t end = std::min(start + samplesPerWindow, totalSamples);
        if (end <= start) continue;
        // Without a duration of its own, the chunk spreads the window evenly over its rows: 10 s
        // over 589 rows is about 0.017 s.
        const double frameDuration = chunk->frameDuration > 0
                                         ? chunk->frameDuration
                                         : windowSeconds / static_cast<double>(chunk->speakerWeights.size());

        // The buffer still holds the previous window. Without the reset, a window cut short by the
        // end of the audio could keep samples of it.
        std::fill(run.window.begin(), run.window.end(), 0.0f);
        audioSource.copySamples(run.window, start, samplesPerWindow);
        run.fbankInputs.push_back(makeFbankInput(run.window, end - start));
        run.windowsPrepared += 1;
        // Moves the weights out of the chunk, so it has to come after the frame duration, which
        // may depend on their size.
        run.infos.push_back({chunk->chunkIndex, offset, frameDuration, std::move(chunk->speakerWeights)});

        if (static_cast<std::int64_t>(run.fbankInputs.size()) >= run.fbankBatchSize) processFbankBatch(run, stop);
    }

    if (!run.fbankInputs.empty()) processFbankBatch(run, stop);
    flushEmbeddings(run, stop);
    writeStatistics(run);
    // `output` is a member of `run` and not a local variable, so it would be copied without the
    // explicit move.
    return std::move(run.output);
}

// Feeds a finished segmentation through the streaming overload, so both share one path. The chunk
// index stays the row number even when earlier rows were left out.
std::vector<TimedEmbedding> OfflineEmbeddingExtractor::extractEmbeddings(const AudioSampleSource& audioSource,
                                                                         const SegmentationOutput& segmentation,
                                                                         std::stop_token stop) const {
    // Everything is at hand, so the unbounded stream is filled before it is read.
    ChunkStream chunks;
    const double windowSeconds = config_.segmentation.windowDurationSeconds;
    for (std::int64_t i = 0; i < segmentation.numChunks; ++i) {
        const auto row = static_cast<std::size_t>(i);
        // `numChunks` may exceed the number of weight rows; such chunks are passed over, as are
        // empty ones.
        if (row >= segmentation.speakerWeights.size() || segmentation.speakerWeights[row].empty()) continue;
        SegmentationChunk chunk;
        chunk.chunkIndex = i;
        // A missing offset is replaced by the same rule the streaming overload applies to one that
        // is not finite.
        chunk.chunkOffsetSeconds = row < segmentation.chunkOffsets.size() ? segmentation.chunkOffsets[row]
                                                                          : static_cast<double>(i) * windowSeconds;
        chunk.frameDuration = segmentation.frameDuration;
        if (row < segmentation.logProbs.size()) chunk.logProbs = segmentation.logProbs[row];
        chunk.speakerWeights = segmentation.speakerWeights[row];
        chunks.send(std::move(chunk));
    }
    // Marks the end of the stream; without it the reading loop would have no point at which to
    // stop.
    chunks.finish();
    return extractEmbeddings(audioSource, chunks, std::move(stop));
}

std::vector<TimedEmbedding> OfflineEmbeddingExtractor::extractEmbeddings(std::vector<float> audio,
                                                                         const SegmentationOutput& segmentation,
                                                                         std::stop_token stop) const {
    // The source takes over the samples and lives on this stack frame. That is long enough,
    // because the call below returns after the whole extraction is done.
    const ArrayAudioSampleSource source(std::move(audio));
    return extractEmbeddings(source, segmentation, std::move(stop));
}

// Runs FBANK over the queued windows, then the speaker pass window by window, and empties the
// queue. It also runs for the partial batch at the end, so the number of inputs may be below the
// batch size.
void OfflineEmbeddingExtractor::processFbankBatch(Run& run, const std::stop_token& stop) const {
    const auto started = embedding_detail::EmbeddingClock::now();
    const std::vector<platform::ml::MultiArray> outputs = predictFbankBatch(run.fbankInputs, stop);
    run.fbankTime += embedding_detail::EmbeddingClock::now() - started;
    run.fbankBatches += 1;
    // Output i belongs to `infos[i]`, so `infos` must not be cleared before this loop has ended.
    for (std::size_t i = 0; i < outputs.size(); ++i) speakerPass(run, i, outputs[i], stop);
    // Limits reuse to windows of the same batch; with a batch size of 1 there is no earlier window
    // to reuse from.
    if (config_.embedding.skipStrategy.kind != EmbeddingSkipStrategy::Kind::none) run.cache.clear();
    run.fbankInputs.clear();
    run.infos.clear();
}

// Handles the speakers of one window in turn: take the mask, remove overlap if asked, drop weak
// masks, resample to the model's length, run the model or reuse a result, and queue the embedding
// with its time span.
void OfflineEmbeddingExtractor::speakerPass(Run& run, std::size_t infoIndex, const platform::ml::MultiArray& features,
                                            const std::stop_token& stop) const {
    const embedding_detail::OfflineChunkBatchInfo& info = run.infos[infoIndex];
    const auto& weights = info.speakerWeights;
    const std::int64_t rows = static_cast<std::int64_t>(weights.size());
    // Every row of the matrix has its width.
    const std::int64_t speakers = static_cast<std::int64_t>(weights.width());
    if (rows == 0 || speakers == 0) return;

    const double frameDuration = info.frameDuration;
    // Smallest weight sum, in frames, that a mask without overlap needs in order to be used. A
    // minimum of 1 s with frames of 0.017 s is 58.8 and rounds up to 59. It selects between two
    // masks below and does not drop a speaker by itself.
    const std::int64_t minFrames =
        frameDuration <= 0
            ? 1
            : std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(
                                            config_.embedding.minSegmentDurationSeconds / frameDuration)));
    const bool excludeOverlap = config_.embedding.excludeOverlap;
    std::vector<bool> overlapped(static_cast<std::size_t>(rows), false);
    if (excludeOverlap) {
        for (std::int64_t r = 0; r < rows; ++r) {
            const auto row = weights[static_cast<std::size_t>(r)];
            // A row {0.9, 0.4, 0} counts as overlap, {0.9, 0.0005, 0} does not.
            overlapped[static_cast<std::size_t>(r)] =
                std::count_if(row.begin(), row.end(), [](float w) { return w > embedding_detail::kActiveWeight; }) >= 2;
        }
    }

    // The size is part of the key, so windows with other dimensions ask for another buffer. The
    // two buffers have different names because both are in use at the same time.
    platform::ml::MultiArray rowMajor = memoryOptimizer_->getPooledBuffer(
        "offline_embedding_row_major_" + std::to_string(rows) + "_" + std::to_string(speakers), {rows, speakers},
        platform::ml::MultiArrayDataType::float32);
    platform::ml::MultiArray transposed = memoryOptimizer_->getPooledBuffer(
        "offline_embedding_transposed_" + std::to_string(speakers) + "_" + std::to_string(rows), {speakers, rows},
        platform::ml::MultiArrayDataType::float32);
    {
        float* rm = rowMajor.dataAs<float>();
        // Rows may be padded, so positions are computed from the array's strides and not from its
        // shape.
        const std::int64_t rmRow = rowMajor.strides()[0];
        const std::int64_t rmCol = rowMajor.strides()[1];
        float* tr = transposed.dataAs<float>();
        const std::int64_t trRow = transposed.strides()[0];
        const std::int64_t trCol = transposed.strides()[1];
        for (std::int64_t r = 0; r < rows; ++r) {
            for (std::int64_t s = 0; s < speakers; ++s) rm[r * rmRow + s * rmCol] = 0.0f;
        }
        for (std::int64_t r = 0; r < rows; ++r) {
            const auto row = weights[static_cast<std::size_t>(r)];
            for (std::int64_t s = 0; s < speakers; ++s) rm[r * rmRow + s * rmCol] = row[static_cast<std::size_t>(s)];
        }
        // Turns the matrix so that a speaker's weights over time lie in one row, which the loop
        // below reads as the mask.
        for (std::int64_t r = 0; r < rows; ++r) {
            for (std::int64_t s = 0; s < speakers; ++s) tr[s * trRow + r * trCol] = rm[r * rmRow + s * rmCol];
        }
    }
    const float* masks = transposed.dataAs<float>();
    const std::int64_t maskRow = transposed.strides()[0];
    const std::int64_t maskCol = transposed.strides()[1];
    // Other skip strategies neither read nor fill the cache.
    const bool useCache = config_.embedding.skipStrategy.kind == EmbeddingSkipStrategy::Kind::maskSimilarity;
    const float threshold = config_.embedding.skipStrategy.threshold;

    for (std::int64_t s = 0; s < speakers; ++s) {
        run.speakerEvaluations += 1;
        auto phaseStart = embedding_detail::EmbeddingClock::now();
        bool inMaskPhase = true;
        // Called just before each `continue`. It counts the dropped speaker and books the time
        // spent so far to the phase that was running, which would otherwise go missing from the
        // totals.
        const auto empty = [&] {
            run.emptyMasks += 1;
            (inMaskPhase ? run.maskTime : run.resampleTime) += embedding_detail::EmbeddingClock::now() - phaseStart;
        };

        std::vector<float> mask(static_cast<std::size_t>(rows));
        for (std::int64_t r = 0; r < rows; ++r) mask[static_cast<std::size_t>(r)] = masks[s * maskRow + r * maskCol];
        float total = 0;
        for (float w : mask) total += w;
        // A non-finite sum would reach the model as NaN weights; such a mask holds no speech.
        if (mask.empty() || !(total > 0) || !std::isfinite(total)) {
            empty();
            continue;
        }
        // A copy, because the full mask may still be needed as the fallback.
        std::vector<float> clean = mask;
        if (excludeOverlap) {
            for (std::int64_t r = 0; r < rows; ++r) {
                if (overlapped[static_cast<std::size_t>(r)]) clean[static_cast<std::size_t>(r)] = 0.0f;
            }
        }
        float cleanSum = 0;
        for (float w : clean) cleanSum += w;
        // Requires a weight sum of a fifth of the window: 117.8 for 589 rows. The mask without
        // overlap is what counts, so a speaker heard almost entirely during overlap is dropped
        // here even if the full mask would pass.
        if (cleanSum < 0.2f * static_cast<float>(rows)) {
            empty();
            continue;
        }
        std::vector<float> chosen;
        float chosenSum = 0;
        // Reached when the minimum duration asks for more than that fifth. With 589 rows and a
        // minimum of 177 frames, a sum of 150 passes the check above but is too short, so the full
        // mask with its overlap is used.
        if (cleanSum < static_cast<float>(minFrames)) {
            chosen = std::move(mask);
            chosenSum = total;
            run.fallbackMasks += 1;
        } else {
            chosen = std::move(clean);
            chosenSum = cleanSum;
        }
        run.maskTime += embedding_detail::EmbeddingClock::now() - phaseStart;
        // The choice of mask is finished; from here on time counts as resampling.
        phaseStart = embedding_detail::EmbeddingClock::now();
        inMaskPhase = false;
        if (!(chosenSum > 0)) {
            empty();
            continue;
        }

        std::vector<float> frameWeights;
        if (!chosen.empty() && weightFrameCount_ > 0) {
            // A mask that already has the model's length is used unchanged.
            frameWeights = static_cast<std::int64_t>(chosen.size()) == weightFrameCount_
                               ? chosen
                               : offline_embedding::resampleLinear(chosen, weightFrameCount_);
        }
        float weightSum = 0;
        for (float w : frameWeights) weightSum += w;
        // Interpolating down to fewer frames can step over short active stretches and leave
        // nothing but zeros.
        if (frameWeights.empty() || !(weightSum > 0)) {
            empty();
            continue;
        }
        run.resampleTime += embedding_detail::EmbeddingClock::now() - phaseStart;

        std::vector<float> embedding;
        bool reused = false;
        if (useCache) {
            const auto cached = run.cache.find(s);
            // Compares the masks before resampling, and only for the same speaker index. On a
            // match the embedding computed for an earlier window of the batch also stands for this
            // one, and the model is not run.
            if (cached != run.cache.end() &&
                offline_embedding::cosineSimilarity(chosen, cached->second.mask) >= threshold) {
                embedding = cached->second.embedding;
                run.cacheReuses += 1;
                reused = true;
            }
        }
        if (!reused) {
            platform::ml::MultiArray weightArray = memoryOptimizer_->createAlignedArray(weightInputShape_, platform::ml::MultiArrayDataType::float32);
            // Bounded by the array as well, since its shape comes from the model's declaration and
            // may hold fewer elements than the weight count.
            const std::size_t n = std::min({frameWeights.size(), static_cast<std::size_t>(weightFrameCount_),
                                            weightArray.count()});
            embedding_detail::writeLeading(weightArray, std::span<const float>(frameWeights.data(), n));
            const auto started = embedding_detail::EmbeddingClock::now();
            embedding = runEmbeddingModel(features, weightArray, stop);
            run.embeddingTime += embedding_detail::EmbeddingClock::now() - started;
            if (useCache) run.cache[s] = embedding_detail::CachedSpeakerEmbedding{chosen, embedding};
        }

        std::int64_t startFrame = 0;
        std::int64_t endFrame = 0;
        bool found = false;
        // Keeps the first and the last active frame and ignores gaps between them: activity in
        // frames 3, 4 and 9 gives 3 and 9.
        for (std::int64_t r = 0; r < static_cast<std::int64_t>(chosen.size()); ++r) {
            if (chosen[static_cast<std::size_t>(r)] > embedding_detail::kActiveWeight) {
                if (!found) startFrame = r;
                endFrame = r;
                found = true;
            }
        }
        if (!found) endFrame = startFrame;

        // Counts reused embeddings too, so the averages in the log are per result and not per
        // model run.
        run.embeddingsProduced += 1;
        run.activeWeightSum += static_cast<double>(chosenSum);
        const double startTime = info.chunkOffsetSeconds + static_cast<double>(startFrame) * frameDuration;
        // The last frame is inclusive, so one is added to reach its end. With an offset of 10 s,
        // frames 3 to 9 and 0.017 s per frame, the span is 10.051 s to 10.17 s.
        const double endTime = info.chunkOffsetSeconds + static_cast<double>(endFrame + 1) * frameDuration;
        // The copy has to be taken before the next statement moves the embedding away.
        run.embeddingBatch.push_back(embedding);
        run.pending.push_back(embedding_detail::OfflineEmbeddingPending{info.chunkIndex, s, startFrame, endFrame, std::move(chosen),
                                                      startTime, endTime, std::move(embedding)});
        // A flush can fall in the middle of a window, so one PLDA batch may mix speakers and
        // windows; the pending entries keep track of which is which.
        if (static_cast<std::int64_t>(run.embeddingBatch.size()) >= run.pldaBatchSize) flushEmbeddings(run, stop);
    }
}

// Projects the queued embeddings and appends the finished entries in the order in which they were
// queued. An empty queue is fine, as happens when the last speaker pass has just filled a batch.
void OfflineEmbeddingExtractor::flushEmbeddings(Run& run, const std::stop_token& stop) const {
    if (run.embeddingBatch.empty()) return;
    platform::throwIfCancelled(stop);
    const auto started = embedding_detail::EmbeddingClock::now();
    std::vector<std::vector<double>> rows = pldaTransform_.transform(run.embeddingBatch, stop);
    run.pldaTime += embedding_detail::EmbeddingClock::now() - started;
    run.pldaRows += static_cast<std::int64_t>(rows.size());
    run.pldaBatches += 1;
    // Rows and pending entries are matched by index alone. A different count would give embeddings
    // to the wrong speaker or read past the end, so the run stops here.
    if (rows.size() != run.pending.size()) {
        throw OfflineDiarizationError::processingFailed("PldaRho batch size mismatch (expected " +
                                                        std::to_string(run.pending.size()) + ", got " +
                                                        std::to_string(rows.size()) + ")");
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        embedding_detail::OfflineEmbeddingPending& p = run.pending[i];
        // Moves the vectors out of the pending entry, which is why the queue is cleared right
        // after the loop.
        run.output.push_back(TimedEmbedding{p.chunkIndex, p.speakerIndex, p.startFrame, p.endFrame,
                                            std::move(p.frameWeights), p.startTime, p.endTime,
                                            std::move(p.embedding256), std::move(rows[i])});
    }
    run.embeddingBatch.clear();
    run.pending.clear();
}

// Logs the mask counts and, if work was done, the timings. The timing line goes to the debug log
// and also straight to standard error.
void OfflineEmbeddingExtractor::writeStatistics(const Run& run) const {
    if (run.embeddingsProduced == 0) {
        logger_.debug("Embedding extractor produced no valid speaker masks");
    } else {
        logger_.debug("Embedding masks generated: " + std::to_string(run.output.size()) + " (meanActiveFrames=" +
                      fixedText(run.activeWeightSum / static_cast<double>(run.embeddingsProduced), 2) +
                      ", fallbackMasks=" + std::to_string(run.fallbackMasks) +
                      ", emptyMasks=" + std::to_string(run.emptyMasks) + ")");
    }
    // With no window, speaker or PLDA row there is nothing to time.
    if (run.windowsPrepared < 1 && run.speakerEvaluations < 1 && run.pldaRows < 1) return;

    // Average with three decimals; a count of 0 gives 0.000 instead of a division by zero.
    const auto per = [](double total, std::int64_t count) {
        return fixedText(count > 0 ? total / static_cast<double>(count) : 0.0, 3);
    };
    const double fbankMs = embedding_detail::milliseconds(run.fbankTime);
    const double maskMs = embedding_detail::milliseconds(run.maskTime);
    const double resampleMs = embedding_detail::milliseconds(run.resampleTime);
    const double embeddingMs = embedding_detail::milliseconds(run.embeddingTime);
    const double pldaMs = embedding_detail::milliseconds(run.pldaTime);
    std::string summary = "Embedding timings: fbankTotal=" + fixedText(fbankMs, 2) + "ms (perWindow=" +
                          per(fbankMs, run.windowsPrepared) + "ms), maskPrepTotal=" + fixedText(maskMs, 2) +
                          "ms (perEval=" + per(maskMs, run.speakerEvaluations) + "ms), resampleTotal=" +
                          fixedText(resampleMs, 2) + "ms (perValid=" + per(resampleMs, run.embeddingsProduced) +
                          "ms), embeddingTotal=" + fixedText(embeddingMs, 2) + "ms (perValid=" +
                          per(embeddingMs, run.embeddingsProduced) + "ms), pldaTotal=" + fixedText(pldaMs, 2) +
                          "ms (perValid=" + per(pldaMs, run.embeddingsProduced) + "ms), batches(fbank=" +
                          std::to_string(run.fbankBatches) + ", plda=" + std::to_string(run.pldaBatches) + ")";
    // Reused embeddings out of those produced, mentioned only when there was at least one reuse.
    if (run.cacheReuses >= 1) {
        summary += ", skipped=" + std::to_string(run.cacheReuses) + "/" + std::to_string(run.embeddingsProduced);
    }
    logger_.debug(summary);

    const std::string line = "[Profiling] " + summary + "\n";
    std::size_t written = 0;
    // write may accept just a part of the line, so the loop goes on from where the last call
    // stopped.
    while (written < line.size()) {
        const ssize_t n = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
        // A signal interrupted the call before it wrote something, so the same part is tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 also ends the loop, since trying again could spin without progress. The
        // failure is just logged, because the embeddings do not depend on this output.
        if (n <= 0) {
            const AppLogger profilingLogger(AppLogger::defaultSubsystem(), embedding_detail::kEmbeddingLoggerCategory);
            profilingLogger.warning(std::string("Failed to write profiling log: ") +
                                    (n < 0 ? std::strerror(errno) : "nothing was written"));
            return;
        }
        written += static_cast<std::size_t>(n);
    }
}

// Embeds one time span as if a single speaker filled it. The span is cut to one window at most,
// and the result is the raw embedding, without a PLDA projection.
std::vector<float> OfflineEmbeddingExtractor::embedSpan(double startSeconds, double endSeconds,
                                                        const AudioSampleSource& audioSource,
                                                        std::stop_token stop) const {
    const double rate = static_cast<double>(config_.segmentation.sampleRate);
    const std::int64_t samplesPerWindow = config_.samplesPerWindow();
    const std::int64_t total = audioSource.sampleCount();
    // Tests the products and not just the seconds, because a large finite time can overflow when
    // multiplied. Values that are not finite lead to an empty span and so to the error below.
    const bool finite = std::isfinite(startSeconds * rate) && std::isfinite(endSeconds * rate);
    const std::int64_t start = finite ? embedding_detail::roundClamped(startSeconds * rate, 0, total) : 0;
    const std::int64_t end = finite ? embedding_detail::roundClamped(endSeconds * rate, 0, total) : 0;
    const std::int64_t length = std::min(end - start, samplesPerWindow);
    // Also catches a reversed span and one that lies wholly outside the audio, as both ends are
    // clamped to the same range.
    if (length < 1) {
        throw OfflineDiarizationError::processingFailed("embedSpan: empty span [" + embedding_detail::describeSeconds(startSeconds) +
                                                        "s, " + embedding_detail::describeSeconds(endSeconds) + "s)");
    }
    std::vector<float> span(static_cast<std::size_t>(length), 0.0f);
    audioSource.copySamples(span, start, length);
    std::vector<float> window(static_cast<std::size_t>(samplesPerWindow));
    // Repeats a short span until the window is full, so no part of it is silent padding. With
    // 160000 samples per window, a span of 48000 fits three times and its first 16000 samples come
    // once more.
    for (std::size_t i = 0; i < window.size(); ++i) window[i] = span[i % span.size()];

    const platform::ml::MultiArray input = makeFbankInput(window, samplesPerWindow);
    const platform::ml::MultiArray features = predictFbankSingle(input, stop);
    platform::ml::MultiArray weights = memoryOptimizer_->createAlignedArray(weightInputShape_, platform::ml::MultiArrayDataType::float32);
    // The repeated span fills the whole window, so each frame gets full weight.
    const std::vector<float> ones(static_cast<std::size_t>(weightFrameCount_), 1.0f);
    embedding_detail::writeLeading(weights, ones);
    return runEmbeddingModel(features, weights, stop);
}

namespace offline_embedding {

using namespace offline_embedding_detail;

// Resamples by linear interpolation between the centres of the input values: {0, 1} stretched to
// four values gives {0, 0.25, 0.75, 1}. Empty input or a target below 1 gives an empty result.
std::vector<float> resampleLinear(const std::vector<float>& values, std::int64_t targetCount) {
    if (values.empty() || targetCount < 1) return {};
    const std::int64_t n = static_cast<std::int64_t>(values.size());
    const float scale = static_cast<float>(targetCount) / static_cast<float>(n);
    const float last = static_cast<float>(n - 1);
    std::vector<float> out(static_cast<std::size_t>(targetCount));
    for (std::int64_t j = 0; j < targetCount; ++j) {
        // Maps the centre of output j back to an input position. For two values stretched to four
        // the scale is 2, so j = 1 lands at 1.5 / 2 - 0.5 = 0.25.
        float p = (static_cast<float>(j) + 0.5f) / scale - 0.5f;
        // Positions outside the first and last centre are pulled back to them, so the edge values
        // repeat and nothing is extrapolated.
        if (!(p > 0)) p = 0;
        if (p > last) p = last;
        const std::int64_t lo = static_cast<std::int64_t>(std::floor(p));
        // Keeps the right neighbour inside the vector; at the last position its share is 0 anyway.
        const std::int64_t hi = std::min(lo + 1, n - 1);
        const float w = p - static_cast<float>(lo);
        out[static_cast<std::size_t>(j)] =
            values[static_cast<std::size_t>(lo)] * (1 - w) + values[static_cast<std::size_t>(hi)] * w;
    }
    return out;
}

// Compares the shape of two masks regardless of their scale: {1, 1, 0} against {0.5, 0.5, 0} gives
// about 1, against {1, 0, 0} about 0.71. Empty vectors and unequal lengths count as not similar at
// all.
float cosineSimilarity(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.empty() || b.empty() || a.size() != b.size()) return 0;
    float dot = 0;
    float na = 0;
    float nb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        dot += a[i] * b[i];
        na += a[i] * a[i];
        nb += b[i] * b[i];
    }
    const float norms = std::sqrt(na) * std::sqrt(nb);
    // A vector of zeros has no direction, so the result is 0 instead of a division by zero.
    return norms > 0 ? dot / norms : 0;
}

// Shifts each feature bin so that its mean over the frames containing audio becomes 0, which keeps
// silent padding out of the mean. It works in place, and leaves arrays alone that are not float32
// or whose features do not have four dimensions.
void normaliseOverSpeech(MultiArray& features, const MultiArray& audio) {
    if (features.dataType() != MultiArrayDataType::float32 || audio.dataType() != MultiArrayDataType::float32 ||
        features.shape().size() != 4) {
        return;
    }
    const std::int64_t bins = features.shape()[2];
    const std::int64_t frames = features.shape()[3];
    if (bins < 1 || frames < 1) return;

    const std::vector<float> samples = audio.floatValues();
    const auto n = static_cast<std::int64_t>(samples.size());
    // Entry k holds how many of the first k samples are not zero. A frame can then be tested with
    // one subtraction, instead of reading its 400 samples again for each of the overlapping
    // frames.
    std::vector<std::int64_t> nonZeroBefore(static_cast<std::size_t>(n) + 1, 0);
    for (std::int64_t i = 0; i < n; ++i) {
        nonZeroBefore[static_cast<std::size_t>(i) + 1] =
            nonZeroBefore[static_cast<std::size_t>(i)] + (samples[static_cast<std::size_t>(i)] != 0.0f ? 1 : 0);
    }
    std::vector<std::int64_t> speech;
    for (std::int64_t t = 0; t < frames; ++t) {
        // Both ends are limited to the audio. A frame that starts past the end gets an empty range
        // and so counts as silent.
        const std::int64_t s0 = std::min(kFbankHopSamples * t, n);
        const std::int64_t s1 = std::min(s0 + kFbankFrameSamples, n);
        // A single sample other than zero is enough to make the frame count.
        if (nonZeroBefore[static_cast<std::size_t>(s1)] - nonZeroBefore[static_cast<std::size_t>(s0)] > 0) {
            speech.push_back(t);
        }
    }
    // Without an audible frame there is no mean to take, and without a silent one the features
    // stay as the model gave them.
    if (speech.empty() || static_cast<std::int64_t>(speech.size()) >= frames) return;

    float* base = features.dataAs<float>();
    const std::int64_t binStride = features.strides()[2];
    const std::int64_t frameStride = features.strides()[3];
    // Every leading index of the first two dimensions holds its own [bins, frames] plane.
    for (std::int64_t a = 0; a < features.shape()[0]; ++a) {
        for (std::int64_t c = 0; c < features.shape()[1]; ++c) {
            float* plane = base + a * features.strides()[0] + c * features.strides()[1];
            for (std::int64_t b = 0; b < bins; ++b) {
                float* row = plane + b * binStride;
                // Summed in double, so that rounding errors do not build up over many frames.
                double sum = 0;
                for (std::int64_t t : speech) sum += row[t * frameStride];
                const float mean = static_cast<float>(sum / static_cast<double>(speech.size()));
                // The shift applies to the silent frames too. A bin with the values 2, 4, -3, -3,
                // of which the first two are speech, has the mean 3 and becomes -1, 1, -6, -6.
                for (std::int64_t t = 0; t < frames; ++t) row[t * frameStride] -= mean;
            }
        }
    }
}

}  // namespace offline_embedding

}  // namespace coravox
