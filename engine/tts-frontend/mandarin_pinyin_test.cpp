/*
 * Pins down two readings of a pinyin syllable. The strict one takes letters with a closing digit
 * and gives nothing for other input. The lenient one gives a result for each text tried, swapping
 * tone-marked letters for plain ones and writing ü as v. Both yield a base and a tone from 1 to 5,
 * where 5 is also what the lenient reading reports if no letter set a tone. The later tests
 * compare the letter table behind the lenient reading with a full list and fix what makes two
 * syllables equal.
 */
#include "engine/tts-frontend/mandarin_pinyin.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace coravox {
namespace {

using PySyllable = MandarinPinyinNormalizer::Syllable;

// Letters come back in lower case and ü as v, so "NÜ3" and "nv3" would share the base "nv". This
// differs from normalize, which keeps the case it is given.
TEST(MandarinPinyinTest, ParseDigitFormReadsLettersAndATrailingTone) {
    const struct {
        std::string_view in;
        std::string_view base;
        std::int64_t tone;
    } rows[] = {
        {"zhong1", "zhong", 1},
        {"NÜ3", "nv", 3},
        {"lv4", "lv", 4},
        {"er5", "er", 5},
        {"r5", "r", 5},
        {"ZHONG2", "zhong", 2},
        {"Lü2", "lv", 2},
        // Ü and ü written with a combining diaeresis are the same character.
        {"NU\u03083", "nv", 3},
        {"nu\u03084", "nv", 4},
        {"zi4", "zi", 4},
    };
    for (const auto& row : rows) {
        const auto parsed = MandarinPinyinNormalizer::parseDigitForm(row.in);
        // The assertion ends the whole test at the first row that fails to parse, because the
        // lines below dereference the optional.
        ASSERT_TRUE(parsed.has_value()) << row.in;
        EXPECT_EQ(parsed->base, row.base) << row.in;
        EXPECT_EQ(parsed->tone, row.tone) << row.in;
        // Erhua is not judged here: even "er5" and "r5" come back with both flags false, so a
        // caller that cares must set them itself.
        EXPECT_FALSE(parsed->erhua) << row.in;
        EXPECT_FALSE(parsed->isErhuaSuffix) << row.in;
    }
}

// The input must be plain letters followed by exactly one ASCII digit from 1 to 5, with nothing
// before or after. In "ma12" the last digit is a fine tone, but the remaining base "ma1" is not
// all letters.
TEST(MandarinPinyinTest, ParseDigitFormRejectsEverythingElse) {
    const std::string_view rows[] = {
        "",
        "5",        // no base
        "ma0",      // tone out of range
        "ma6",
        "ma",       // no digit
        "ma1 ",     // the last character is the space
        " ma1",
        "xi'an1",   // apostrophe
        "lu:3",     // colon
        "ma12",     // the base holds a digit
        "ma-1",
        "ê1",       // not a plain letter
        "mā1",
        "ma\u0661",   // ARABIC-INDIC DIGIT ONE is no ASCII digit
        "ma1\u0301",  // the digit carries a mark: the last character is no digit
        "\u4E2D1",
    };
    for (const auto row : rows) {
        EXPECT_EQ(MandarinPinyinNormalizer::parseDigitForm(row), std::nullopt) << row;
    }
}

// Nothing is rejected here: what the table does not know passes through unchanged, and the tone
// stays 5 until a marked letter sets it. In "ǎó" the first letter sets 3 and the second overwrites
// it with 2; in "lǘü" the closing ü has no tone of its own, so the 2 from ǘ stays.
TEST(MandarinPinyinTest, NormalizeReplacesMarkedLettersAndTakesTheLastTone) {
    const struct {
        std::string_view in;
        std::string_view base;
        std::int64_t tone;
    } rows[] = {
        {"zhōng", "zhong", 1},
        {"lǜ", "lv", 4},
        {"nü", "nv", 5},
        {"ḿ", "m", 2},
        {"ňg", "ng", 3},
        {"ǹg", "ng", 4},
        {"ńg", "ng", 2},
        {"ma", "ma", 5},
        {"", "", 5},
        {"Zhōng", "Zhong", 1},      // no lower-casing
        {"Ā", "Ā", 5},              // upper-case marked letters are not in the table
        {"ǎó", "ao", 2},            // the last tone wins
        {"lǘü", "lvv", 2},          // ü sets no tone
        {"háng", "hang", 2},
        {"xìng", "xing", 4},
        {"ma1", "ma1", 5},          // digits pass through
        {"ê", "ê", 5},
        // Combining marks find the same entries as the precomposed letters.
        {"zho\u0304ng", "zhong", 1},
        {"lu\u0308\u0300", "lv", 4},
        {"nu\u0308", "nv", 5},
        {"m\u0301", "m", 2},
        {"中ā", "中a", 1},
        {"A\u0304", "A\u0304", 5},
    };
    for (const auto& row : rows) {
        const PySyllable syllable = MandarinPinyinNormalizer::normalize(row.in);
        EXPECT_EQ(syllable.base, row.base) << row.in;
        EXPECT_EQ(syllable.tone, row.tone) << row.in;
        EXPECT_FALSE(syllable.erhua) << row.in;
        EXPECT_FALSE(syllable.isErhuaSuffix) << row.in;
    }
}

TEST(MandarinPinyinTest, EveryTableLetterPrecomposedAndDecomposed) {
    const struct {
        std::string_view precomposed;
        std::string_view decomposed;
        std::string_view replacement;
        // Zero stands for a letter that is replaced without setting a tone; ü is the one such row.
        std::int64_t tone;
    } rows[] = {
        {"ā", "a\u0304", "a", 1}, {"á", "a\u0301", "a", 2}, {"ǎ", "a\u030C", "a", 3}, {"à", "a\u0300", "a", 4},
        {"ē", "e\u0304", "e", 1}, {"é", "e\u0301", "e", 2}, {"ě", "e\u030C", "e", 3}, {"è", "e\u0300", "e", 4},
        {"ī", "i\u0304", "i", 1}, {"í", "i\u0301", "i", 2}, {"ǐ", "i\u030C", "i", 3}, {"ì", "i\u0300", "i", 4},
        {"ō", "o\u0304", "o", 1}, {"ó", "o\u0301", "o", 2}, {"ǒ", "o\u030C", "o", 3}, {"ò", "o\u0300", "o", 4},
        {"ū", "u\u0304", "u", 1}, {"ú", "u\u0301", "u", 2}, {"ǔ", "u\u030C", "u", 3}, {"ù", "u\u0300", "u", 4},
        {"ǖ", "u\u0308\u0304", "v", 1}, {"ǘ", "u\u0308\u0301", "v", 2},
        {"ǚ", "u\u0308\u030C", "v", 3}, {"ǜ", "u\u0308\u0300", "v", 4},
        {"ü", "u\u0308", "v", 0},
        {"ń", "n\u0301", "n", 2}, {"ň", "n\u030C", "n", 3}, {"ǹ", "n\u0300", "n", 4},
        {"ḿ", "m\u0301", "m", 2},
    };
    const auto& table = MandarinPinyinNormalizer::toneMarkTable();
    // Equal sizes, together with finding each of these distinct letters below, prove that the
    // table has no further entries. A letter added to the table needs a row here too.
    EXPECT_EQ(table.size(), std::size(rows));
    for (const auto& row : rows) {
        const auto entry = table.find(std::string(row.precomposed));
        // Stops before a missing entry would be dereferenced.
        ASSERT_NE(entry, table.end()) << row.precomposed;
        EXPECT_EQ(entry->second.replacement, row.replacement) << row.precomposed;
        EXPECT_EQ(entry->second.tone, row.tone) << row.precomposed;

        // The table's 0 never reaches the caller: with no tone set, normalize reports the neutral
        // tone 5.
        const std::int64_t expectedTone = row.tone == 0 ? 5 : row.tone;
        for (const auto form : {row.precomposed, row.decomposed}) {
            // The letters around the marked one show that only it is replaced and its neighbours
            // stay in place: "xǖy" must become "xvy" with tone 1, in the one-character spelling as
            // well as in the one with combining marks.
            const std::string text = "x" + std::string(form) + "y";
            const PySyllable syllable = MandarinPinyinNormalizer::normalize(text);
            EXPECT_EQ(syllable.base, "x" + std::string(row.replacement) + "y") << text;
            EXPECT_EQ(syllable.tone, expectedTone) << text;
        }
    }
}

// Each unequal pair differs from the plain syllable in a single field, so dropping any one field
// from the comparison would fail a line here.
TEST(MandarinPinyinTest, EqualityComparesEveryFieldAndBasesAsUnicodeText) {
    const PySyllable plain{"ma", 3, false, false};
    EXPECT_EQ(plain, (PySyllable{"ma", 3, false, false}));
    EXPECT_NE(plain, (PySyllable{"ma", 3, false, true}));
    EXPECT_NE(plain, (PySyllable{"ma", 3, true, false}));
    EXPECT_NE(plain, (PySyllable{"ma", 2, false, false}));
    EXPECT_NE(plain, (PySyllable{"me", 3, false, false}));
    EXPECT_EQ((PySyllable{"\u00EA", 1, false, false}), (PySyllable{"e\u0302", 1, false, false}));
    EXPECT_NE((PySyllable{"\u00EA", 1, false, false}), (PySyllable{"e", 1, false, false}));

    // Equality must follow the current field values of a changed copy; the tone 3 is carried over
    // from the original.
    PySyllable changed = plain;
    changed.isErhuaSuffix = true;
    changed.base = "mar";
    EXPECT_EQ(changed, (PySyllable{"mar", 3, false, true}));
}

}  // namespace
}  // namespace coravox
