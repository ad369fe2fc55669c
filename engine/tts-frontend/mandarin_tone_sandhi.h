#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/tts-frontend/mandarin_pinyin.h"

namespace coravox {

// Tone sandhi over one syllable group: 不 and 一 before the tones that change them, then runs of
// third tones. Only `tone` fields change; the list keeps its length and order.
struct MandarinToneSandhi {
    static void apply(std::vector<MandarinPinyinNormalizer::Syllable>& syllables);

    // Where a syllable was read from: its character (0 when the reading came without one, as a
    // user entry's does) and whether it is the last character of a phrase-dictionary word.
    struct Source {
        char32_t character = 0;
        bool endsPhrase = false;
    };
    // The same over syllables whose characters are known, one source per syllable (missing
    // sources count as unknown). The bu and yi rules act only on syllables read from 不 and 一,
    // and 一 keeps its first tone where it is a numeral read as such: after 第 or another
    // numeral (十一), before a digit (一九九八), before 月 (一月) or 号 (一号), as the day after a
    // month (五月一日) and at the end of a phrase (统一). The third-tone rule is the same.
    static void apply(std::vector<MandarinPinyinNormalizer::Syllable>& syllables,
                      const std::vector<Source>& sources);
};

// The same rules with a word segmentation and one part-of-speech tag per word: keeps the A-bu-A
// question form (是不是) and the numeral yi (tag "m") as they are, and applies the third-tone rule
// inside words and then across word boundaries.
struct MandarinToneSandhiPOS {
    // Half-open range of syllable positions.
    struct WordRange {
        std::int64_t lowerBound = 0;
        std::int64_t upperBound = 0;
    };

    // The caller passes as many tags as words, a non-empty word list for two or more syllables,
    // and ranges inside the syllable list. A word reaching outside the list is clipped to it, and
    // with unequal counts words without a tag take the general rules; nothing is read or written
    // outside the lists.
    static void apply(std::vector<MandarinPinyinNormalizer::Syllable>& syllables,
                      const std::vector<WordRange>& words,
                      const std::vector<std::string>& tags);

private:
    static void applyYiBuRules(std::vector<MandarinPinyinNormalizer::Syllable>& syllables,
                               const std::vector<WordRange>& words,
                               const std::vector<std::string>& tags,
                               const std::vector<std::int64_t>& wordOfPosition);
    static void applyThirdToneRules(std::vector<MandarinPinyinNormalizer::Syllable>& syllables,
                                    const std::vector<WordRange>& words);
};

}  // namespace coravox
