#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace coravox {

// Rewrites raw English text into words the LuxTTS phonemizer can look up: typographic and
// full-width punctuation folded to ASCII, a fixed list of abbreviations expanded, numbers,
// money, fractions, decimals, percentages, ordinals and years spelled out. Stateless; the
// tables and compiled patterns are built once, on first use, and shared by every thread.
// Texts are UTF-8; positions inside are counted in UTF-16 units. Nothing here fails.
class LuxTtsEnglishNormalizer {
public:
    LuxTtsEnglishNormalizer() = delete;

    // Punctuation, then abbreviations, then numbers.
    static std::string normalize(std::string_view text);
    static std::string normalizePunctuation(std::string_view text);
    static std::string expandAbbreviations(std::string_view text);
    static std::string normalizeNumbers(std::string_view text);

    // The pieces the number steps are built from.
    static std::string expandDollars(std::string_view amount);
    static std::string expandFraction(std::int64_t numerator, std::int64_t denominator);
    // The same for the digit runs of a written fraction; a part past 64 bits is read digit by digit.
    static std::string expandFraction(std::string_view numerator, std::string_view denominator);
    static std::string expandOrdinal(std::string_view token);
    static std::string expandNumber(std::int64_t value);
    static std::string numberToWords(std::int64_t value);
    static std::string ordinalWords(std::string_view cardinalWords);
};

}  // namespace coravox
