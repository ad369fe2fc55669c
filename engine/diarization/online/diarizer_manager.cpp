/*
 * Turns 16 kHz audio into speaker-labelled time segments. initialize() comes first: it stores the
 * models and builds the embedding extractor, and diarization throws without them.
 * performCompleteDiarization checks the settings through chunkStride, then walks the samples hop
 * by hop and hands each stretch to processChunk, which segments it, embeds its local slots and
 * asks speakerManager for lasting ids. That database is shared between chunks and calls, so a
 * returning voice can keep its id, while a slot number means nothing outside its own chunk.
 * extractSpeakerEmbedding is a separate path that embeds a whole window without running the
 * segmentation model.
 */
#include "engine/diarization/online/diarizer_manager.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <limits>
#include <numeric>
#include <sstream>
#include <string>
#include <utility>

#include "engine/foundation/audio/finite_samples.h"
#include "engine/foundation/core/diarizer_error.h"
#include "engine/foundation/system/elapsed_time.h"

namespace coravox {

namespace {

using DiarizerClock = std::chrono::steady_clock;

// Stream formatting keeps error messages short: 10 prints as "10", 5.4f as "5.4" and 1e30f as
// "1e+30", where std::to_string would pad the first to "10.000000".
std::string describeChunkSeconds(double seconds) {
    std::ostringstream text;
    text << seconds;
    return text.str();
}

// Euclidean norm, summed in double so that many small float squares are not lost to rounding. An
// empty vector gives 0.
float embeddingNorm(const std::vector<float>& values) {
    double sum = 0;
    for (float v : values) sum += static_cast<double>(v) * v;
    return static_cast<float>(std::sqrt(sum));
}

}  // namespace

// The default threshold of 0.7 gives the database 0.84 and 0.56. The initialisers read the
// parameter, not config_, because speakerManager is declared before config_ and is therefore built
// first.
DiarizerManager::DiarizerManager(DiarizerConfig config)
    : speakerManager(1.2f * config.clusteringThreshold, 0.8f * config.clusteringThreshold, config.minSpeechDuration,
                     config.minEmbeddingUpdateDuration),
      logger_("Diarizer"),
      config_(config) {}

std::shared_ptr<platform::ml::Model> DiarizerManager::segmentationModel() const {
    return models_ ? models_->segmentationModel : nullptr;
}

// The extractor is built before the move, since models.embeddingModel must still be there to read.
// Calling this again replaces extractor and models but leaves the speaker database, and so the ids
// given out so far, as they were.
void DiarizerManager::initialize(DiarizerModels models) {
    logger_.info("Initializing diarization system");
    embeddingExtractor = std::make_shared<EmbeddingExtractor>(models.embeddingModel);
    logger_.info("EmbeddingExtractor initialized with embedding model");
    models_ = std::move(models);
}

// Although the extractor survives, diarization and extractSpeakerEmbedding both test models_ and
// throw notInitialized until initialize() runs again.
void DiarizerManager::cleanup() {
    models_.reset();
    logger_.info("Diarization resources cleaned up");
}

bool DiarizerManager::validateEmbedding(const std::vector<float>& embedding) const {
    return audioValidation_.isValidEmbedding(embedding);
}

AudioValidationResult DiarizerManager::validateAudio(std::span<const float> samples) const {
    return audioValidation_.validateAudio(samples);
}

void DiarizerManager::initializeKnownSpeakers(const std::vector<Speaker>& speakers) {
    speakerManager.initializeKnownSpeakers(speakers, SpeakerInitializationMode::skip, true);
}

// Reads just the description of the segmentation model, to learn how many frames a mask must have;
// the model itself is not run and the speaker database is not touched.
std::vector<float> DiarizerManager::extractSpeakerEmbedding(std::span<const float> samples) {
    if (!embeddingExtractor || !models_ || !models_->segmentationModel) throw DiarizerError::notInitialized();
    const auto& outputs = models_->segmentationModel->modelDescription().outputDescriptionsByName;
    const auto segments = outputs.find("segments");
    // A declared frame count of 0 (an undeclared dimension) tells as little as no shape.
    if (segments == outputs.end() || segments->second.type != platform::ml::FeatureType::multiArray ||
        !segments->second.multiArrayConstraint || segments->second.multiArrayConstraint->shape.size() < 2 ||
        segments->second.multiArrayConstraint->shape[1] <= 0) {
        throw DiarizerError::processingFailed("Cannot determine segmentation frame count from model output shape");
    }
    // For a declared shape of {1, 589, 7} this is 589. The cast to unsigned is sound because the
    // check above has refused zero and negative counts.
    const auto frames = static_cast<std::size_t>(segments->second.multiArrayConstraint->shape[1]);
    // A single mask of ones selects the whole window as one speaker. With 589 frames it sums to
    // 589, far above the threshold of 10.
    const auto embeddings =
        embeddingExtractor->getEmbeddings(FiniteSamples(samples).view(), {std::vector<float>(frames, 1.0f)},
                                          wholeWindowMaskThreshold);
    if (embeddings.empty()) throw DiarizerError::embeddingExtractionFailed();
    return embeddings.front();
}

// Returns a reference into the argument, so the caller must keep the segmentation result alive for
// as long as it reads the frames.
const std::vector<std::vector<float>>& DiarizerManager::checkedChunkFrames(
    const std::vector<std::vector<std::vector<float>>>& segments) {
    if (segments.empty()) throw DiarizerError::processingFailed("Segmentation returned no batch entry");
    const auto& frames = segments.front();
    if (frames.empty()) throw DiarizerError::processingFailed("Segmentation returned no frames");
    // The first frame sets the expected width. processChunk sizes its slots from that frame alone,
    // so a narrower later frame would be read out of bounds if it got past this loop.
    const std::size_t speakers = frames.front().size();
    for (const auto& frame : frames) {
        if (frame.size() != speakers) {
            throw DiarizerError::processingFailed("Segmentation returned frames with differing speaker counts");
        }
    }
    return frames;
}

// Converts the configured seconds to samples and refuses bad settings before a chunk runs. A
// duration of 10 s with an overlap of 9.4 s rounds to 10 and 9, giving a length of 160000 and a
// hop of 16000.
DiarizerManager::ChunkStride DiarizerManager::chunkStride(std::int64_t sampleRate) const {
    // The segmentation model always sees 160000 samples with 0.016875 s frames, so any other
    // rate or window length would give wrong times rather than a different analysis.
    if (sampleRate != requiredSampleRate) {
        throw DiarizerError::processingFailed("Audio at " + std::to_string(sampleRate) +
                                              " Hz is not supported; the diarizer needs 16000 Hz audio");
    }
    if (!std::isfinite(config_.chunkDuration)) {
        throw DiarizerError::processingFailed("Chunk duration must be a finite number of seconds");
    }
    if (!std::isfinite(config_.chunkOverlap)) {
        throw DiarizerError::processingFailed("Chunk overlap must be a finite number of seconds");
    }
    // A shorter chunk is zero-padded to the window, so its times stay right; a longer one would
    // lose the audio past the window.
    const double duration = std::round(static_cast<double>(config_.chunkDuration));
    // The range applies after rounding: 10.4 passes as 10, 10.5 becomes 11 and is refused, and 0.4
    // becomes 0 and is refused.
    if (!(duration >= minChunkSeconds && duration <= maxChunkSeconds)) {
        throw DiarizerError::processingFailed("Chunk duration of " + describeChunkSeconds(config_.chunkDuration) +
                                              " s is not supported; it must round to 1 s to 10 s, the segmentation "
                                              "window");
    }
    const std::int64_t length = static_cast<std::int64_t>(duration) * sampleRate;
    const double overlapSamples = std::round(static_cast<double>(config_.chunkOverlap)) * static_cast<double>(sampleRate);
    // 2^62 keeps both the overlap and the hop C − O inside a signed 64-bit sample count.
    constexpr double limit = 4611686018427387904.0;
    // This must come before the cast below, because converting a double that does not fit into a
    // 64-bit integer is undefined behaviour.
    if (std::abs(overlapSamples) >= limit) {
        throw DiarizerError::processingFailed("Chunk overlap of " + describeChunkSeconds(config_.chunkOverlap) +
                                              " s is out of range");
    }
    // A negative overlap is allowed and makes the hop longer than the chunk: 10 s with an overlap
    // of -5 s steps 15 s, leaving 5 s between chunks unanalysed.
    const std::int64_t hop = length - static_cast<std::int64_t>(overlapSamples);
    // A hop of 0 would repeat the first chunk forever and a negative one walk backwards forever.
    if (hop <= 0) {
        // The message shows the rounded chunk length beside the overlap as configured, so 5.4 s
        // against 5 s chunks is reported with both numbers.
        const std::string chunk = describeChunkSeconds(duration);
        throw DiarizerError::processingFailed("Chunk overlap of " + describeChunkSeconds(config_.chunkOverlap) +
                                              " s leaves no step between chunks of " + chunk +
                                              " s; it must round to less than " + chunk + " s");
    }
    return {length, hop};
}

DiarizationResult DiarizerManager::performCompleteDiarization(std::span<const float> audio, std::int64_t sampleRate,
                                                              double atTime, const ProgressHandler& progressHandler) {
    if (!models_ || !models_->segmentationModel) throw DiarizerError::notInitialized();
    const FiniteSamples finite(audio);  // a non-finite sample is silence
    const std::span<const float> samples = finite.view();
    const ChunkStride stride = chunkStride(sampleRate);
    const auto total = static_cast<std::int64_t>(samples.size());

    // Allocated once and reused by the chunks; processChunk clears it before copying new audio in.
    std::vector<float> buffer(static_cast<std::size_t>(std::max<std::int64_t>(1, stride.length)), 0.0f);
    std::vector<TimedSpeakerSegment> segments;
    double segmentationSeconds = 0;
    double embeddingSeconds = 0;
    double clusteringSeconds = 0;

    // 400000 samples with a hop of 160000 start chunks at 0, 160000 and 320000, the last holding
    // 80000 samples. Empty audio skips the loop, so the progress division never sees a total of 0.
    for (std::int64_t start = 0; start < total;) {
        const std::int64_t count = std::min(stride.length, total - start);
        const double timeOffset = static_cast<double>(start) / static_cast<double>(sampleRate) + atTime;
        ChunkOutcome outcome = processChunk(samples.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(count)),
                                            timeOffset, buffer, stride.length);
        std::move(outcome.segments.begin(), outcome.segments.end(), std::back_inserter(segments));
        segmentationSeconds += outcome.segmentationSeconds;
        embeddingSeconds += outcome.embeddingSeconds;
        clusteringSeconds += outcome.clusteringSeconds;
        // Compared before adding, so a large hop cannot overflow the position.
        const std::int64_t next = stride.hop >= total - start ? total : start + stride.hop;
        if (progressHandler) progressHandler(static_cast<double>(next) / static_cast<double>(total));
        start = next;
    }
    // Reported in addition to the last chunk's own 1.0, so that empty audio also ends with a
    // completion call.
    if (progressHandler) progressHandler(1.0);

    const auto postStart = DiarizerClock::now();
    const double postProcessingSeconds = elapsedSeconds(postStart);

    std::optional<std::map<std::string, std::vector<float>>> database;
    std::optional<PipelineTimings> timings;
    if (config_.debugMode) {
        database.emplace();
        // Taken after the last chunk, so it also holds speakers remembered from earlier calls or
        // loaded as known speakers.
        for (const auto& [id, speaker] : speakerManager.getAllSpeakers()) database->emplace(id, speaker.currentEmbedding);
        timings = PipelineTimings(models_->compilationDuration, 0.0, segmentationSeconds, embeddingSeconds,
                                  clusteringSeconds, postProcessingSeconds);
    }
    return DiarizationResult(std::move(segments), std::move(database), std::nullopt, std::move(timings));
}

// Runs segmentation, embedding and speaker assignment for one stretch, then turns the frame
// activities into segments. `chunk` must not be longer than chunkLength, or the copy would run
// past the buffer; the caller's min() ensures this.
DiarizerManager::ChunkOutcome DiarizerManager::processChunk(std::span<const float> chunk, double timeOffset,
                                                            std::vector<float>& buffer, std::int64_t chunkLength) {
    ChunkOutcome outcome;
    const auto chunkStart = DiarizerClock::now();
    const auto length = static_cast<std::size_t>(chunkLength);
    // Clearing comes before the copy so that a short last chunk is followed by silence and not by
    // samples of the chunk before it.
    if (buffer.size() != length) buffer.assign(length, 0.0f);
    else std::fill(buffer.begin(), buffer.end(), 0.0f);
    std::copy(chunk.begin(), chunk.end(), buffer.begin());

    auto segmentation =
        segmentationProcessor_.getSegments(buffer, *models_->segmentationModel, segmentationWindowSamples);
    segmentation.featureProvider.reset();  // only the decoded activities are used
    outcome.segmentationSeconds = elapsedSeconds(chunkStart);
    const auto embeddingStart = DiarizerClock::now();

    // The extractor is a public member that a caller can reset on its own, so the models being
    // present does not prove it is there.
    if (!embeddingExtractor) throw DiarizerError::notInitialized();
    const auto& frames = checkedChunkFrames(segmentation.segments);
    const std::size_t frameCount = frames.size();
    const std::size_t slots = frames.front().size();

    // Overlapped speech (two speakers at once) would blend voices, so it is left out of every mask.
    std::vector<std::vector<float>> masks(slots, std::vector<float>(frameCount, 0.0f));
    for (std::size_t f = 0; f < frameCount; ++f) {
        // With activities of 0 and 1, one speaker sums to 1 and is copied to the masks, while two
        // sum to 2 and the frame stays 0 in all of them.
        const float sum = std::accumulate(frames[f].begin(), frames[f].end(), 0.0f);
        if (sum >= overlapActivitySum) continue;
        for (std::size_t s = 0; s < slots; ++s) masks[s][f] = frames[f][s];
    }
    // The result is indexed by slot from here on, so its order must match the order of the masks.
    const auto embeddings = embeddingExtractor->getEmbeddings(buffer, masks, config_.minActiveFramesCount);
    outcome.embeddingSeconds = elapsedSeconds(embeddingStart);
    const auto clusteringStart = DiarizerClock::now();

    // Unlike the masks, this total includes overlapped frames: 50 frames alone plus 50 shared
    // count as 100.
    std::vector<float> activity(slots, 0.0f);
    for (const auto& frame : frames) {
        for (std::size_t s = 0; s < slots; ++s) activity[s] += frame[s];
    }

    std::vector<std::string> labels(slots);
    for (std::size_t s = 0; s < slots; ++s) {
        // Strictly more than the minimum is needed: at the default of 10, 10 active frames get no
        // label and 11 go on to be checked.
        if (activity[s] <= config_.minActiveFramesCount) continue;
        if (!validateEmbedding(embeddings[s])) continue;
        const float speechDuration = activity[s] * static_cast<float>(frameSeconds);
        const float quality = std::min(embeddingNorm(embeddings[s]) / qualityNormDivisor, 1.0f);
        // When no speaker comes back the label stays empty, and closeRun then drops the slot's
        // runs.
        if (auto speaker = speakerManager.assignSpeaker(embeddings[s], speechDuration, quality)) labels[s] = speaker->id;
    }
    outcome.clusteringSeconds = elapsedSeconds(clusteringStart);

    for (std::size_t s = 0; s < slots; ++s) {
        if (activity[s] < config_.minActiveFramesCount) continue;
        const float quality = std::min(embeddingNorm(embeddings[s]) / qualityNormDivisor, 1.0f);
        // Takes a half-open frame range. At the default minimum of 1 s, 59 frames last 0.995625 s
        // and are dropped, while 60 last 1.0125 s and are kept.
        auto closeRun = [&](std::size_t begin, std::size_t end) {
            if (labels[s].empty()) return;
            const double startSeconds = timeOffset + static_cast<double>(begin) * frameSeconds;
            const double endSeconds = timeOffset + static_cast<double>(end) * frameSeconds;
            if (static_cast<float>(endSeconds - startSeconds) < config_.minSpeechDuration) return;
            outcome.segments.emplace_back(labels[s], embeddings[s], static_cast<float>(startSeconds),
                                          static_cast<float>(endSeconds),
                                          activity[s] / static_cast<float>(end - begin) * quality);
        };
        bool inRun = false;
        std::size_t runStart = 0;
        for (std::size_t f = 0; f < frameCount; ++f) {
            // Another slot above 0.3 lowers this slot's own bar to 0.15, so an activity of 0.2
            // counts beside a speaker at 0.4 but not alone.
            bool crowded = false;
            for (std::size_t other = 0; other < slots; ++other) {
                if (other != s && frames[f][other] > activeThreshold) crowded = true;
            }
            const bool active = frames[f][s] > (crowded ? crowdedActiveThreshold : activeThreshold);
            if (active && !inRun) {
                inRun = true;
                runStart = f;
            } else if (!active && inRun) {
                closeRun(runStart, f);
                inRun = false;
            }
        }
        // A run still open at the last frame has no inactive frame to close it, so it ends at
        // frameCount.
        if (inRun) closeRun(runStart, frameCount);
    }
    return outcome;
}

}  // namespace coravox
