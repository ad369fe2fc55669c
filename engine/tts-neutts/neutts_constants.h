#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace coravox {

// The NeuTTS-2E family's fixed values.
namespace NeuTtsConstants {
inline constexpr std::int64_t sampleRate = 24000;
inline constexpr std::int64_t hopLength = 480;
inline constexpr std::int64_t codebookSize = 65536;
inline constexpr std::int64_t prefillLength = 768;
inline constexpr std::int64_t maxContext = 2048;
inline constexpr std::int64_t maxCodecCodes = 2000;
inline constexpr float temperature = 1.0f;
inline constexpr std::int64_t topK = 50;
inline constexpr std::int64_t minNewTokens = 50;
inline constexpr std::int64_t layerCount = 28;
inline constexpr std::int64_t kvHeads = 4;
inline constexpr std::int64_t headDim = 128;

// The order is the order error messages list them in and the model set fetches the speakers in.
inline constexpr std::array<std::string_view, 4> speakers{"emily", "paul", "sophie", "steven"};
inline constexpr std::array<std::string_view, 7> emotions{"angry",   "disgusted", "fearful",  "happy",
                                                          "neutral", "sad",       "surprised"};
inline constexpr std::string_view defaultSpeaker = "emily";
inline constexpr std::string_view defaultEmotion = "neutral";

bool isSpeaker(std::string_view speaker);
bool isEmotion(std::string_view emotion);
// The entries joined with ", ", as error messages list them.
std::string speakerList();
std::string emotionList();
}  // namespace NeuTtsConstants

// The sizes of the language model's inputs and caches. The synthesizer reads its sizes from
// here rather than from the constants, so tests can run the whole path on a small model; the
// production path always uses `full()`.
struct NeuTtsGeometry {
    std::int64_t layerCount = NeuTtsConstants::layerCount;
    std::int64_t kvHeads = NeuTtsConstants::kvHeads;
    std::int64_t maxContext = NeuTtsConstants::maxContext;
    std::int64_t headDim = NeuTtsConstants::headDim;
    std::int64_t prefillLength = NeuTtsConstants::prefillLength;
    std::int64_t maxCodecCodes = NeuTtsConstants::maxCodecCodes;
    std::int64_t minNewTokens = NeuTtsConstants::minNewTokens;

    // The model's real sizes: 28 layers of 4 × 2048 × 128.
    static NeuTtsGeometry full();

    // Values of one layer's keys (or values): kvHeads × maxContext × headDim.
    std::int64_t kvValuesPerLayer() const;
    // Values of one whole "kv_k" or "kv_v" prefill output: layerCount × kvValuesPerLayer().
    std::int64_t kvValuesPerOutput() const;
    // The last position the decode model may be fed plus one: maxContext − 1.
    std::int64_t positionLimit() const;

    bool operator==(const NeuTtsGeometry&) const = default;
};

}  // namespace coravox
