#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

namespace coravox::ASRConstants {

// The numbers that tie the transducer models to audio.
inline constexpr std::int64_t sampleRate = 16000;
inline constexpr std::int64_t melHopSize = 160;
inline constexpr std::int64_t encoderSubsampling = 8;
inline constexpr std::int64_t samplesPerEncoderFrame = 1280;
inline constexpr double secondsPerEncoderFrame = 0.08;
inline constexpr double maxDurationSeconds = 15.0;
inline constexpr std::int64_t maxModelSamples = 240000;
inline constexpr double minimumAudioDurationSeconds = 0.3;
inline constexpr std::int64_t encoderHiddenSize = 1024;
inline constexpr std::int64_t decoderHiddenSize = 640;
inline constexpr std::int64_t standardOverlapFrames = 25;
inline constexpr std::int64_t duplicateFrameTolerance = 25;
inline constexpr std::array<std::int64_t, 3> punctuationTokens{7883, 7956, 8020};
inline constexpr std::string_view sentencePieceWordBoundary = "\u2581";
inline constexpr float minConfidence = 0.1f;
inline constexpr float maxConfidence = 1.0f;
inline constexpr double highWERThreshold = 0.15;

// The text with every word-boundary marker replaced (or, with an empty
// replacement, removed).
std::string replacingWordBoundaries(std::string_view text, std::string_view replacement);

// ".", "?", "!", "。", "？", "！".
const std::set<std::string, std::less<>>& sentenceFinalPunctuation();

// Encoder frames for a sample count: samples / 1280, rounded up.
std::int64_t calculateEncoderFrames(std::int64_t samples);
// The fewest samples worth recognising at a rate: rate × 0.3, truncated.
std::int64_t minimumRequiredSamples(std::int64_t forSampleRate);
// Ids whose token, less one leading "▁" or blank, is a sentence-final mark.
std::set<std::int64_t> punctuationTokenIds(const std::unordered_map<std::int64_t, std::string>& vocabulary);

}  // namespace coravox::ASRConstants
