#pragma once

#include <array>
#include <cstdint>

namespace coravox::ParaformerConfig {
inline constexpr std::int64_t sampleRate = 16000;
inline constexpr std::int64_t sosId = 1;
inline constexpr std::int64_t eosId = 2;
inline constexpr std::int64_t encoderDim = 512;
inline constexpr std::int64_t decoderEncFrames = 512;
inline constexpr std::int64_t decoderMaxTokens = 128;

// The rest of the recogniser's constants.
inline constexpr float waveformScale = 32768.0f;  // −1…1 samples to 16-bit PCM scale
inline constexpr std::int64_t featureDim = 560;
inline constexpr std::array<std::int64_t, 5> encoderBuckets{128, 256, 512, 1024, 1800};
inline constexpr std::int64_t blankId = 0;
inline constexpr float cifThreshold = 1.0f;
// Added after the last frame, so that a trailing partial token can still fire.
inline constexpr float cifTailThreshold = 0.45f;

// The first bucket that holds the frames; the last one when none does (the caller caps first).
constexpr std::int64_t pickEncoderBucket(std::int64_t forFrames) {
    for (const std::int64_t bucket : encoderBuckets) {
        if (bucket >= forFrames) return bucket;
    }
    return encoderBuckets.back();
}

}  // namespace coravox::ParaformerConfig
