// One model window through preprocessor, encoder and decoder, the recovery of
// windows of speech that decode to nothing, and the result of decoded tokens.

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "engine/asr/manager/asr_manager.h"
#include "engine/asr/manager/asr_manager_loaded.h"
#include "engine/foundation/audio/speech_energy.h"
#include "engine/foundation/core/asr_constants.h"
#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/ml/ml_array_cache.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/text/text.h"

namespace coravox {

namespace ml = platform::ml;

namespace {

constexpr std::int64_t kWindow = ASRConstants::maxModelSamples;
constexpr std::int64_t kFrame = ASRConstants::samplesPerEncoderFrame;
// Two seconds at 16 kHz. Shorter audio is not retried, and trimming the tail does not cut below
// this point.
constexpr std::int64_t kSpeechMinimumSamples = 32000;
// Lowest mean token confidence at which a retry's result is accepted.
constexpr float kRecoveryMinimumConfidence = 0.7f;
// 0.2 s at 16 kHz, taken off the end by the trimmedTail policy.
constexpr std::int64_t kTrimmedTailSamples = 3200;

// Hands the cached audio array back however the pass ends.
class CachedArrayReturn {
public:
    // Copying is deleted so that one array is not handed back to the cache twice.
    explicit CachedArrayReturn(ml::MultiArray array) : array_(std::move(array)) {}
    ~CachedArrayReturn() { MLArrayCache::shared().returnArray(array_); }
    CachedArrayReturn(const CachedArrayReturn&) = delete;
    CachedArrayReturn& operator=(const CachedArrayReturn&) = delete;

private:
    ml::MultiArray array_;
};

// The set is ordered, so the names in an error message come out in the same order each time.
std::string sortedNames(const std::set<std::string>& names) {
    std::string joined;
    for (const auto& name : names) {
        if (!joined.empty()) joined += ", ";
        joined += name;
    }
    return joined;
}

}  // namespace

// Names follow the order of the add calls and are joined with "+", as in
// "encoderFull+trimmedTail". A policy without members reads "actual".
std::string AsrManager::InferenceLengthPolicy::description() const {
    std::string text;
    const auto add = [&](InferenceLengthPolicy member, const char* name) {
        if (!contains(member)) return;
        if (!text.empty()) text += "+";
        text += name;
    };
    add(encoderFull, "encoderFull");
    add(preprocessorFull, "preprocessorFull");
    add(trimmedTail, "trimmedTail");
    return text.empty() ? "actual" : text;
}

// The order matters, because the first confident result ends the search: the single changes come
// before the two combinations. encoderFull acts on the input of a separate encoder, so without one
// it changes nothing by itself.
const std::array<AsrManager::InferenceLengthPolicy, 5>& AsrManager::emptyDecodeRetryPolicies() {
    using P = InferenceLengthPolicy;
    static constexpr std::array<P, 5> policies{
        P::encoderFull,
        P::preprocessorFull,
        P::trimmedTail,
        P{P::encoderFull, P::trimmedTail},
        P{P::preprocessorFull, P::trimmedTail},
    };
    return policies;
}

std::pair<std::vector<float>, std::int64_t> AsrManager::padToEncoderFrame(std::vector<float> samples, bool enabled) {
    const auto length = static_cast<std::int64_t>(samples.size());
    // Rounds up to a multiple of the frame: 16000 + 1279 is 17279, the remainder by 1280 is 639,
    // and 16640 is left. An exact multiple, zero included, stays as it is.
    const std::int64_t target = length + (kFrame - 1) - (length + kFrame - 1) % kFrame;
    // A target beyond the window is refused: 240000 would round up to 240640, so it keeps its own
    // length.
    if (enabled && target > length && target <= kWindow) {
        samples.resize(static_cast<std::size_t>(target), 0.0f);
        return {std::move(samples), target};
    }
    return {std::move(samples), length};
}

// Only ever lengthens. The zeros added here are not part of the valid count, which the caller
// carries separately.
std::vector<float> AsrManager::padAudioIfNeeded(std::vector<float> samples, std::int64_t targetLength) {
    if (static_cast<std::int64_t>(samples.size()) < targetLength) samples.resize(static_cast<std::size_t>(targetLength), 0.0f);
    return samples;
}

bool AsrManager::hasSpeechEnergy(std::span<const float> samples, std::int64_t validSampleCount) {
    // Limits the check to real audio, so the zero fill does not dilute the energy, and keeps
    // first() below within the span.
    const auto n = std::min<std::int64_t>(static_cast<std::int64_t>(samples.size()), validSampleCount);
    if (n < kSpeechMinimumSamples) return false;
    return holdsSpeechEnergy(samples.first(static_cast<std::size_t>(n)));
}

std::string AsrManager::recoveryMessage(std::int64_t validSamples, InferenceLengthPolicy policy, std::size_t tokens) {
    char seconds[32];
    // The divisor is fixed at 16 kHz and does not follow the configured rate; 38400 samples read
    // "2.4".
    std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(validSamples) / 16000.0);
    return std::string("Empty decode of ") + seconds + " s of speech recovered with the " + policy.description() +
           " length policy (#909): " + std::to_string(tokens) + " tokens";
}

// A single token is refused however confident it is. Two tokens at 0.9 and 0.6 average 0.75 and
// pass; 0.8 and 0.5 average 0.65 and do not.
bool AsrManager::isConfidentRecovery(const TdtHypothesis& hypothesis) {
    if (hypothesis.ySequence.size() < 2 || hypothesis.tokenConfidences.empty()) return false;
    const double sum = std::accumulate(hypothesis.tokenConfidences.begin(), hypothesis.tokenConfidences.end(), 0.0);
    return sum / static_cast<double>(hypothesis.tokenConfidences.size()) >= kRecoveryMinimumConfidence;
}

// The encoder's declared inputs decide what is gathered. A feature from the preprocessor's output
// wins over one of the same name in the fallback, which is the preprocessor's own input.
std::shared_ptr<ml::FeatureProvider> AsrManager::prepareEncoderInput(
    const ml::Model& encoder, const std::shared_ptr<ml::FeatureProvider>& preprocessorOutput,
    const ml::FeatureProvider& fallback) {
    const auto& inputs = encoder.modelDescription().inputDescriptionsByName;
    const bool complete = std::all_of(inputs.begin(), inputs.end(), [&](const auto& entry) {
        return preprocessorOutput->featureValue(entry.first).has_value();
    });
    // Nothing to fill in, so the output is passed through without building a new provider.
    if (complete) return preprocessorOutput;
    ml::FeatureMap features;
    for (const auto& [name, description] : inputs) {
        auto value = preprocessorOutput->featureValue(name);
        if (!value) value = fallback.featureValue(name);
        // Both sources lack the name. The message lists what each one offered, to show a model
        // pair that does not fit together.
        if (!value) {
            throw ASRError::processingFailed("Missing required encoder input: " + name + ". Available inputs: " +
                                             sortedNames(preprocessorOutput->featureNames()) + ", " +
                                             "fallback inputs: " + sortedNames(fallback.featureNames()));
        }
        features.emplace(name, *value);
    }
    return std::make_shared<ml::DictionaryFeatureProvider>(std::move(features));
}

// Tells the encoder that the whole mel array is valid, padding included. Input without both
// features, or with a mel that is not three-dimensional, is returned unchanged.
std::shared_ptr<ml::FeatureProvider> AsrManager::applyFullMelLength(const std::shared_ptr<ml::FeatureProvider>& input) {
    const auto melValue = input->featureValue("mel");
    const auto lengthValue = input->featureValue("mel_length");
    const auto mel = melValue ? melValue->multiArrayValue() : std::nullopt;
    const auto length = lengthValue ? lengthValue->multiArrayValue() : std::nullopt;
    if (!mel || !length || mel->shape().size() != 3) return input;
    // A new array is filled, because the input may be the preprocessor's own output, which should
    // keep its length.
    ml::MultiArray fullLength(length->shape(), length->dataType());
    fullLength.setValue(std::size_t{0}, static_cast<double>(mel->shape()[2]));
    ml::FeatureMap features;
    for (const auto& name : input->featureNames()) {
        // emplace does not replace an existing key, so a copied old length would win over the new
        // one.
        if (name == "mel_length") continue;
        if (auto value = input->featureValue(name)) features.emplace(name, *value);
    }
    features.emplace("mel_length", fullLength);
    return std::make_shared<ml::DictionaryFeatureProvider>(std::move(features));
}

// One run from samples to tokens under a given length policy. It advances decoderState, so a
// caller that may want to try again has to keep a copy from before the call.
std::pair<TdtHypothesis, std::int64_t> AsrManager::executeInferencePass(
    const std::vector<float>& paddedAudio, std::optional<std::int64_t> validSampleCount,
    std::optional<std::int64_t> audioFrameCount, InferenceLengthPolicy policy, TdtDecoderState& decoderState,
    std::int64_t frameAdjustment, bool isFinalChunk, std::int64_t frameOffset, std::optional<Language> language,
    std::optional<std::int64_t> emissionStartFrame, std::optional<std::int64_t> startFrame,
    const std::stop_token& stop) {
    const auto sampleCount = static_cast<std::int64_t>(paddedAudio.size());
    const std::int64_t valid = validSampleCount.value_or(sampleCount);
    std::int64_t effective = valid;
    std::span<const float> audio = paddedAudio;
    // Declared at this level because audio may point into it until the preprocessor input has been
    // built.
    std::vector<float> trimmed;
    const bool trimTail = policy.contains(InferenceLengthPolicy::trimmedTail);
    if (trimTail) {
        // Leaves off the last 0.2 s and rounds down to a whole frame: 240000 gives 236800, which
        // is 185 frames. For 34000 the lower limit applies and the cut is 32000, itself exactly 25
        // frames.
        const std::int64_t cut = std::max(valid - kTrimmedTailSamples, kSpeechMinimumSamples) / kFrame * kFrame;
        if (cut < sampleCount) {
            // Works on a copy, since the next retry needs the caller's audio with its tail intact.
            trimmed = paddedAudio;
            std::fill(trimmed.begin() + cut, trimmed.begin() + std::min(valid, sampleCount), 0.0f);
            audio = trimmed;
        }
        // The shorter length counts from here on, for the preprocessor as well as for the
        // decoder's frame count.
        effective = cut;
    }

    // Under preprocessorFull no length is passed at all. Combined with trimmedTail the end is
    // still silenced, but its shorter length is not passed here.
    const auto preprocessorInput = preparePreprocessorInput(
        audio, policy.contains(InferenceLengthPolicy::preprocessorFull) ? std::nullopt : std::optional(effective));
    // Set up before the steps that can throw, so the array goes back to the cache on cancellation
    // or a model error too.
    const CachedArrayReturn returnSignal(*preprocessorInput->dictionary().at("audio_signal").multiArrayValue());

    // Fetched once and held for the whole pass, so preprocessor and encoder come from the same
    // bundle.
    const auto models = loaded();
    if (!models || !models->preprocessor) throw ASRError::notInitialized();
    // Checked again before the encoder: a stop request takes effect between the models.
    platform::throwIfCancelled(stop);
    const auto& options = predictionOptions();
    std::shared_ptr<ml::FeatureProvider> encoderOutput = models->preprocessor->prediction(*preprocessorInput, options);
    // A fused front end has no separate encoder; the preprocessor's output then already carries
    // the two features read below.
    if (models->encoder) {
        auto encoderInput = prepareEncoderInput(*models->encoder, encoderOutput, *preprocessorInput);
        if (policy.contains(InferenceLengthPolicy::encoderFull)) encoderInput = applyFullMelLength(encoderInput);
        platform::throwIfCancelled(stop);
        encoderOutput = models->encoder->prediction(*encoderInput, options);
    }
    const auto encoder = extractFeatureValue(*encoderOutput, "encoder", "Invalid encoder output");
    const auto encoderLength = extractFeatureValue(*encoderOutput, "encoder_length", "Invalid encoder output length");
    const auto encoderSequenceLength = static_cast<std::int64_t>(encoderLength.value(std::size_t{0}));

    // A given frame count describes the uncut audio, so a trimmed pass computes its own. The two
    // full-length policies change only what the models are told; the decoder still gets the frames
    // of the valid samples.
    const std::int64_t frames = trimTail ? ASRConstants::calculateEncoderFrames(effective)
                                         : audioFrameCount.value_or(ASRConstants::calculateEncoderFrames(valid));
    auto hypothesis = tdtDecode(encoder, encoderSequenceLength, frames, decoderState, frameAdjustment, isFinalChunk,
                                frameOffset, language, emissionStartFrame, startFrame, stop);
    return {std::move(hypothesis), encoderSequenceLength};
}

// Runs a normal pass first and, when speech of two seconds or more decodes to nothing on a v3
// family model, tries the retry policies in turn. The worst case is six passes. An accepted retry
// replaces both the result and the decoder state.
std::pair<TdtHypothesis, std::int64_t> AsrManager::executeMLInference(
    const std::vector<float>& paddedAudio, std::optional<std::int64_t> validSampleCount,
    std::optional<std::int64_t> audioFrameCount, TdtDecoderState& decoderState, std::int64_t frameAdjustment,
    bool isFinalChunk, std::int64_t frameOffset, std::optional<Language> language,
    std::optional<std::int64_t> emissionStartFrame, std::optional<std::int64_t> startFrame,
    const std::stop_token& stop) {
    const std::int64_t valid = validSampleCount.value_or(static_cast<std::int64_t>(paddedAudio.size()));
    // Also serves as the flag for retries: without a snapshot the first result stands. It must be
    // taken before the first pass, which advances the state.
    std::optional<TdtDecoderState> snapshot;
    if (const auto models = loaded(); models && isV3Family(models->version()) && hasSpeechEnergy(paddedAudio, valid)) {
        snapshot = decoderState.deepCopy();
    }
    auto first = executeInferencePass(paddedAudio, validSampleCount, audioFrameCount, InferenceLengthPolicy{},
                                      decoderState, frameAdjustment, isFinalChunk, frameOffset, language,
                                      emissionStartFrame, startFrame, stop);
    // Suppressed tokens mean that the window did decode to something that was held back, so this
    // is no empty decode and a retry is not wanted.
    if (!snapshot || !first.first.ySequence.empty() || !first.first.suppressedTokens.empty()) return first;

    for (const auto policy : emptyDecodeRetryPolicies()) {
        // Each policy starts from the state before the first pass, so a rejected attempt leaves no
        // trace in the next one.
        auto retryState = snapshot->deepCopy();
        auto retry = executeInferencePass(paddedAudio, validSampleCount, audioFrameCount, policy, retryState,
                                          frameAdjustment, isFinalChunk, frameOffset, language, emissionStartFrame,
                                          startFrame, stop);
        if (!isConfidentRecovery(retry.first)) continue;
        // Only the accepted attempt reaches the caller's state. If none is accepted, the state
        // stays as the first pass left it.
        decoderState = std::move(retryState);
        logger_.info(recoveryMessage(valid, policy, retry.first.ySequence.size()));
        return retry;
    }
    return first;
}

ASRResult AsrManager::processTranscriptionResult(const std::vector<std::int64_t>& tokenIds,
                                                 const std::vector<std::int64_t>& timestamps,
                                                 const std::vector<float>& confidences,
                                                 const std::vector<std::int64_t>& tokenDurations,
                                                 std::int64_t /*encoderSequenceLength*/,
                                                 std::int64_t audioSampleCount, double processingTime) const {
    ASRResult result;
    result.text = convertTokensToText(tokenIds);
    // audioSampleCount has to be the count before padding; 16000 samples at 16 kHz give 1.0 even
    // though the models saw 16640.
    result.duration = static_cast<double>(audioSampleCount) / static_cast<double>(config_.sampleRate());
    result.processingTime = processingTime;
    result.tokenTimings = createTokenTimings(tokenIds, timestamps, confidences, tokenDurations);
    // Whether the result is empty is judged by the trimmed text, so tokens that yield only
    // whitespace get the lowest confidence.
    result.confidence =
        calculateConfidence(static_cast<std::int64_t>(tokenIds.size()),
                            platform::text::trimmingWhitespaceAndNewlines(result.text).empty(), confidences);
    return result;
}

// An empty text gets the minimum whatever the confidences are. Otherwise their mean is kept within
// the minimum and maximum, provided there is one confidence per token.
float AsrManager::calculateConfidence(std::int64_t tokenCount, bool isEmpty,
                                      const std::vector<float>& confidences) const {
    if (isEmpty) return ASRConstants::minConfidence;
    if (!confidences.empty() && static_cast<std::int64_t>(confidences.size()) == tokenCount) {
        const float mean = std::accumulate(confidences.begin(), confidences.end(), 0.0f) /
                           static_cast<float>(confidences.size());
        return std::max(std::min(mean, ASRConstants::maxConfidence), ASRConstants::minConfidence);
    }
    // Also reached when the counts differ, for example with two confidences for three tokens.
    logger_.warning("Expected token confidences but got none - this should not happen");
    return 0.5f;
}

// Read from the environment on each call. An unset, empty, malformed or overflowing value gives 1.
std::int64_t AsrManager::emissionDelayFrames() const {
    const auto text = environment_ ? environment_("TDT_EMISSION_DELAY_FRAMES") : std::nullopt;
    if (!text || text->empty()) return 1;
    // from_chars takes a minus but no plus, so "+2" loses its sign and gives 2. "+-2" keeps the
    // plus and is rejected.
    std::string_view digits = *text;
    // One optional sign, "+" or "-", before the digits.
    if (digits.starts_with('+') && !digits.substr(1).starts_with('-')) digits.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole text has to be a number: "2x" stops before the end and falls back to 1. A negative
    // value is accepted and moves the start times later.
    if (error != std::errc() || end != digits.data() + digits.size()) return 1;
    return value;
}

// Timings come back in time order, which may differ from the order of tokenIds. Lists of unequal
// length give an empty result instead of timings for the wrong tokens.
std::vector<TokenTiming> AsrManager::createTokenTimings(const std::vector<std::int64_t>& tokenIds,
                                                        const std::vector<std::int64_t>& timestamps,
                                                        const std::vector<float>& confidences,
                                                        const std::vector<std::int64_t>& tokenDurations) const {
    const std::size_t n = tokenIds.size();
    if (n == 0 || timestamps.size() != n || confidences.size() != n) return {};
    const bool hasDurations = !tokenDurations.empty();
    // With fewer durations than tokens, only the tokens that have one get a timing.
    const std::size_t count = hasDurations ? std::min(n, tokenDurations.size()) : n;
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Indices are sorted instead of the parallel lists. The sort is stable, so tokens on the same
    // frame keep the order in which they were decoded.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return timestamps[a] < timestamps[b]; });

    constexpr double frameSeconds = ASRConstants::secondsPerEncoderFrame;
    const std::int64_t delay = emissionDelayFrames();
    const auto vocabulary = this->vocabulary();
    std::vector<TokenTiming> timings;
    timings.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t i = order[k];
        // Moves the start back by the delay but not below zero: with a delay of 1, frame 5 starts
        // at 4 and frame 0 stays at 0.
        const double startTime = static_cast<double>(std::max<std::int64_t>(timestamps[i] - delay, 0)) * frameSeconds;
        double endTime;
        if (hasDurations && tokenDurations[i] >= 1) {
            // A duration of at least one frame decides the end by itself, even if the next token
            // starts earlier.
            endTime = startTime + static_cast<double>(tokenDurations[i]) * frameSeconds;
        } else if (k + 1 == count) {
            // The last token has no successor to end at, so it gets one frame.
            endTime = startTime + frameSeconds;
        } else {
            // Ends where the next token starts, after the same delay, but lasts at least one
            // frame. Frames 5 and 9 with a delay of 1 give 4 to 8; two tokens both on frame 5 give
            // 4 to 5 for the first.
            const auto next = std::max<std::int64_t>(timestamps[order[k + 1]] - delay, 0);
            endTime = std::max(startTime + frameSeconds, static_cast<double>(next) * frameSeconds);
        }
        endTime = std::max(endTime, startTime + 0.001);
        const auto piece = vocabulary->find(tokenIds[i]);
        // An id outside the vocabulary still gets an entry, such as "token_123", so the timing is
        // not lost.
        const std::string text = piece != vocabulary->end() ? normalizeTokenText(piece->second)
                                                            : "token_" + std::to_string(tokenIds[i]);
        timings.push_back({text, tokenIds[i], startTime, endTime, confidences[i]});
    }
    return timings;
}

}  // namespace coravox
