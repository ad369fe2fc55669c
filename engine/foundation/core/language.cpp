/*
 * Keeps token choice within the script of the expected language. script() maps a language to a
 * script, the contains functions look for characters outside that script's ranges, and
 * bestTokenMatchingScript() uses them to pick the highest-scoring candidate that fits and give it
 * a probability.
 */
#include "engine/foundation/core/language.h"

#include <cmath>
#include <limits>

#include "engine/foundation/core/asr_constants.h"
#include "platform/text/text.h"

namespace coravox {

namespace {

bool isAsciiLetter(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); }
bool inRange(char32_t c, char32_t low, char32_t high) { return c >= low && c <= high; }

bool allowedLatin(char32_t c) {
    return inRange(c, 0x20, 0x7F) || inRange(c, 0xA0, 0x24F) || inRange(c, 0x300, 0x36F) || inRange(c, 0x1E00, 0x1EFF);
}
// Digits, spaces and punctuation from ASCII are shared by the scripts, but ASCII letters count as
// foreign here and in the Greek test.
bool allowedCyrillic(char32_t c) { return inRange(c, 0x400, 0x4FF) || (inRange(c, 0x20, 0x7F) && !isAsciiLetter(c)); }
bool allowedGreek(char32_t c) {
    return inRange(c, 0x300, 0x3FF) || inRange(c, 0x1F00, 0x1FFF) || (inRange(c, 0x20, 0x7F) && !isAsciiLetter(c));
}

// Stops at the first character that is not allowed; empty text gives false.
template <class Allowed>
bool containsOutside(std::string_view text, Allowed allowed) {
    for (char32_t c : platform::text::scalars(text)) {
        if (!allowed(c)) return true;
    }
    return false;
}

}  // namespace

Script script(Language language) {
    switch (language) {
    case Language::russian:
    case Language::ukrainian:
    case Language::belarusian:
    case Language::bulgarian:
    case Language::serbian: return Script::cyrillic;
    case Language::greek: return Script::greek;
    // A new language in another script needs its own case, or it is treated as Latin.
    default: return Script::latin;
    }
}

bool containsNonLatinCharacters(std::string_view text) { return containsOutside(text, allowedLatin); }
bool containsNonCyrillicCharacters(std::string_view text) { return containsOutside(text, allowedCyrillic); }
bool containsNonGreekCharacters(std::string_view text) { return containsOutside(text, allowedGreek); }

bool containsCharactersOutside(Script script, std::string_view text) {
    switch (script) {
    case Script::latin: return containsNonLatinCharacters(text);
    case Script::cyrillic: return containsNonCyrillicCharacters(text);
    case Script::greek: return containsNonGreekCharacters(text);
    }
    // Reached only for a value that is no enumerator; the text then counts as not matching.
    return true;
}

std::optional<std::pair<std::int64_t, float>> bestTokenMatchingScript(
    std::span<const std::int64_t> topKIds, std::span<const float> topKLogits,
    const std::unordered_map<std::int64_t, std::string>& vocabulary, Script script) {
    const std::size_t n = std::min(topKIds.size(), topKLogits.size());
    if (n == 0) return std::nullopt;

    std::optional<std::size_t> best;
    float bestLogit = -std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < n; ++i) {
        if (vocabulary.empty()) continue;
        auto it = vocabulary.find(topKIds[i]);
        if (it == vocabulary.end()) continue;
        // Word-boundary marks are removed so that they are not judged as characters. A token with
        // nothing left is accepted for any script.
        const std::string stripped = ASRConstants::replacingWordBoundaries(it->second, "");
        if (!stripped.empty() && containsCharactersOutside(script, stripped)) continue;
        // On equal logits the earlier candidate stays.
        if (!best || topKLogits[i] > bestLogit) {
            best = i;
            bestLogit = topKLogits[i];
        }
    }
    if (!best) return std::nullopt;

    // The largest as a running "greater than" comparison: a NaN in first place stays.
    float largest = topKLogits[0];
    for (std::size_t i = 1; i < n; ++i) {
        if (largest < topKLogits[i]) largest = topKLogits[i];
    }
    float probability = 0;
    if (std::isfinite(largest)) {
        float sum = 0;
        // The sum covers all candidates, including those in the wrong script. Subtracting the
        // largest keeps each exponent at or below zero, so exp cannot overflow. With logits 2 and
        // 1 and only the second matching, the result is 0.368 / 1.368, about 0.27.
        for (std::size_t i = 0; i < n; ++i) sum += std::exp(topKLogits[i] - largest);
        if (sum > 0) {
            probability = std::exp(bestLogit - largest) / sum;
            if (std::isnan(probability)) probability = 0;
            probability = std::min(1.0f, std::max(0.0f, probability));
        }
    }
    return std::pair{topKIds[*best], probability};
}

}  // namespace coravox
