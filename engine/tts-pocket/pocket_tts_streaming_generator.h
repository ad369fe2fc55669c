#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "engine/foundation/core/engine_enums.h"
#include "engine/tts-pocket/pocket_tts_constants_bundle.h"
#include "engine/tts-pocket/pocket_tts_frame_stream.h"
#include "engine/tts-pocket/pocket_tts_generation_step.h"
#include "engine/tts-pocket/pocket_tts_kv_cache.h"
#include "engine/tts-pocket/pocket_tts_model_keys.h"
#include "engine/tts-pocket/pocket_tts_seeded_rng.h"
#include "engine/tts-pocket/pocket_tts_text_chunking.h"
#include "platform/ml/model.h"
#include "platform/ml/multi_array.h"

namespace coravox::PocketTtsSynthesizer {

// The first step input of a step model whose keys and values share one cache output:
// [1, 1, 32] float32, every value the quiet NaN 0x7FC00000.
platform::ml::MultiArray nanLatentArray();

// Speaks planned chunks one after another into a frame stream: per chunk a fresh cache
// conditioned on the voice and the text, then one flow step, flow decode and Mimi decode per
// 80 ms frame until a few frames past the end of speech or the frame budget. Only the Mimi
// state and the noise source run across chunks. One run per generator; its operations are
// serialised.
class StreamingGenerator {
public:
    using ModelPtr = std::shared_ptr<platform::ml::Model>;

    // prefillModel is condModel again when no separate prefill model is used.
    StreamingGenerator(PocketTtsConstantsBundle constants, PocketTtsVoiceData voiceData, std::vector<TextChunk> chunks,
                       float temperature, ModelPtr condModel, ModelPtr prefillModel, bool useCondPrefill,
                       ModelPtr stepModel, ModelPtr flowModel, ModelPtr mimiModel, PocketTtsLayerKeys condLayerKeys,
                       std::optional<PocketTtsLayerKeys> condPrefillLayerKeys, PocketTtsLayerKeys flowlmLayerKeys,
                       PocketTtsMimiKeys mimiKeys, MimiState mimiState, platform::ml::MultiArray bosEmb,
                       std::uint64_t seed, std::int64_t chunkCount, PocketTtsLanguage language);

    StreamingGenerator(const StreamingGenerator&) = delete;
    StreamingGenerator& operator=(const StreamingGenerator&) = delete;

    // Generates every chunk into the continuation and always finishes it before returning:
    // normally at the end or when its stop token is requested (checked before every flow step,
    // before the capacity check and before each chunk), or with the first error, after the
    // frames already yielded.
    void run(const FrameContinuation& continuation);

private:
    // The caller holds mutex_. Returns false when the stop was requested.
    bool runChunk(std::int64_t chunkIndex, const TextChunk& chunk, const FrameContinuation& continuation);

    std::mutex mutex_;
    const PocketTtsConstantsBundle constants_;
    const PocketTtsVoiceData voiceData_;
    const std::vector<TextChunk> chunks_;
    const ModelPtr condModel_;
    const ModelPtr condPrefillModel_;
    const bool useCondPrefill_;
    const ModelPtr stepModel_;
    const ModelPtr flowModel_;
    const ModelPtr mimiModel_;
    const PocketTtsLayerKeys condLayerKeys_;
    const std::optional<PocketTtsLayerKeys> condPrefillLayerKeys_;
    const PocketTtsLayerKeys flowlmLayerKeys_;
    const PocketTtsMimiKeys mimiKeys_;
    MimiState mimiState_;
    const platform::ml::MultiArray bosEmb_;
    SeededRNG rng_;
    const std::int64_t chunkCount_;
    const float temperature_;
    const PocketTtsLanguage language_;
};

}  // namespace coravox::PocketTtsSynthesizer
