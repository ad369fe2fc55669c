#pragma once

#include <cstdint>
#include <string_view>

#include "engine/foundation/core/engine_enums.h"

namespace coravox {

// Fixed numbers of the Chatterbox nano models and the recommended synthesis
// settings. flowTokenBucket and melFrameBucket are the
// standard capacity's; the synthesizer always takes its buckets from the
// capacity.
namespace ChatterboxNanoConstants {
inline constexpr std::int64_t sampleRate = 24000;
inline constexpr std::int64_t prefillLength = 512;
inline constexpr std::int64_t silenceTokenCount = 3;
inline constexpr std::int64_t samplesPerMelFrame = 480;
inline constexpr std::int64_t maxContext = 1536;
inline constexpr std::int64_t hiddenSize = 768;
inline constexpr std::int64_t layerCount = 12;
inline constexpr std::int64_t kvHeads = 12;
inline constexpr std::int64_t headDim = 64;
inline constexpr std::int64_t textVocabSize = 50276;
inline constexpr std::int64_t startSpeechToken = 6561;
inline constexpr std::int64_t stopSpeechToken = 6562;
inline constexpr std::int64_t speechVocabSize = 6561;
inline constexpr std::int64_t outputVocabSize = 6563;
inline constexpr std::int64_t silenceToken = 4299;
inline constexpr std::int64_t flowTokenBucket = 500;
inline constexpr std::int64_t melFrameBucket = 1000;
inline constexpr std::int64_t hiftHarmonics = 9;
inline constexpr float temperature = 0.8f;
inline constexpr std::int64_t topK = 1000;
inline constexpr float topP = 0.95f;
inline constexpr float repetitionPenalty = 1.2f;
inline constexpr std::int64_t maxNewTokens = 1000;
inline constexpr std::string_view defaultVoice = "default";
}  // namespace ChatterboxNanoConstants

// ChatterboxNanoOutputCapacity (standard, extended) with its raw values is
// declared with the engine's enumerations; rawValue, fromRaw and allCases
// come from there. Its properties:

// Speech tokens (prompt, generated and the silence tail) of one flow call.
std::int64_t flowTokenBucket(ChatterboxNanoOutputCapacity capacity);
// Mel frames of one vocoder call, always twice the flow bucket.
std::int64_t melFrameBucket(ChatterboxNanoOutputCapacity capacity);
// The compiled flow and vocoder model folders of the capacity.
std::string_view flowModelFile(ChatterboxNanoOutputCapacity capacity);
std::string_view vocoderModelFile(ChatterboxNanoOutputCapacity capacity);
// Speech tokens one call may generate with a voice of promptTokens prompt
// tokens: the bucket less the prompt and the silence tail, never negative.
std::int64_t generationBudget(ChatterboxNanoOutputCapacity capacity, std::int64_t promptTokens);

}  // namespace coravox
