#include "engine/tts-frontend/mandarin_tone_sandhi.h"

#include <algorithm>
#include <string_view>

namespace coravox {

namespace {

using SandhiSyllable = MandarinPinyinNormalizer::Syllable;

// Bases go through the syllable's own equality, which compares them as Unicode text.
bool sandhiBasesEqual(const SandhiSyllable& a, const SandhiSyllable& b) {
    return SandhiSyllable{a.base, 0, false, false} == SandhiSyllable{b.base, 0, false, false};
}

// Every syllable but the last of each run of two or more third tones in [begin, end) gets tone 2.
void lowerThirdToneRuns(std::vector<SandhiSyllable>& syllables, std::size_t begin, std::size_t end) {
    std::size_t i = begin;
    while (i < end) {
        if (syllables[i].tone != 3) {
            ++i;
            continue;
        }
        std::size_t runEnd = i;
        while (runEnd < end && syllables[runEnd].tone == 3) ++runEnd;
        for (std::size_t k = i; k + 1 < runEnd; ++k) syllables[k].tone = 2;
        i = runEnd;
    }
}

// Tone of yi before a syllable of tone `next`; unchanged for the neutral tone and anything else.
void applyGeneralYiRule(SandhiSyllable& yi, std::int64_t next) {
    if (next == 1 || next == 2 || next == 3) {
        yi.tone = 4;
    } else if (next == 4) {
        yi.tone = 2;
    }
}

struct ClippedWord {
    std::size_t lower = 0;
    std::size_t upper = 0;
    bool empty() const { return upper <= lower; }
};

ClippedWord clipWordToSyllables(const MandarinToneSandhiPOS::WordRange& word, std::size_t count) {
    const auto clip = [count](std::int64_t bound) -> std::size_t {
        if (bound <= 0) return 0;
        return std::min(static_cast<std::size_t>(bound), count);
    };
    ClippedWord clipped{clip(word.lowerBound), clip(word.upperBound)};
    if (clipped.upper < clipped.lower) clipped.upper = clipped.lower;
    return clipped;
}

bool sandhiIsDigitCharacter(char32_t c) {
    return std::u32string_view(U"零〇一二三四五六七八九").find(c) != std::u32string_view::npos;
}

bool sandhiIsNumeralCharacter(char32_t c) {
    return sandhiIsDigitCharacter(c) || std::u32string_view(U"十百千万亿两").find(c) != std::u32string_view::npos;
}

// Whether the 一 at `at` is a digit after a decimal point or the 点 of a clock (三点一, 一点一):
// it is, unless it begins a word with the character after it (三点一起走, 快一点一起, 一点一点).
bool sandhiIsDigitAfterPoint(const std::vector<MandarinToneSandhi::Source>& sources, std::size_t at) {
    if (at + 1 < sources.size() &&
        std::u32string_view(U"点起定下样直共切些般边同旦致路生会").find(sources[at + 1].character) !=
            std::u32string_view::npos) {
        return false;
    }
    return at >= 2 && sources[at - 1].character == U'点' && sandhiIsNumeralCharacter(sources[at - 2].character);
}

// Whether the 一点 at `at` says a time or a number: a numeral or 钟, 整 or 半 follows 点, or a
// time of day stands before 一 (下午, 晚上, 凌晨, 中午).
bool sandhiIsOClockOrDecimal(const std::vector<MandarinToneSandhi::Source>& sources, std::size_t at) {
    if (at + 2 < sources.size()) {
        const char32_t next = sources[at + 2].character;
        if (next == U'一') {
            if (sandhiIsDigitAfterPoint(sources, at + 2)) return true;
        } else if (sandhiIsNumeralCharacter(next) || next == U'钟' || next == U'整' || next == U'半') {
            return true;
        }
    }
    if (at == 0) return false;
    const char32_t before = sources[at - 1].character;
    return std::u32string_view(U"午晨夜").find(before) != std::u32string_view::npos ||
           (before == U'上' && at > 1 && std::u32string_view(U"晚早").find(sources[at - 2].character) != std::u32string_view::npos);
}

// Whether the 一 at `at` is read as the numeral one, which keeps its first tone.
bool sandhiYiKeepsItsTone(const std::vector<MandarinToneSandhi::Source>& sources, std::size_t at) {
    if (sources[at].endsPhrase) return true;
    if (at > 0) {
        const char32_t before = sources[at - 1].character;
        if (before == U'第' || sandhiIsNumeralCharacter(before)) return true;
        if (sandhiIsDigitAfterPoint(sources, at)) return true;
    }
    if (at + 1 < sources.size()) {
        const char32_t after = sources[at + 1].character;
        if (after == U'月' || after == U'号' || sandhiIsDigitCharacter(after)) return true;
        // The first of a month (五月一日); a lone 一日 is "one day" and changes.
        if (after == U'日' && at > 0 && sources[at - 1].character == U'月') return true;
        // One o'clock and one point something (下午一点, 一点半, 一点五, 百分之一点二); 一点 alone
        // or before other words is "a little" (好一点, 一点儿) and changes.
        if (after == U'点' && sandhiIsOClockOrDecimal(sources, at)) return true;
    }
    return false;
}

}  // namespace

void MandarinToneSandhi::apply(std::vector<MandarinPinyinNormalizer::Syllable>& syllables,
                               const std::vector<Source>& given) {
    if (syllables.size() < 2) return;
    std::vector<Source> sources(given.begin(), given.begin() + static_cast<std::ptrdiff_t>(
                                                                   std::min(given.size(), syllables.size())));
    sources.resize(syllables.size());

    for (std::size_t i = 1; i < syllables.size(); ++i) {
        auto& previous = syllables[i - 1];
        const char32_t character = sources[i - 1].character;
        const std::int64_t next = syllables[i].tone;
        if (character == U'不' && previous.base == "bu" && previous.tone == 4 && next == 4) {
            previous.tone = 2;
        } else if (character == U'一' && previous.base == "yi" && previous.tone == 1 &&
                   !sandhiYiKeepsItsTone(sources, i - 1)) {
            applyGeneralYiRule(previous, next);
        }
    }

    lowerThirdToneRuns(syllables, 0, syllables.size());
}

void MandarinToneSandhi::apply(std::vector<MandarinPinyinNormalizer::Syllable>& syllables) {
    if (syllables.size() < 2) return;

    for (std::size_t i = 1; i < syllables.size(); ++i) {
        auto& previous = syllables[i - 1];
        const std::int64_t next = syllables[i].tone;
        if (previous.base == "bu" && previous.tone == 4 && next == 4) {
            previous.tone = 2;
        } else if (previous.base == "yi" && previous.tone == 1) {
            applyGeneralYiRule(previous, next);
        }
    }

    lowerThirdToneRuns(syllables, 0, syllables.size());
}

void MandarinToneSandhiPOS::apply(std::vector<MandarinPinyinNormalizer::Syllable>& syllables,
                                  const std::vector<WordRange>& words,
                                  const std::vector<std::string>& tags) {
    if (syllables.size() < 2) return;

    std::vector<std::int64_t> wordOfPosition(syllables.size(), -1);
    for (std::size_t w = 0; w < words.size(); ++w) {
        const ClippedWord clipped = clipWordToSyllables(words[w], syllables.size());
        for (std::size_t p = clipped.lower; p < clipped.upper; ++p) {
            wordOfPosition[p] = static_cast<std::int64_t>(w);
        }
    }

    applyYiBuRules(syllables, words, tags, wordOfPosition);
    applyThirdToneRules(syllables, words);

    for (std::size_t w = 1; w < words.size(); ++w) {
        const ClippedWord before = clipWordToSyllables(words[w - 1], syllables.size());
        const ClippedWord after = clipWordToSyllables(words[w], syllables.size());
        if (before.empty() || after.empty()) continue;
        auto& last = syllables[before.upper - 1];
        if (last.tone == 3 && syllables[after.lower].tone == 3) last.tone = 2;
    }
}

void MandarinToneSandhiPOS::applyYiBuRules(std::vector<MandarinPinyinNormalizer::Syllable>& syllables,
                                           const std::vector<WordRange>& words,
                                           const std::vector<std::string>& tags,
                                           const std::vector<std::int64_t>& wordOfPosition) {
    for (std::size_t i = 0; i + 1 < syllables.size(); ++i) {
        auto& previous = syllables[i];
        const auto& current = syllables[i + 1];
        if (previous.base == "bu" && previous.tone == 4 && current.tone == 4) {
            const bool questionForm = i > 0 && sandhiBasesEqual(syllables[i - 1], current);
            if (!questionForm) previous.tone = 2;
        } else if (previous.base == "yi" && previous.tone == 1) {
            const std::int64_t w = wordOfPosition[i];
            bool numeral = false;
            if (w >= 0 && static_cast<std::size_t>(w) < words.size() &&
                static_cast<std::size_t>(w) < tags.size()) {
                const ClippedWord word = clipWordToSyllables(words[w], syllables.size());
                numeral = word.upper - word.lower == 1 && tags[w] == "m";
            }
            if (!numeral) applyGeneralYiRule(previous, current.tone);
        }
    }
}

void MandarinToneSandhiPOS::applyThirdToneRules(std::vector<MandarinPinyinNormalizer::Syllable>& syllables,
                                                const std::vector<WordRange>& words) {
    for (const auto& word : words) {
        const ClippedWord clipped = clipWordToSyllables(word, syllables.size());
        lowerThirdToneRuns(syllables, clipped.lower, clipped.upper);
    }
}

}  // namespace coravox
