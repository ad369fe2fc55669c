#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// Fixed sizes and names that more than one folder of the engine reads, so that
// every reader uses the same numbers. Integers are signed 64-bit.

namespace coravox {

// A family's own constants and defaults live with the family (asr-extra/paraformer/paraformer_config.h,
// tts-luxtts/luxtts_constants.h, diarization-streaming/sortformer_config.h, …), the
// context-biasing constants with the vocabulary boosting
// (engine/vocabulary/terms/context_biasing_constants.h), the shared converter and mel set-ups
// with their classes in foundation/audio.

// Vozudod's fixed sizes stay here: the model names below the family name its files by the frame
// buckets. Its own header adds to the namespace but never declares these again: one unity batch
// can hold both headers.
namespace VozudodConstants {
inline constexpr std::int64_t sampleRate = 24000;
inline constexpr std::int64_t encoderTokens = 512;
inline constexpr std::int64_t hopLength = 256;
// One synthesizer model per bucket.
inline constexpr std::array<std::int64_t, 8> frameBuckets{256, 384, 512, 640, 768, 896, 1024, 2048};
}  // namespace VozudodConstants

// The subsystem the synthesis components that name their own log with.
inline constexpr std::string_view ttsLoggerSubsystem = "com.coravox.tts";

}  // namespace coravox
