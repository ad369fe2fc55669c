#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/tts-chatterbox/chatterbox_tables.h"
#include "platform/ml/model.h"
#include "platform/ml/multi_array.h"

// The flow and vocoder stages both Chatterbox families share: speech tokens become 80-channel mel
// frames through the flow model, the speech frames become 24 kHz samples through the HiFT vocoder.
// The buckets are the caller's (one family's geometry); every random value is drawn from the
// synthesis's one SplitMix64 state, continued after the sampling draws.
namespace coravox::ChatterboxStages {

// One standard normal value from two draws: u1 = max(next, 1e-12), u2 = next,
// sqrt(-2 ln u1) × cos(2π u2) in double precision, stored as float.
float standardNormal(std::uint64_t& rng);

// The flow call: "tokens" [1, tokenBucket] (the voice's prompt tokens, then `tokens`, then
// zeros), "token_len", "prompt_len", "prompt_feat" [1, melFrames, 80], "embedding" [1, 192] and
// "z" [1, 80, melFrames] with noise in the first 2 × (P + T) frames of every channel, channel by
// channel. Returns the "mel" output; ChatterboxError::processingFailed("flow output missing")
// without one. The caller guarantees 1 ≤ T and P + T ≤ tokenBucket.
platform::ml::MultiArray runFlow(const platform::ml::Model& flow, const ChatterboxTables::Voice& voice,
                                 std::span<const std::int64_t> tokens, std::int64_t tokenBucket,
                                 std::int64_t melFrames, std::uint64_t& rng);

// The vocoder call on frames 2P … 2P + frameCount − 1 of the flow's mel, with eight phases and
// 9 × melFrames × 480 noise values; the output trimmed to frameCount × 480 samples, its first 480
// zeroed and the next 480 faded in. ChatterboxError::processingFailed("vocoder output missing")
// without an "audio" output.
std::vector<float> runVocoder(const platform::ml::Model& vocoder, const platform::ml::MultiArray& mel,
                              std::int64_t promptTokens, std::int64_t frameCount, std::int64_t melFrames,
                              std::uint64_t& rng);

}  // namespace coravox::ChatterboxStages
