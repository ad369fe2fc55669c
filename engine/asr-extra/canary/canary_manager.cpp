/*
 * Turns 16 kHz samples into text, window by window. Each window passes through the preprocessor,
 * the encoder and a greedy loop over decoder and projection, which yields token ids. Neighbouring
 * windows overlap, so their tokens are joined at a common run before the whole sequence is decoded
 * into text and stripped of control tokens. A lock covers the whole of one transcription, so calls
 * on the same manager run one after another. Model outputs are checked for presence and size
 * before they are read by index.
 */
#include "engine/asr-extra/canary/canary_manager.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/asr-extra/canary/canary_config.h"
#include "engine/foundation/audio/audio_converter.h"
#include "engine/foundation/audio/finite_samples.h"
#include "engine/foundation/audio/speech_energy.h"
#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/text/common_run_splice.h"
#include "platform/ml/feature_provider.h"
#include "platform/regex/regex.h"

namespace coravox {
namespace {

using platform::ml::DictionaryFeatureProvider;
using platform::ml::FeatureProvider;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

// The output as a multi-array, or the missing-output error.
MultiArray canaryOutput(const FeatureProvider& output, std::string_view name, std::string_view message) {
    // Declared outside the call because the returned pointer may refer to it; it has to live until
    // the array has been copied out.
    std::optional<platform::ml::FeatureValue> scratch;
    const platform::ml::FeatureValue* value = output.findFeatureValue(name, scratch);
    const MultiArray* array = value ? value->multiArrayPointer() : nullptr;
    if (!array) throw ASRError::processingFailed(std::string(message));
    return *array;
}

// Refuses an output that is smaller than what is read from it.
void requireCanaryShape(const MultiArray& array, std::string_view model, std::string_view feature,
                        std::int64_t dimension1, std::int64_t dimension2, std::string_view expected) {
    // Larger dimensions pass, since only the expected part is read: an encoder output of [1, 1024,
    // 200] is accepted, one of [1, 1024, 187] is refused. Checking the rank first keeps shape[2]
    // in range.
    const auto& shape = array.shape();
    if (shape.size() < 3 || shape[0] < 1 || shape[1] < dimension1 || shape[2] < dimension2) {
        throw ASRError::processingFailed("Canary " + std::string(model) + " output `" + std::string(feature) +
                                         "` has shape " + platform::ml::describeShape(shape) + ", expected " +
                                         std::string(expected));
    }
}

// The array must hold at least one value; both callers check its count first.
std::int64_t canaryFirstInteger(const MultiArray& array) {
    return static_cast<std::int64_t>(array.value(std::size_t{0}));
}

MultiArray canaryScalar(std::int64_t value) {
    MultiArray array({1}, MultiArrayDataType::int32);
    array.dataAs<std::int32_t>()[0] = static_cast<std::int32_t>(value);
    return array;
}

// Compiled once, on first use. The static pointer keeps the pattern alive, so the returned
// reference stays valid. A match runs from "<|" to the next "|>" with no other bar between, as in
// "<|en|>".
const platform::Regex& canaryControlTokens() {
    static const std::shared_ptr<const platform::Regex> pattern = platform::Regex::compile(R"(<\|[^|]*\|>)");
    return *pattern;
}

// Cuts spaces and tabs at both ends only; line breaks and inner spaces stay. Text made of nothing
// else gives an empty string.
std::string canaryTrimBlanks(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

CanaryManager::CanaryManager(CanaryModels models, std::vector<std::int32_t> prompt)
    : models_(std::move(models)), prompt_(std::move(prompt)) {
    // The greedy loop reads the decoder state just before the first free position. With an empty
    // prompt that would be position -1. The member is tested because the parameter has already
    // been moved from.
    if (prompt_.empty()) throw std::invalid_argument("A Canary prompt needs at least one token");
}

std::unique_ptr<CanaryManager> CanaryManager::load(CanaryPrecision precision, const ProgressHandler& progressHandler,
                                                   const ModelHub::TransferContext& context) {
    CanaryModels models = CanaryModels::downloadAndLoad(precision, progressHandler, context);
    return std::make_unique<CanaryManager>(
        std::move(models), std::vector<std::int32_t>(CanaryConfig::promptEnTranscribePnc.begin(),
                                                     CanaryConfig::promptEnTranscribePnc.end()));
}

// Reads and resamples the file before the other overload takes the lock, so a long file does not
// hold up a transcription already running.
std::string CanaryManager::transcribe(const std::filesystem::path& audioURL) {
    const std::vector<float> samples = AudioConverter(static_cast<double>(CanaryConfig::sampleRate), false)
                                           .resampleAudioFile(audioURL);
    return transcribe(samples);
}

std::string CanaryManager::transcribe(std::span<const float> samples) {
    // Held over all windows, so two calls cannot interleave their predictions on the same models.
    const std::lock_guard lock(mutex_);
    // A non-finite sample is silence, not a NaN in the preprocessor's input.
    const FiniteSamples finite(samples);
    const std::span<const float> audio = finite.view();
    WindowTokenJoiner<std::int64_t> tokens(mergeSearchTokens, mergeMinimumOverlap);
    // Both start at zero, so for the first window the previous and shared spans are empty.
    std::int64_t previousStart = 0;
    std::int64_t previousEnd = 0;
    for (const Window& window : windows(static_cast<std::int64_t>(audio.size()))) {
        // The audio this window shares with the one before, heard against the quieter window's
        // own level; without speech, it shares no words.
        const auto shared = audio.subspan(static_cast<std::size_t>(window.start),
                                          static_cast<std::size_t>(std::max<std::int64_t>(previousEnd - window.start, 0)));
        const auto previous = audio.subspan(static_cast<std::size_t>(previousStart),
                                            static_cast<std::size_t>(previousEnd - previousStart));
        const auto current = audio.subspan(static_cast<std::size_t>(window.start),
                                           static_cast<std::size_t>(window.end - window.start));
        // With 300000 samples the second window starts at 192000 and the first ended at 240000, so
        // 48000 samples, or 3 s, are shared. Whether they hold speech tells the joiner if a common
        // run can be expected there.
        tokens.add(transcribeWindow(current), sharedAudioHoldsSpeech(previous, current, shared));
        previousStart = window.start;
        previousEnd = window.end;
    }
    return detokenize(tokens.tokens());
}

// Covers the samples without a gap. Input of up to one window gives a single range, also for zero
// samples, so an empty recording still passes through the models once.
std::vector<CanaryManager::Window> CanaryManager::windows(std::int64_t sampleCount) {
    if (sampleCount <= CanaryConfig::maxSamples) return {{0, std::max<std::int64_t>(sampleCount, 0)}};
    // 240000 - 48000 = 192000. For 300000 samples this gives 0 to 240000 and 192000 to 300000. A
    // further window starts 48000 before the last end, which lay short of the total, so it is
    // always longer than the overlap.
    const std::int64_t stride = CanaryConfig::maxSamples - CanaryConfig::chunkOverlapSamples;
    std::vector<Window> result;
    for (std::int64_t start = 0;; start += stride) {
        const std::int64_t end = std::min(start + CanaryConfig::maxSamples, sampleCount);
        result.push_back({start, end});
        // The end is capped at sampleCount, so this equality is certain to be reached and is the
        // loop's only exit.
        if (end == sampleCount) break;
    }
    return result;
}

// Joins one pair of sequences with the same search width and minimum overlap that transcribe gives
// its joiner.
std::vector<std::int64_t> CanaryManager::mergeTokens(const std::vector<std::int64_t>& previous,
                                                     const std::vector<std::int64_t>& next) {
    return spliceAtCommonRun(previous, next, mergeSearchTokens, mergeMinimumOverlap);
}

// Without a tokenizer the result is empty. Control tokens are removed from the decoded text and
// not from the ids, and trimming comes last because their removal can leave blanks at the ends:
// "<|en|> hello" becomes "hello".
std::string CanaryManager::detokenize(const std::vector<std::int64_t>& tokens) const {
    const std::string text = models_.tokenizer ? models_.tokenizer->decode(tokens) : std::string();
    return canaryTrimBlanks(canaryControlTokens().replacing(text, ""));
}

std::vector<std::int64_t> CanaryManager::transcribeWindow(std::span<const float> samples) const {
    // Anything beyond one window is cut off, so the copy below cannot overrun the fixed input.
    const std::size_t count = std::min(samples.size(), static_cast<std::size_t>(CanaryConfig::maxSamples));
    MultiArray audio({1, CanaryConfig::maxSamples}, MultiArrayDataType::float32);
    float* audioData = audio.dataAs<float>();
    // The model's input has a fixed length, so a short window is padded with silence. The true
    // sample count goes along as audio_length to tell the two apart.
    std::fill(audioData, audioData + CanaryConfig::maxSamples, 0.0f);
    std::copy_n(samples.begin(), count, audioData);
    const auto preprocessed = models_.preprocessor->prediction(
        DictionaryFeatureProvider({{"audio_signal", audio}, {"audio_length", canaryScalar(static_cast<std::int64_t>(count))}}));
    const MultiArray processed = canaryOutput(*preprocessed, "processed", "Canary preprocessor produced no `processed`");
    const MultiArray processedLength =
        canaryOutput(*preprocessed, "processed_length", "Canary preprocessor produced no `processed`");
    // Comes before the first value is read below.
    if (processedLength.count() == 0) {
        throw ASRError::processingFailed("Canary preprocessor output `processed_length` holds no value");
    }

    const auto encoded = models_.encoder->prediction(DictionaryFeatureProvider(
        {{"features", processed}, {"features_length", canaryScalar(canaryFirstInteger(processedLength))}}));
    const MultiArray encoder = canaryOutput(*encoded, "encoder", "Canary encoder produced no `encoder`");
    requireCanaryShape(encoder, "encoder", "encoder", CanaryConfig::encoderHidden, CanaryConfig::encoderFrames,
                       "[1, 1024, 188]");
    // An encoder that reports no length counts all 188 frames as valid.
    std::int64_t validFrames = CanaryConfig::encoderFrames;
    std::optional<platform::ml::FeatureValue> scratch;
    if (const auto* value = encoded->findFeatureValue("encoder_length", scratch)) {
        if (const MultiArray* length = value->multiArrayPointer(); length && length->count() > 0) {
            validFrames = canaryFirstInteger(*length);
        }
    }
    // At least one frame stays unmasked even if the encoder reports zero, and a larger report
    // cannot exceed the frames there are.
    validFrames = std::clamp<std::int64_t>(validFrames, 1, CanaryConfig::encoderFrames);

    MultiArray embeddings({1, CanaryConfig::encoderFrames, CanaryConfig::encoderHidden}, MultiArrayDataType::float32);
    float* embeddingData = embeddings.dataAs<float>();
    // Counted in elements, as they index a float pointer. Using them instead of the shape keeps
    // the read right when rows are padded.
    const auto& strides = encoder.strides();
    const bool directFloats = encoder.dataType() == MultiArrayDataType::float32;
    const float* encoderFloats = directFloats ? encoder.dataAs<float>() : nullptr;
    // Swaps the axes, from [1, hidden, frames] to the [1, frames, hidden] given to the decoder.
    // Frame 2, hidden 5 lands at 2 × 1024 + 5 = 2053. Other element types go through value(),
    // which is slower but converts them.
    for (std::int64_t t = 0; t < CanaryConfig::encoderFrames; ++t) {
        for (std::int64_t h = 0; h < CanaryConfig::encoderHidden; ++h) {
            const std::int64_t offset = h * strides[1] + t * strides[2];
            embeddingData[t * CanaryConfig::encoderHidden + h] =
                directFloats ? encoderFloats[offset] : static_cast<float>(encoder.value({0, h, t}));
        }
    }
    MultiArray mask({1, CanaryConfig::encoderFrames}, MultiArrayDataType::float32);
    float* maskData = mask.dataAs<float>();
    // Padding frames were copied above like the rest; this mask alone marks them as not valid.
    for (std::int64_t t = 0; t < CanaryConfig::encoderFrames; ++t) maskData[t] = t < validFrames ? 1.0f : 0.0f;

    return greedyDecode(embeddings, mask);
}

// Takes the last dimension of the declared input_ids, so [1, 256] gives 256. The result is always
// between 1 and maxDecoderSequenceLength or the configured fallback, which the greedy loop needs
// for its indexing.
std::int64_t CanaryManager::decoderSequenceLength(const platform::ml::Model& decoder) {
    const auto& inputs = decoder.modelDescription().inputDescriptionsByName;
    const auto found = inputs.find("input_ids");
    if (found == inputs.end() || !found->second.multiArrayConstraint) return CanaryConfig::maxDecoderSteps;
    const auto& shape = found->second.multiArrayConstraint->shape;
    // A flexible declaration without a size says nothing about the length either.
    if (shape.empty() || shape.back() <= 0) return CanaryConfig::maxDecoderSteps;
    // The length sizes the decoder's inputs and the steps of every window: a model may not ask
    // for an unbounded amount of either.
    if (shape.back() > maxDecoderSequenceLength) {
        throw ASRError::processingFailed("Canary decoder declares `input_ids` of length " + std::to_string(shape.back()) +
                                         ", more than " + std::to_string(maxDecoderSequenceLength));
    }
    return shape.back();
}

// Returns the flat index of the largest value, so the logits must hold a single step for it to be
// a token id. Ties go to the lowest index. NaN compares false and is never picked; if nothing
// compares greater, or the array is empty, the result is 0.
std::int64_t CanaryManager::argmax(const MultiArray& logits) {
    float best = std::numeric_limits<float>::lowest();
    std::int64_t index = 0;
    const std::size_t count = logits.count();
    // Direct indexing ignores strides and is therefore used only for contiguous floats.
    const bool directFloats = logits.dataType() == MultiArrayDataType::float32 && logits.isContiguous();
    const float* floats = directFloats ? logits.dataAs<float>() : nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        const float value = directFloats ? floats[i] : static_cast<float>(logits.value(i));
        if (value > best) {
            best = value;
            index = static_cast<std::int64_t>(i);
        }
    }
    return index;
}

// Picks the likeliest token at each step and feeds it back as input for the next. The decoder runs
// over the full sequence each time, as no state is kept between steps. Decoding ends at the end
// token or when the sequence is full.
std::vector<std::int64_t> CanaryManager::greedyDecode(const MultiArray& encoderEmbeddings,
                                                      const MultiArray& encoderMask) const {
    const std::int64_t length = decoderSequenceLength(*models_.decoder);
    MultiArray inputIds({1, length}, MultiArrayDataType::int32);
    MultiArray decoderMask({1, length}, MultiArrayDataType::float32);
    MultiArray hidden({1, CanaryConfig::encoderHidden}, MultiArrayDataType::float32);
    std::int32_t* ids = inputIds.dataAs<std::int32_t>();
    float* maskData = decoderMask.dataAs<float>();
    std::fill(ids, ids + length, 0);
    std::fill(maskData, maskData + length, 0.0f);

    // A prompt as long as the sequence, or longer and so cut, leaves no free position: the loop
    // does not run and the result is empty.
    const std::int64_t promptLength = std::min<std::int64_t>(static_cast<std::int64_t>(prompt_.size()), length);
    for (std::int64_t p = 0; p < promptLength; ++p) {
        ids[p] = prompt_[static_cast<std::size_t>(p)];
        maskData[p] = 1.0f;
    }
    // Built once, before the loop. The writes through ids, maskData and hiddenData must reach the
    // models on later steps, so the providers have to share storage with these arrays; copying the
    // data here would freeze the first input.
    const DictionaryFeatureProvider decoderInput({{"input_ids", inputIds},
                                                  {"decoder_mask", decoderMask},
                                                  {"encoder_embeddings", encoderEmbeddings},
                                                  {"encoder_mask", encoderMask}});
    const DictionaryFeatureProvider projectionInput({{"hidden", hidden}});
    float* hiddenData = hidden.dataAs<float>();

    std::vector<std::int64_t> generated;
    // With the ten prompt tokens of load and a length of 128, at most 118 tokens can follow.
    for (std::int64_t pos = promptLength; pos < length; ++pos) {
        const auto decoded = models_.decoder->prediction(decoderInput);
        const MultiArray states = canaryOutput(*decoded, "decoder", "Canary decoder produced no `decoder`");
        // Checked on every step, as the row read below may be any up to length - 2.
        requireCanaryShape(states, "decoder", "decoder", length, CanaryConfig::encoderHidden,
                           "[1, " + std::to_string(length) + ", 1024]");
        for (std::int64_t h = 0; h < CanaryConfig::encoderHidden; ++h) {
            // The state at a position predicts the token after it, so the token for pos comes from
            // pos - 1. After ten prompt tokens the first one comes from position 9.
            hiddenData[h] = static_cast<float>(states.value({0, pos - 1, h}));
        }
        const auto projected = models_.projection->prediction(projectionInput);
        const std::int64_t next =
            argmax(canaryOutput(*projected, "logits", "Canary projection produced no `logits`"));
        // Leaves before the push, so the end token never reaches the result or the joining of
        // windows.
        if (next == CanaryConfig::eosId) break;
        generated.push_back(next);
        // Id and mask are set together; with the mask left at 0 the next step would not count the
        // new token as input.
        ids[pos] = static_cast<std::int32_t>(next);
        maskData[pos] = 1.0f;
    }
    return generated;
}

}  // namespace coravox
