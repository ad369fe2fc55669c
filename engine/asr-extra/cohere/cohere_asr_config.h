#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "engine/foundation/core/engine_enums.h"

// The fixed numbers of the Cohere Transcribe model and its fourteen languages.
namespace coravox::CohereAsrConfig {

inline constexpr std::int64_t sampleRate = 16000;
inline constexpr double maxAudioSeconds = 35.0;
inline constexpr std::int64_t maxSamples = 560000;
inline constexpr double chunkOverlapSeconds = 5.0;
inline constexpr double chunkHopSeconds() { return maxAudioSeconds - chunkOverlapSeconds; }
inline constexpr std::int64_t vocabSize = 16384;
inline constexpr std::int64_t encoderHiddenSize = 1280;
inline constexpr std::int64_t decoderHiddenSize = 1024;
inline constexpr std::int64_t numEncoderLayers = 48;
inline constexpr std::int64_t numDecoderLayers = 8;
inline constexpr std::int64_t numDecoderHeads = 8;
inline constexpr std::int64_t headDim = 128;
inline constexpr std::int64_t maxSeqLen = 108;
inline constexpr std::int64_t numMelBins = 128;

namespace MelSpec {
inline constexpr std::int64_t nFFT = 512;
inline constexpr std::int64_t hopLength = 160;
inline constexpr std::int64_t nMels = 128;
inline constexpr float fMin = 0.0f;
inline constexpr float fMax = 8000.0f;
inline constexpr float preemphasis = 0.97f;
}  // namespace MelSpec

namespace SpecialTokens {
inline constexpr std::int32_t unkToken = 0;
inline constexpr std::int32_t noSpeechToken = 1;
inline constexpr std::int32_t padToken = 2;
inline constexpr std::int32_t eosToken = 3;
inline constexpr std::int32_t startToken = 4;
inline constexpr std::int32_t pnc = 5;
inline constexpr std::int32_t startOfContext = 7;
inline constexpr std::int32_t noitn = 9;
inline constexpr std::int32_t notimestamp = 11;
inline constexpr std::int32_t nodiarize = 13;
inline constexpr std::int32_t emoUndefined = 16;
inline constexpr std::int32_t wordBoundary = 13764;
}  // namespace SpecialTokens

// Language itself, with its raw values ("en" …), is declared with the engine's enumerations
// (rawValue, fromRaw<Language>, allCases<Language>).
std::string_view englishName(Language language);
std::int32_t tokenId(Language language);
// The ten-id decoder prompt of the language.
std::array<std::int32_t, 10> promptSequence(Language language);

}  // namespace coravox::CohereAsrConfig
