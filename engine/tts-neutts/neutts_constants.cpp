/*
 * Checks speaker and emotion names against the fixed lists, joins those lists for messages, and
 * derives cache sizes from a geometry's own fields, so a shrunken geometry gets matching sizes.
 */
#include "engine/tts-neutts/neutts_constants.h"

#include <algorithm>

namespace coravox {
namespace NeuTtsConstants {
namespace {

template <std::size_t N>
std::string neuTtsJoined(const std::array<std::string_view, N>& names) {
    std::string out;
    for (std::size_t i = 0; i < N; ++i) {
        // Goes before every entry but the first, so no separator trails.
        if (i > 0) out += ", ";
        out += names[i];
    }
    return out;
}

}  // namespace

bool isSpeaker(std::string_view speaker) {
    // Exact comparison: case and surrounding spaces count, and an empty name matches nothing.
    return std::find(speakers.begin(), speakers.end(), speaker) != speakers.end();
}

bool isEmotion(std::string_view emotion) {
    return std::find(emotions.begin(), emotions.end(), emotion) != emotions.end();
}

std::string speakerList() { return neuTtsJoined(speakers); }
std::string emotionList() { return neuTtsJoined(emotions); }

}  // namespace NeuTtsConstants

NeuTtsGeometry NeuTtsGeometry::full() { return NeuTtsGeometry{}; }

// At full size 4 × 2048 × 128 = 1,048,576.
std::int64_t NeuTtsGeometry::kvValuesPerLayer() const { return kvHeads * maxContext * headDim; }

std::int64_t NeuTtsGeometry::kvValuesPerOutput() const { return layerCount * kvValuesPerLayer(); }

std::int64_t NeuTtsGeometry::positionLimit() const { return maxContext - 1; }

}  // namespace coravox
