#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/system/app_logger.h"
#include "engine/tts-pocket/pocket_tts_frame_stream.h"
#include "engine/tts-pocket/pocket_tts_generation_step.h"
#include "engine/tts-pocket/pocket_tts_kv_cache.h"
#include "engine/tts-pocket/pocket_tts_model_keys.h"
#include "engine/tts-pocket/pocket_tts_seeded_rng.h"
#include "platform/ml/model.h"
#include "platform/ml/multi_array.h"

namespace coravox::PocketTtsSynthesizer {

// What the tokenizer is given for a prepared text: U+2581 in front and for every blank.
std::string wordStartMarked(std::string_view prepared);

// The token ids of a prepared chunk text: none for an empty text.
std::vector<std::int64_t> preparedTokenIds(std::string_view prepared, const SentencePieceTokenizer& tokenizer);

// When a frame loop ends, for the gpu and ane loop and the stateful one alike: at most
// min(frameLimit(plannedText), 512 - position) steps, and from the first step whose end-of-speech
// logit passes the threshold, extraFrames plus the detection margin more; then the cache check.
class FrameStopRule {
public:
    FrameStopRule(std::int64_t position, std::string_view plannedText, std::int64_t extraFrames);

    std::int64_t budget() const { return budget_; }
    // Takes the step's logit (the first detection logged as eosLinePrefix + " EOS at step " + the
    // step); true when the loop ends before this step's frame.
    bool endsAt(std::int64_t step, float eosLogit, const AppLogger& logger, std::string_view eosLinePrefix);
    // For a loop that ran to its end: throws the cache-exhausted error when the budget ran out
    // before the end of speech was heard through.
    void checkCapacity() const;

private:
    std::int64_t position_;
    std::int64_t budget_;
    std::int64_t stopAfter_;
    std::optional<std::int64_t> eosStep_;
};

// The models and values one frame loop runs with; the loop advances mimiState and rng.
struct FrameLoopModels {
    const platform::ml::Model* stepModel = nullptr;
    const PocketTtsLayerKeys* flowlmLayerKeys = nullptr;
    const platform::ml::MultiArray* bosEmb = nullptr;
    const platform::ml::Model* flowModel = nullptr;
    const platform::ml::Model* mimiModel = nullptr;
    const PocketTtsMimiKeys* mimiKeys = nullptr;
    float temperature = 0.0f;
};

// How one chunk's frames are tagged and its end of speech is logged.
struct FrameLoopChunk {
    std::string_view plannedText = {};  // the chunk as planned: its frame limit bounds the loop
    std::int64_t extraFrames = 1;       // prepareText's extra frames
    std::int64_t chunkIndex = 0;
    std::int64_t chunkCount = 0;
    std::optional<std::int64_t> utteranceIndex = std::nullopt;
    std::string eosLinePrefix = {};     // followed by " EOS at step " and the step
};

// The frames of one chunk whose cache has been conditioned: up to min(frameLimit, 512 - position)
// flow steps, each decoded and yielded at once, until a few frames past the end of speech; then
// the capacity check. The stop is tested before every step and before the check. Returns false
// when it stopped the chunk. Throws the models' errors and the cache-exhausted error.
bool runFrameLoop(KVCacheState& cache, const std::vector<float>& bosEmbedding, const FrameLoopModels& models,
                  const FrameLoopChunk& chunk, MimiState& mimiState, SeededRNG& rng, const AppLogger& logger,
                  const std::stop_token& stop, const FrameContinuation& continuation);

}  // namespace coravox::PocketTtsSynthesizer
