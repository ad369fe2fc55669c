/*
 * Pins the pinyin-to-symbol encoding against strings and code points written out here, so a
 * changed table row or rule shows as a concrete mismatch. Checks go through bopomofoOf to the
 * encoder or read the public tables directly. Worked rows cover how initial, final, erhua and tone
 * combine; the later tests walk the initials, finals, y-/w- syllables and punctuation in full. The
 * finals are also compared row by row in table order, so reordering them fails too.
 */
#include "engine/tts-frontend/mandarin_bopomofo_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "platform/text/text.h"

namespace coravox {
namespace {

// Builds the expected symbol from its code point, so a look-alike character in a table cannot slip
// through as it might in a typed literal.
std::string bopomofoUtf8(char32_t scalar) { return platform::text::fromScalars(std::u32string(1, scalar)); }

std::optional<std::string> bopomofoOf(std::string_view syllable, std::int64_t tone, bool erhua = false) {
    return MandarinBopomofoMap::encode(syllable, tone, erhua);
}

// The symbols come out in the order initial, final, ㄦ, digit: "hua" with tone 1 and erhua gives ㄏ,
// 穵, ㄦ, 1. A row with nullopt expects the whole syllable to be refused, not a partial string.
TEST(MandarinBopomofoMapTest, WorkedSyllables) {
    const struct {
        std::string_view syllable;
        std::int64_t tone;
        bool erhua;
        std::optional<std::string> out;
    } rows[] = {
        {"zhong", 1, false, "ㄓ中1"}, {"shi", 4, false, "ㄕ十4"},  {"si", 4, false, "ㄙㄭ4"},
        {"nv", 3, false, "ㄋㄩ3"},    {"xue", 2, false, "ㄒ月2"},  {"yuan", 2, false, "元2"},
        {"wo", 3, false, "我3"},      {"gui", 4, false, "ㄍ为4"},  {"liu", 2, false, "ㄌ又2"},
        {"hua", 1, true, "ㄏ穵ㄦ1"},  {"m", 2, false, "ㄇ2"},      {"ng", 2, false, std::nullopt},
        // The apical vowels after the two groups of sibilants.
        {"zi", 3, false, "ㄗㄭ3"},    {"ci", 2, false, "ㄘㄭ2"},   {"zhi", 1, false, "ㄓ十1"},
        {"chi", 1, false, "ㄔ十1"},   {"ri", 4, false, "ㄖ十4"},   {"di", 4, false, "ㄉㄧ4"},
        // After j, q and x a written u is ü.
        {"ju", 4, false, "ㄐㄩ4"},    {"quan", 2, false, "ㄑ元2"}, {"jun", 1, false, "ㄐ云1"},
        {"xu", 1, false, "ㄒㄩ1"},    {"lu", 4, false, "ㄌㄨ4"},   {"lv", 4, false, "ㄌㄩ4"},
        // Abbreviated finals are written in full only after an initial.
        {"lun", 2, false, "ㄌ文2"},   {"dui", 4, false, "ㄉ为4"},  {"jiu", 3, false, "ㄐ又3"},
        {"iu", 2, false, std::nullopt}, {"ui", 2, false, std::nullopt}, {"un", 2, false, std::nullopt},
        // Only whole y-/w- syllables are rewritten.
        {"yo", 1, false, std::nullopt}, {"yuang", 1, false, std::nullopt}, {"wong", 1, false, std::nullopt},
        {"hm", 5, false, std::nullopt}, {"n", 2, false, "ㄋ2"},    {"r", 5, false, "ㄖ5"},
        {"er", 2, false, "ㄦ2"},      {"er", 2, true, "ㄦㄦ2"},    {"dian", 3, true, "ㄉ言ㄦ3"},
        {"", 1, false, std::nullopt}, {"", 1, true, std::nullopt},
        // Only lower-case letters with v for ü.
        {"Zhong", 1, false, std::nullopt}, {"ZHI", 1, false, std::nullopt}, {"lü", 4, false, std::nullopt},
        {"nü", 3, false, std::nullopt},    {"ma ", 1, false, std::nullopt}, {"ma3", 3, false, std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(bopomofoOf(row.syllable, row.tone, row.erhua), row.out) << row.syllable << row.tone << row.erhua;
    }
}

// The digit is written only for 1 to 5; other tones drop it and keep the symbols. The value 10
// guards against plain number formatting, which would append two digits, and INT64_MIN against
// arithmetic on the tone.
TEST(MandarinBopomofoMapTest, OnlyTonesOneToFiveWriteADigit) {
    const struct {
        std::int64_t tone;
        std::string out;
    } rows[] = {
        {0, "ㄓ十"},  {1, "ㄓ十1"}, {2, "ㄓ十2"}, {3, "ㄓ十3"}, {4, "ㄓ十4"},
        {5, "ㄓ十5"}, {6, "ㄓ十"},  {-1, "ㄓ十"}, {10, "ㄓ十"}, {INT64_MIN, "ㄓ十"},
    };
    for (const auto& row : rows) EXPECT_EQ(bopomofoOf("zhi", row.tone), row.out) << row.tone;
    // A syllable that writes nothing but its digit is still a result; no digit and no symbol is none.
    EXPECT_EQ(bopomofoOf("er", 0, true), "ㄦㄦ");
    EXPECT_EQ(bopomofoOf("m", 0), "ㄇ");
}

// Relies on the 21 initials, in this traditional order, having consecutive code points from
// U+3105, so a counter can stand in for a second table. Pairs such as "ja" are not real syllables;
// the encoder joins any listed initial with any listed final.
TEST(MandarinBopomofoMapTest, EveryInitialIsItsConsecutiveBopomofoLetter) {
    const std::string_view inOrder[] = {"b", "p", "m", "f", "d", "t", "n", "l", "g", "k", "h",
                                        "j", "q", "x", "zh", "ch", "sh", "r", "z", "c", "s"};
    char32_t letter = U'\u3105';
    for (const auto initial : inOrder) {
        EXPECT_EQ(bopomofoOf(std::string(initial) + "a", 1), bopomofoUtf8(letter) + "ㄚ1") << initial;
        // An initial with no final is accepted and written as its letter and the digit.
        EXPECT_EQ(bopomofoOf(initial, 4), bopomofoUtf8(letter) + "4") << initial;
        ++letter;
    }
    // 0x3105 plus 21 steps is 0x311A, which is the letter of the final "a": the initials end
    // exactly where the finals begin.
    EXPECT_EQ(letter, U'\u311A');

    const auto& rows = MandarinBopomofoMap::initialSymbols();
    // Fatal on a mismatch, because the lines below index the first three rows.
    ASSERT_EQ(rows.size(), 21u);
    // Two-letter initials are tried first.
    EXPECT_EQ(rows[0].pinyin, "zh");
    EXPECT_EQ(rows[1].pinyin, "ch");
    EXPECT_EQ(rows[2].pinyin, "sh");
}

// Code points as the vocabulary lists them; 17 bopomofo letters, 21 Han characters for whole finals.
const struct {
    std::string_view final;
    char32_t symbol;
} kBopomofoFinals[] = {
    {"a", U'\u311A'},    {"o", U'\u311B'},    {"e", U'\u311C'},    {"ie", U'\u311D'},   {"ai", U'\u311E'},
    {"ei", U'\u311F'},   {"ao", U'\u3120'},   {"ou", U'\u3121'},   {"an", U'\u3122'},   {"en", U'\u3123'},
    {"ang", U'\u3124'},  {"eng", U'\u3125'},  {"er", U'\u3126'},   {"i", U'\u3127'},    {"u", U'\u3128'},
    {"v", U'\u3129'},    {"ii", U'\u312D'},   {"iii", U'\u5341'},  {"ve", U'\u6708'},   {"ia", U'\u538B'},
    {"ian", U'\u8A00'},  {"iang", U'\u9633'}, {"iao", U'\u8981'},  {"in", U'\u9634'},   {"ing", U'\u5E94'},
    {"iong", U'\u7528'}, {"iou", U'\u53C8'},  {"ong", U'\u4E2D'},  {"ua", U'\u7A75'},   {"uai", U'\u5916'},
    {"uan", U'\u4E07'},  {"uang", U'\u738B'}, {"uei", U'\u4E3A'},  {"uen", U'\u6587'},  {"ueng", U'\u74EE'},
    {"uo", U'\u6211'},   {"van", U'\u5143'},  {"vn", U'\u4E91'},
};

// Erhua on a bare "b" plus each final also proves that ㄦ goes between the final's symbol and the
// digit: "ban" with tone 5 gives ㄅ, the symbol of "an", ㄦ, 5. The internal spellings "ii" and
// "iii" are accepted as input like the other finals.
TEST(MandarinBopomofoMapTest, EveryFinalAloneAndAfterAnInitial) {
    for (const auto& row : kBopomofoFinals) {
        const std::string symbol = bopomofoUtf8(row.symbol);
        EXPECT_EQ(bopomofoOf(row.final, 3), symbol + "3") << row.final;
        EXPECT_EQ(bopomofoOf(std::string("b") + std::string(row.final), 5, true), "ㄅ" + symbol + "ㄦ5") << row.final;
    }
    const auto& table = MandarinBopomofoMap::finalSymbols();
    // Must stop the test on a mismatch, since the loop indexes both lists with one counter.
    ASSERT_EQ(table.size(), std::size(kBopomofoFinals));
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].pinyin, kBopomofoFinals[i].final);
        EXPECT_EQ(table[i].symbol, bopomofoUtf8(kBopomofoFinals[i].symbol));
    }
}

TEST(MandarinBopomofoMapTest, EveryWholeSyllableYAndWForm) {
    const struct {
        std::string_view syllable;
        std::string_view final;
    } rows[] = {
        {"yi", "i"},       {"ya", "ia"},     {"ye", "ie"},     {"yao", "iao"},   {"you", "iou"},
        {"yan", "ian"},    {"yin", "in"},    {"yang", "iang"}, {"ying", "ing"},  {"yong", "iong"},
        {"wu", "u"},       {"wa", "ua"},     {"wo", "uo"},     {"wai", "uai"},   {"wei", "uei"},
        {"wan", "uan"},    {"wen", "uen"},   {"wang", "uang"}, {"weng", "ueng"}, {"yu", "v"},
        {"yue", "ve"},     {"yuan", "van"},  {"yun", "vn"},
    };
    // The equal count means that a rewrite added to the table without a row here fails the test.
    ASSERT_EQ(MandarinBopomofoMap::wholeSyllableRewrites().size(), std::size(rows));
    for (const auto& row : rows) {
        EXPECT_EQ(bopomofoOf(row.syllable, 2), bopomofoOf(row.final, 2)) << row.syllable;
        // Two refused syllables would compare equal as nullopt above, so this check makes sure
        // that a symbol string was really produced.
        EXPECT_TRUE(bopomofoOf(row.syllable, 2).has_value()) << row.syllable;
    }
}

// Compares the set as a whole, so an extra character fails just as a missing one does.
TEST(MandarinBopomofoMapTest, AllowedPunctuationIsTheFifteenCharacters) {
    const std::set<std::string, std::less<>> expected = {
        ";", ":", ",", ".", "!", "?", "/", "\u2014", "\u2026", "\x22", "(", ")", "\u201C", "\u201D", " ",
    };
    EXPECT_EQ(MandarinBopomofoMap::allowedPunctuation(), expected);
    for (const auto& character : expected) EXPECT_TRUE(MandarinBopomofoMap::isAllowedPunctuation(character));
    // Full-width marks are mapped by the front end before this check; they never pass as they are.
    for (const std::string_view other : {"，", "、", "。", "-", "'", "\t", "a", "ㄓ", "", ",,", "[", "\u3000"}) {
        EXPECT_FALSE(MandarinBopomofoMap::isAllowedPunctuation(other)) << other;
    }
}

}  // namespace
}  // namespace coravox
