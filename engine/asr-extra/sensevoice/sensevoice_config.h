#pragma once

#include <array>
#include <cstdint>

namespace coravox::SenseVoiceConfig {
inline constexpr std::int64_t sampleRate = 16000;
inline constexpr std::int64_t numQueryTokens = 4;

// Feature values per frame, in the preprocessor's output and the encoder's "speech".
inline constexpr std::int64_t featureDim = 560;
// The only input lengths the encoder is given, ascending, so that it sees a small fixed set of
// shapes.
inline constexpr std::array<std::int64_t, 5> buckets{128, 256, 512, 1024, 1800};
inline constexpr std::int64_t blankId = 0;
inline constexpr std::int32_t defaultLanguage = 0;
inline constexpr std::int32_t defaultTextNorm = 15;
inline constexpr float waveformScale = 32768.0f;
// The longest feature sequence the encoder takes: the last bucket.
inline constexpr std::int64_t maxFrames = buckets.back();

// The first bucket not smaller than `frames`; the last one when every bucket is smaller.
constexpr std::int64_t pickBucket(std::int64_t frames) {
    for (std::int64_t bucket : buckets) {
        if (bucket >= frames) return bucket;
    }
    return buckets.back();
}

}  // namespace coravox::SenseVoiceConfig
