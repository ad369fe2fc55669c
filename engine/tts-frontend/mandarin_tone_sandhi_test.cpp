/*
 * Pins down the tone rules by running pinyin text through both sandhi entry points and comparing
 * the spelled result. Small helpers parse a line such as "ni3 hao3" into syllables, call one
 * `apply` overload, which rewrites tones in place, and join the list back into text. The tests
 * then go from the plain rules, with and without source characters, to the variant driven by words
 * and tags, and end with ranges and tag counts that do not fit the list.
 */
#include "engine/tts-frontend/mandarin_tone_sandhi.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tts-frontend/mandarin_pinyin.h"

namespace coravox {
namespace {

using SandhiTestSyllable = MandarinPinyinNormalizer::Syllable;
using SandhiWord = MandarinToneSandhiPOS::WordRange;

// "bu4 shi4" -> syllables; the tone is the trailing digit.
std::vector<SandhiTestSyllable> sandhiSyllablesOf(std::string_view text) {
    std::vector<SandhiTestSyllable> syllables;
    std::istringstream in{std::string(text)};
    std::string token;
    while (in >> token) {
        // The stream never yields an empty token, so `back()` has a character to read. The split
        // is by byte and takes no account of letters: "yī1" gives the base "yī" and tone 1.
        syllables.push_back(SandhiTestSyllable{token.substr(0, token.size() - 1), token.back() - '0', false, false});
    }
    return syllables;
}

// Inverse of the parser for base and tone. The two flags are not spelled, so a test that cares
// about them has to compare the syllables themselves.
std::string sandhiSpelled(const std::vector<SandhiTestSyllable>& syllables) {
    std::string out;
    for (const auto& syllable : syllables) {
        // The space goes in front of every syllable but the first, so an empty list spells as ""
        // and matches the empty row.
        if (!out.empty()) out += ' ';
        out += syllable.base + std::to_string(syllable.tone);
    }
    return out;
}

std::string plainSandhi(std::string_view text) {
    auto syllables = sandhiSyllablesOf(text);
    MandarinToneSandhi::apply(syllables);
    return sandhiSpelled(syllables);
}

std::string posSandhi(std::string_view text, const std::vector<SandhiWord>& words,
                      const std::vector<std::string>& tags) {
    auto syllables = sandhiSyllablesOf(text);
    MandarinToneSandhiPOS::apply(syllables, words, tags);
    return sandhiSpelled(syllables);
}

// Syllables with the characters they were read from; "|" after a character ends a phrase.
std::string sourcedSandhi(std::string_view text, std::u32string_view characters) {
    auto syllables = sandhiSyllablesOf(text);
    std::vector<MandarinToneSandhi::Source> sources;
    for (const char32_t c : characters) {
        if (c == U'|') {
            // A bar marks the source pushed just before it, so a row must not start with one.
            // "统一|思" yields three sources, with the flag set on 一.
            sources.back().endsPhrase = true;
        } else {
            // A question mark stands for a reading without its character and becomes 0, the
            // unknown value of `Source`.
            sources.push_back({c == U'?' ? char32_t{0} : c, false});
        }
    }
    MandarinToneSandhi::apply(syllables, sources);
    return sandhiSpelled(syllables);
}

// The same pinyin can give two results here: "bu4 zhou4" stays for 步骤, while "bu4 shi4" changes
// for 不是. In 一九九八 the numeral keeps tone 1, yet the two jiu3 still form a third-tone run and
// become jiu2 jiu3.
TEST(MandarinToneSandhiTest, WithCharactersOnlyYiAndBuChange) {
    const struct {
        std::string_view in;
        std::u32string_view characters;
        std::string_view out;
    } rows[] = {
        {"bu4 shi4", U"不是", "bu2 shi4"},
        {"bu4 zhou4", U"步骤", "bu4 zhou4"},
        {"yi1 sheng1", U"医生", "yi1 sheng1"},
        {"yi1 ge4", U"一个", "yi2 ge4"},
        {"yi1 tian1", U"一天", "yi4 tian1"},
        {"di4 yi1 ge4", U"第一个", "di4 yi1 ge4"},
        {"er4 shi2 yi1 ge4", U"二十一个", "er4 shi2 yi1 ge4"},
        {"yi1 jiu3 jiu3 ba1", U"一九九八", "yi1 jiu2 jiu3 ba1"},
        {"yi1 yue4", U"一月", "yi1 yue4"},
        {"tong3 yi1 si1", U"统一|思", "tong3 yi1 si1"},
        // A reading without its character (a user entry) is kept as written.
        {"bu4 shi4", U"?是", "bu4 shi4"},
        // Missing sources count as unknown; the third-tone rule needs none.
        {"yi1 ge4", U"", "yi1 ge4"},
        {"ni3 hao3", U"", "ni2 hao3"},
    };
    for (const auto& row : rows) EXPECT_EQ(sourcedSandhi(row.in, row.characters), row.out) << row.in;
}

// Without characters the base alone decides, so any "bu" or "yi" is a candidate. In "yi1 bu4 shi4"
// yi must see the old tone 4 and become yi2; had bu been rewritten to tone 2 first, yi would have
// come out as yi4.
TEST(MandarinToneSandhiTest, RewritesBuYiAndThirdToneRuns) {
    const struct {
        std::string_view in;
        std::string_view out;
    } rows[] = {
        {"bu4 shi4", "bu2 shi4"},
        {"bu4 hao3", "bu4 hao3"},
        {"bu4 shi5", "bu4 shi5"},
        {"bu2 shi4", "bu2 shi4"},
        {"yi1 ge4", "yi2 ge4"},
        {"yi1 tian1", "yi4 tian1"},
        {"yi1 nian2", "yi4 nian2"},
        {"yi1 qi3", "yi4 qi3"},
        {"yi1 ge5", "yi1 ge5"},
        {"yi2 ge4", "yi2 ge4"},
        {"ni3 hao3", "ni2 hao3"},
        {"zhan3 lan3 guan3", "zhan2 lan2 guan3"},
        {"wo3 ye3 hen3 hao3", "wo2 ye2 hen2 hao3"},
        {"ni3 hao3 ma5 wo3 hen3 hao3", "ni2 hao3 ma5 wo2 hen2 hao3"},
        {"hao3", "hao3"},
        {"yi1", "yi1"},
        {"shuo1 yi1", "shuo1 yi1"},
        {"", ""},
        // Each rule reads the following tone as it was before the pass.
        {"yi1 bu4 shi4", "yi2 bu2 shi4"},
        {"yi1 yi1 ge4", "yi4 yi2 ge4"},
        {"bu4 bu4 shi4", "bu2 bu2 shi4"},
        // The literals are lower-case pinyin.
        {"Bu4 shi4", "Bu4 shi4"},
        {"yī1 ge4", "yī1 ge4"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(plainSandhi(row.in), row.out) << row.in;
    }
}

// Compares whole syllables because the spelled form would hide a lost flag. Yi turns to tone 4
// before dian3, and the run 3 3 3 becomes 2 2 3, with each flag still on its own syllable.
TEST(MandarinToneSandhiTest, LeavesBasesFlagsAndOrderAlone) {
    std::vector<SandhiTestSyllable> syllables{
        {"yi", 1, false, false}, {"dian", 3, true, false}, {"er", 3, false, true}, {"xiao", 3, false, false}};
    MandarinToneSandhi::apply(syllables);
    const std::vector<SandhiTestSyllable> expected{
        {"yi", 4, false, false}, {"dian", 2, true, false}, {"er", 2, false, true}, {"xiao", 3, false, false}};
    EXPECT_EQ(syllables, expected);
}

TEST(MandarinToneSandhiPOSTest, KeepsTheQuestionFormAndTheNumeralYi) {
    // Ranges are half-open, so {1, 2} is the single syllable at position 1.
    const std::vector<SandhiWord> perSyllable3{{0, 1}, {1, 2}, {2, 3}};
    const std::vector<std::string> tags3{"v", "d", "v"};
    // The same bu4 before a fourth tone gives two results: it stays between two equal syllables,
    // and becomes bu2 when the neighbours differ, as in shi4 and dui4.
    EXPECT_EQ(posSandhi("shi4 bu4 shi4", perSyllable3, tags3), "shi4 bu4 shi4");
    EXPECT_EQ(posSandhi("shi4 bu4 dui4", perSyllable3, tags3), "shi4 bu2 dui4");
    EXPECT_EQ(posSandhi("bu4 shi4", {{0, 1}, {1, 2}}, {"d", "v"}), "bu2 shi4");

    // All rows use the input "yi1 ge4", so words and tags alone decide the result. The tag "m"
    // keeps tone 1 for a word holding just yi; the two-syllable word tagged "m" still gives yi2.
    const struct {
        std::vector<SandhiWord> words;
        std::vector<std::string> tags;
        std::string_view out;
    } yiRows[] = {
        {{{0, 1}, {1, 2}}, {"m", "q"}, "yi1 ge4"},
        {{{0, 1}, {1, 2}}, {"n", "q"}, "yi2 ge4"},
        {{{0, 2}}, {"m"}, "yi2 ge4"},
        // Where ranges overlap the later word owns the position.
        {{{0, 2}, {0, 1}}, {"n", "m"}, "yi1 ge4"},
        {{{0, 1}, {0, 2}}, {"m", "n"}, "yi2 ge4"},
        // Yi in no word, or in a word without a tag, follows the general rule.
        {{{1, 2}}, {"q"}, "yi2 ge4"},
        {{{0, 1}, {1, 2}}, {}, "yi2 ge4"},
    };
    for (const auto& row : yiRows) {
        EXPECT_EQ(posSandhi("yi1 ge4", row.words, row.tags), row.out) << row.out;
    }
    EXPECT_EQ(posSandhi("yi1 tian1", {{0, 1}, {1, 2}}, {"n", "q"}), "yi4 tian1");
}

// The order of the two steps shows in the split {0, 1}, {1, 3}: inside the second word lan3
// becomes lan2, so zhan3 no longer meets a third tone at the boundary and stays.
TEST(MandarinToneSandhiPOSTest, ThirdTonesInsideWordsThenAcrossBoundaries) {
    const struct {
        std::string_view in;
        std::vector<SandhiWord> words;
        std::string_view out;
    } rows[] = {
        {"ni3 hao3", {{0, 2}}, "ni2 hao3"},
        {"ni3 hao3", {{0, 1}, {1, 2}}, "ni2 hao3"},
        {"zhan3 lan3 guan3", {{0, 1}, {1, 3}}, "zhan3 lan2 guan3"},
        {"zhan3 lan3 guan3", {{0, 3}}, "zhan2 lan2 guan3"},
        {"zhan3 lan3 guan3", {{0, 1}, {1, 2}, {2, 3}}, "zhan2 lan2 guan3"},
        {"zhan3 lan3 guan3", {{0, 2}, {2, 3}}, "zhan2 lan2 guan3"},
        {"hao3 ma5 hao3", {{0, 1}, {1, 2}, {2, 3}}, "hao3 ma5 hao3"},
        // Syllables outside every word take part in neither step.
        {"ni3 hao3 hao3", {{0, 1}}, "ni3 hao3 hao3"},
        // An empty word passes no tone on.
        {"ni3 hao3", {{0, 1}, {1, 1}, {1, 2}}, "ni3 hao3"},
    };
    for (const auto& row : rows) {
        // One neutral tag per word keeps the counts equal, so the word ranges are the one thing
        // that varies.
        const std::vector<std::string> tags(row.words.size(), "x");
        EXPECT_EQ(posSandhi(row.in, row.words, tags), row.out) << row.in;
    }
    // Contrast with the row split as {0, 1}, {1, 3}: with no word boundaries the whole run
    // changes, zhan included.
    EXPECT_EQ(plainSandhi("zhan3 lan3 guan3"), "zhan2 lan2 guan3");
}

TEST(MandarinToneSandhiPOSTest, MisuseStaysInsideTheLists) {
    // The extreme bounds catch arithmetic done before clipping: the width of {small, big} does not
    // fit in 64 signed bits.
    constexpr auto big = std::numeric_limits<std::int64_t>::max();
    constexpr auto small = std::numeric_limits<std::int64_t>::min();
    const struct {
        std::string_view in;
        std::vector<SandhiWord> words;
        std::vector<std::string> tags;
        std::string_view out;
    } rows[] = {
        // Ranges reaching past the list are clipped to it.
        {"ni3 hao3", {{0, 5}}, {"x"}, "ni2 hao3"},
        {"ni3 hao3", {{-3, 1}, {1, big}}, {"x", "x"}, "ni2 hao3"},
        {"ni3 hao3", {{small, big}}, {"x"}, "ni2 hao3"},
        {"ni3 hao3", {{5, 9}, {big - 1, big}}, {"x", "x"}, "ni3 hao3"},
        {"ni3 hao3", {{2, 0}}, {"x"}, "ni3 hao3"},
        // No words: the general bu and yi rules, no third-tone rule.
        {"yi1 ge4 hao3 hao3", {}, {}, "yi2 ge4 hao3 hao3"},
        // More tags than words.
        {"yi1 ge4", {{0, 1}}, {"m", "q", "x"}, "yi1 ge4"},
        {"hao3", {{0, 9}}, {}, "hao3"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(posSandhi(row.in, row.words, row.tags), row.out) << row.in;
    }
}

}  // namespace
}  // namespace coravox
