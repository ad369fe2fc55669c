#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <stop_token>
#include <vector>

#include "engine/asr/decoding/tdt_decoder_state.h"
#include "engine/asr/decoding/tdt_model_inference.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/foundation/core/asr_config.h"
#include "engine/foundation/core/language.h"
#include "engine/foundation/text/token_language_filter.h"
#include "platform/ml/model.h"
#include "platform/ml/multi_array.h"

namespace coravox {

// The result of one decoding call. The emitted lists are parallel, in the order the tokens were
// taken; frames are global encoder frames (80 ms).
struct TdtHypothesis {
    float score = 0;  // sum of the emitted tokens' probabilities
    std::vector<std::int64_t> ySequence;
    std::optional<TdtDecoderState> decState;
    std::vector<std::int64_t> timestamps;
    std::vector<std::int64_t> tokenDurations;
    std::vector<float> tokenConfidences;  // 0…1
    std::vector<std::int64_t> suppressedTokens;      // taken before the emission start, not emitted
    std::vector<std::int64_t> suppressedTimestamps;
    std::optional<std::int64_t> lastToken;

    TdtHypothesis() = default;
    explicit TdtHypothesis(TdtDecoderState decState) : decState(std::move(decState)) {}
};

// The greedy decoder of the token-and-duration transducer. Keeps nothing between calls; one
// instance (with its own prediction options) serves one call at a time.
class TdtDecoderV3 {
public:
    explicit TdtDecoderV3(ASRConfig config, TdtModelInference modelInference = {});

    // Decodes one chunk's encoder output. `decoderState` is read and, on success, written back
    // (its LSTM arrays change in place during the call); the caller must not use it, or a copy of
    // it, while the call runs. Null `vocabulary` means none; null `punctuationTokenIds` means
    // the default punctuation ids. Throws ASRError::processingFailed, the model layer's errors
    // unchanged, and platform::CancellationError when `stop` is requested (checked at each
    // main-loop iteration, blank-skip evaluation and flush pass).
    TdtHypothesis decode(const platform::ml::MultiArray& encoderOutput, std::int64_t encoderLength,
                         std::int64_t audioFrameCount, const platform::ml::Model& decoderModel,
                         const platform::ml::Model& jointModel, TdtDecoderState& decoderState,
                         std::int64_t frameAdjustment, bool isFinalChunk, std::int64_t frameOffset,
                         std::optional<Language> language = std::nullopt,
                         const TokenVocabulary* vocabulary = nullptr,
                         const std::set<std::int64_t>* punctuationTokenIds = nullptr,
                         std::optional<std::int64_t> emissionStartFrame = std::nullopt,
                         std::optional<std::int64_t> startFrame = std::nullopt, std::stop_token stop = {});

    // bins[index]; "Duration bin index out of range: <index>" otherwise.
    static std::int64_t durationForBin(std::int64_t index, const std::vector<std::int64_t>& bins);
    // 0 for a value that is not finite, else the value within 0…1.
    static float clampProbability(float probability);
    // The adjustment itself without a time jump; 25 for a time jump and adjustment of 0; else
    // max(timeJump + adjustment, 0).
    static std::int64_t computeStartFrame(std::optional<std::int64_t> timeJump, std::int64_t frameAdjustment);

    const AppLogger& logger() const { return logger_; }
    const ASRConfig& config() const { return config_; }
    TdtModelInference& modelInference() { return modelInference_; }

private:
    AppLogger logger_;
    ASRConfig config_;
    TdtModelInference modelInference_;
};

// The configuration for the joint networks whose blank id is 1024 (the v2 and tdtCtc110m
// versions): the same configuration with that blank id.
ASRConfig v2DecoderConfig(const ASRConfig& config);

}  // namespace coravox
