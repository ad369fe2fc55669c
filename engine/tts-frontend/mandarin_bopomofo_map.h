#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace coravox {

// Writes one Mandarin syllable in the symbols of the Kokoro Mandarin phoneme vocabulary
// ("v1.1-zh"): the initial as a bopomofo letter, the final as one symbol (a bopomofo letter or a
// Han character standing for the whole final), ㄦ when rhotacised, then the tone digit. The tables
// are built once, on first use, and never change.
struct MandarinBopomofoMap {
    // One row of a table: pinyin spelling and the symbol (UTF-8) written for it.
    struct SymbolRow {
        std::string pinyin;
        std::string symbol;

        bool operator==(const SymbolRow&) const = default;
    };

    // Toneless pinyin (lower-case letters, v for ü), a tone and the erhua flag in; the symbol
    // string out, or none when the syllable cannot be written. A tone outside 1...5 adds no digit.
    static std::optional<std::string> encode(std::string_view syllable, std::int64_t tone, bool erhua);

    // The punctuation characters (each one UTF-8 character) that the Mandarin front end lets
    // through into the phoneme string.
    static const std::set<std::string, std::less<>>& allowedPunctuation();
    static bool isAllowedPunctuation(std::string_view character);

    // The 21 initials in the order they are tried as prefixes (two-letter initials first).
    static const std::vector<SymbolRow>& initialSymbols();
    // The 38 finals; "ii" and "iii" are the apical vowels after z/c/s and zh/ch/sh/r.
    static const std::vector<SymbolRow>& finalSymbols();
    // Whole syllables spelt with y- or w- and the finals they stand for.
    static const std::vector<SymbolRow>& wholeSyllableRewrites();
};

}  // namespace coravox
