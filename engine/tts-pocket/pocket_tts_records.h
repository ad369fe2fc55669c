#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/foundation/system/app_logger.h"
#include "engine/tts-pocket/pocket_tts_config.h"

namespace coravox {

class PocketTtsModelStore;
struct PocketTtsVoiceData;

// The synthesizer is stateless: its operations, spread over several files,
// share this namespace, these records and the bound model store.
namespace PocketTtsSynthesizer {

struct SynthesisResult {
    // WAV: mono 16-bit PCM at 24 kHz, peak-normalised.
    std::vector<std::uint8_t> audio = {};
    // 24 kHz, de-essed when asked for, not normalised.
    std::vector<float> samples = {};
    std::int64_t frameCount = 0;
    std::optional<std::int64_t> eosStep = std::nullopt;
};

struct AudioFrame {
    // One decoded Mimi frame: samplesPerFrame samples at 24 kHz, mono.
    std::vector<float> samples = {};
    // Generation step within the chunk, 0 for its first frame.
    std::int64_t frameIndex = 0;
    std::int64_t chunkIndex = 0;
    std::int64_t chunkCount = 0;
    // Only for frames of a session: which enqueued text the frame belongs to.
    std::optional<std::int64_t> utteranceIndex = std::nullopt;
};

// Category "PocketTtsSynthesizer", default subsystem; made on first use.
const AppLogger& logger();

// Cache positions the voice occupies: promptLength + 1 for an audio prompt (0 when
// empty); for a snapshot the largest layer offset, or cacheSeqLen without layers.
std::int64_t voiceCachePosition(const PocketTtsVoiceData& voiceData);

// Most text tokens one chunk may have: min(511 - position, maxTokensPerChunk).
// Throws PocketTTSError::processingFailed for maxTokensPerChunk < 1, a negative
// position, or a position of 511 or more, checked in that order.
std::int64_t effectiveMaxTokens(std::int64_t maxTokensPerChunk, std::int64_t voiceCachePosition);

// Throws processingFailed when a chunk stopped because the cache was full: exactly
// the free room was generated and no end of speech (with its extra frames) came first.
void checkCacheCapacity(std::int64_t framesGenerated, std::int64_t conditionedPosition,
                        std::optional<std::int64_t> eosStep, std::int64_t extraFrames);

}  // namespace PocketTtsSynthesizer

}  // namespace coravox
