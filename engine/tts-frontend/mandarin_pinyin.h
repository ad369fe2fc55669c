#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace coravox {

// Pinyin syllables as the Mandarin front end passes them around, and the two readers that make
// them: tone-digit tokens from lexicon entries ("zhong1") and tone-marked dictionary readings
// ("zhōng"). Stateless apart from the tone-mark table, which is built once and then only read.
struct MandarinPinyinNormalizer {
    struct Syllable {
        // Toneless pinyin; ü is written "v".
        std::string base;
        // 1 to 4, 5 for the neutral tone.
        std::int64_t tone = 5;
        // An erhua suffix has been folded into this syllable.
        bool erhua = false;
        // This syllable is a 儿 that may be folded into the syllable before it.
        bool isErhuaSuffix = false;

        // Bases compare as Unicode text: canonically equivalent spellings are equal.
        friend bool operator==(const Syllable& a, const Syllable& b);
    };

    struct ToneMark {
        std::string replacement;
        // 0: the letter sets no tone (plain ü).
        std::int64_t tone = 0;
    };

    // Keyed by the NFC form of one lower-case letter; 29 entries.
    static const std::unordered_map<std::string, ToneMark>& toneMarkTable();

    // A token whose last character is the tone digit 1-5 and whose other characters, lower-cased,
    // are a-z or ü (written "v"); anything else gives none.
    static std::optional<Syllable> parseDigitForm(std::string_view text);

    // Tone-marked pinyin: each marked letter is replaced by its plain letter and sets the tone
    // (the last one wins); other characters are copied as they are; tone 5 when nothing is marked.
    // Never fails, neither lower-cases nor validates.
    static Syllable normalize(std::string_view text);
};

}  // namespace coravox
