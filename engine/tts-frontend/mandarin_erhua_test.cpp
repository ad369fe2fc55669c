/*
 * Checks both halves of the erhua code: the suffix decision, by example rows and by the listed
 * words, and the folding of marked syllables with the positions it reports. Words are written as
 * plain text and split into graphemes before the call. Syllables for merge are written by hand
 * with their marks set, so those tests do not depend on the word lists.
 */
#include "engine/tts-frontend/mandarin_erhua.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/text.h"

namespace coravox {
namespace {

using Syllable = MandarinPinyinNormalizer::Syllable;

std::vector<std::string> erhuaChars(std::string_view text) { return platform::text::graphemes(text); }

// The temporary vectors live until the call returns, which is as long as the spans over them are
// needed.
bool erhuaIsSuffix(std::string_view word, std::string_view preceding = "") {
    return MandarinErhua::isSuffix(erhuaChars(word), erhuaChars(preceding));
}

// These two arrays repeat the lists that mandarin_erhua.cpp keeps to itself, so a word added or
// removed there needs the same change here.
const std::string_view kErhuaAlways[] = {"小院儿", "胡同儿", "范儿", "老汉儿", "撒欢儿", "寻老礼儿", "妥妥儿", "媳妇儿"};

const std::string_view kErhuaNever[] = {
    "虐儿", "为儿", "护儿", "瞒儿", "救儿", "替儿", "有儿", "一儿", "我儿", "俺儿", "妻儿",
    "拐儿", "聋儿", "乞儿", "患儿", "幼儿", "孤儿", "婴儿", "婴幼儿", "连体儿", "脑瘫儿", "流浪儿",
    "体弱儿", "混血儿", "蜜雪儿", "舫儿", "祖儿", "美儿", "应采儿", "可儿", "侄儿", "孙儿", "侄孙儿",
    "女儿", "男儿", "红孩儿", "花儿", "虫儿", "马儿", "鸟儿", "猪儿", "猫儿", "狗儿", "少儿",
};

TEST(MandarinErhuaTest, WordsAndTheCharactersBeforeALoneEr) {
    // Some rows pair up to pin a limit: 红孩 before 儿 is refused because 红孩儿 is listed, while 孩
    // alone passes because 孩儿 is not. 女人 passes because the listed ending 女儿 needs 女 directly
    // before 儿.
    const struct {
        std::string_view word;
        std::string_view preceding;
        bool suffix;
    } rows[] = {
        {"花儿", "", false},     {"小院儿", "", true},    {"哪儿", "", true},      {"一点儿", "", true},
        {"一个女儿", "", false}, {"女儿", "一个", false}, {"儿", "", false},      {"儿", "婴幼", false},
        {"儿", "女", false},     {"儿", "一个女", false}, {"儿", "一点", true},   {"儿", "哪", true},
        {"儿", "红孩", false},   {"儿", "孩", true},      {"儿", "我们幼", false}, {"儿", "小院", true},
        // Only the last two characters before a lone 儿 count.
        {"儿", "婴幼儿的小院", true}, {"儿", "女人", true},
        // The preceding characters matter only for a lone 儿.
        {"点儿", "女", true},
        // 兒 is judged as 儿, in the word and in what comes before.
        {"花兒", "", false},     {"哪兒", "", true},      {"小院兒", "", true},    {"兒", "女", false},
        {"兒", "", false},       {"儿", "婴幼", false},   {"兒", "一点", true},
        // A word that does not end in 儿 is never a suffix.
        {"", "", false},         {"", "女", false},       {"花", "", false},      {"儿子", "", false},
        {"儿们", "女", false},   {"而", "", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(erhuaIsSuffix(row.word, row.preceding), row.suffix) << row.word << " after " << row.preceding;
    }
}

TEST(MandarinErhuaTest, EveryListedWordAndEnding) {
    for (const auto word : kErhuaAlways) {
        EXPECT_TRUE(erhuaIsSuffix(word)) << word;
        // As a lone 儿 the candidate holds at most two characters before it.
        auto characters = erhuaChars(word);
        characters.pop_back();
        // 寻老礼儿 leaves three characters and is skipped here, since isSuffix would keep just the
        // last two.
        if (characters.size() <= 2) {
            EXPECT_TRUE(MandarinErhua::isSuffix(erhuaChars("儿"), characters)) << word;
        }
    }
    for (const auto word : kErhuaNever) {
        EXPECT_FALSE(erhuaIsSuffix(word)) << word;
        // A listed word is also a listed ending of a longer word.
        EXPECT_FALSE(erhuaIsSuffix("大" + std::string(word))) << word;
        // Three extra characters make the word longer than any never entry, so the answer has to
        // come from the two- or three-character ending.
        EXPECT_FALSE(erhuaIsSuffix("我们的" + std::string(word))) << word;
        auto characters = erhuaChars(word);
        characters.pop_back();
        // Never entries have at most two characters before 儿, so the whole entry is rebuilt from
        // the preceding characters. Using 兒 checks the conversion on this path too.
        EXPECT_FALSE(MandarinErhua::isSuffix(erhuaChars("兒"), characters)) << word;
    }
    // The traditional form is in neither list; it is normalised before the lookup.
    EXPECT_FALSE(erhuaIsSuffix("婴幼兒"));
    EXPECT_TRUE(erhuaIsSuffix("媳妇兒"));
}

// ASSERT_EQ needs a void function and leaves just this helper, which keeps the loop from indexing
// past the end of a shorter list.
void expectErhuaSyllables(const std::vector<Syllable>& actual, const std::vector<Syllable>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].base, expected[i].base) << i;
        EXPECT_EQ(actual[i].tone, expected[i].tone) << i;
        EXPECT_EQ(actual[i].erhua, expected[i].erhua) << i;
        EXPECT_EQ(actual[i].isErhuaSuffix, expected[i].isErhuaSuffix) << i;
    }
}

TEST(MandarinErhuaTest, MergeFoldsMarkedSuffixesIntoThePreviousSyllable) {
    // The values are base, tone, erhua and isErhuaSuffix in that order, so {"dian", 3, true} is a
    // syllable that has absorbed a suffix.
    const Syllable marked{"er", 2, false, true};
    const Syllable plainEr{"er", 2, false, false};
    const struct {
        const char* name;
        std::vector<Syllable> in;
        std::vector<Syllable> out;
    } rows[] = {
        {"一点儿", {{"yi", 4}, {"dian", 3}, marked}, {{"yi", 4}, {"dian", 3, true}}},
        {"unmarked er stays", {{"nv", 3}, plainEr}, {{"nv", 3}, plainEr}},
        {"er before a marked er", {plainEr, marked}, {plainEr, marked}},
        {"marked er first", {marked, {"ma", 1}}, {marked, {"ma", 1}}},
        {"marked er alone", {marked}, {marked}},
        {"empty list", {}, {}},
        {"empty base absorbs nothing", {{"", 1}, marked}, {{"", 1}, marked}},
        {"two marked in a row", {{"hua", 1}, marked, marked}, {{"hua", 1, true}, marked}},
        {"two suffixes", {{"hua", 1}, marked, {"men", 5}, {"wan", 2}, marked},
         {{"hua", 1, true}, {"men", 5}, {"wan", 2, true}}},
        {"marked base other than er", {{"hua", 1}, {"r", 5, false, true}}, {{"hua", 1}, {"r", 5, false, true}}},
        {"already rhotacised keeps its tone", {{"na", 3, true}, {"er", 5, false, true}}, {{"na", 3, true}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // merge edits its argument in place and the table rows are const, so it works on a copy.
        auto syllables = row.in;
        MandarinErhua::merge(syllables);
        expectErhuaSyllables(syllables, row.out);
    }
}

TEST(MandarinErhuaTest, MergeAnswersThePositionsItRemoved) {
    const MandarinPinyinNormalizer::Syllable marked{"er", 5, false, true};
    std::vector<MandarinPinyinNormalizer::Syllable> syllables{{"hua", 1}, marked, {"men", 5}, {"wan", 2}, marked};
    // Position 4 is folded first and 1 after it, yet both count in the five-syllable input,
    // because erasing 4 does not shift 1.
    EXPECT_EQ(MandarinErhua::merge(syllables), (std::vector<std::size_t>{1, 4}));
    std::vector<MandarinPinyinNormalizer::Syllable> untouched{{"er", 5}, {"ma", 1}};
    EXPECT_TRUE(MandarinErhua::merge(untouched).empty());
}

}  // namespace
}  // namespace coravox
