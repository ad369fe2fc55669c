/*
 * Text and sample-count helpers around the transducer's constants; the punctuation lookup strips a
 * token's leading marker and tests the rest against the shared set of marks.
 */
#include "engine/foundation/core/asr_constants.h"

#include <cmath>

namespace coravox::ASRConstants {

// Goes byte by byte, so other multi-byte characters pass through intact; with a space as
// replacement, "▁hi▁you" becomes " hi you".
std::string replacingWordBoundaries(std::string_view text, std::string_view replacement) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text.substr(i).starts_with(sentencePieceWordBoundary)) {
            result += replacement;
            i += sentencePieceWordBoundary.size();
        } else {
            result += text[i++];
        }
    }
    return result;
}

const std::set<std::string, std::less<>>& sentenceFinalPunctuation() {
    // The transparent std::less<> lets a string_view be looked up without building a string.
    static const std::set<std::string, std::less<>> marks{".", "?", "!", "\u3002", "\uFF1F", "\uFF01"};
    return marks;
}

// 1280 samples give 1 frame, 1281 give 2 and 0 gives 0.
std::int64_t calculateEncoderFrames(std::int64_t samples) {
    return static_cast<std::int64_t>(std::ceil(static_cast<double>(samples) / static_cast<double>(samplesPerEncoderFrame)));
}

// 16000 gives 4800; 11025 gives 3307, from 3307.5.
std::int64_t minimumRequiredSamples(std::int64_t forSampleRate) {
    return static_cast<std::int64_t>(static_cast<double>(forSampleRate) * minimumAudioDurationSeconds);
}

std::set<std::int64_t> punctuationTokenIds(const std::unordered_map<std::int64_t, std::string>& vocabulary) {
    std::set<std::int64_t> ids;
    for (const auto& [id, token] : vocabulary) {
        std::string_view text = token;
        if (text.starts_with(sentencePieceWordBoundary)) {
            text.remove_prefix(sentencePieceWordBoundary.size());
        } else if (text.starts_with(' ')) {
            // Only one prefix is removed, so "▁." counts but "▁▁." does not.
            text.remove_prefix(1);
        }
        if (sentenceFinalPunctuation().contains(text)) ids.insert(id);
    }
    return ids;
}

}  // namespace coravox::ASRConstants
