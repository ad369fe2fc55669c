/*
 * Checks the symbol table from several sides: encode against written-out ids, symbols() and
 * dictionary() against each other, and the source strings against their code points. The expected
 * ids pin the order of the strings, so a character inserted, dropped or moved shifts the ids after
 * it and fails here. The code points are spelled out as numbers because some of the characters
 * look alike on screen or join with a neighbour.
 */
#include "engine/tts-styletts2/styletts2_text_cleaner.h"

#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/text/text.h"

namespace coravox {
namespace {

namespace Cleaner = StyleTTS2TextCleaner;

// With the pad, "ðɪs ɪz." gives 0, then ð 81, ɪ 102, s 61, the space 16, ɪ 102, z 68 and the full
// stop 4. In "ə1(ə" the digit and the bracket have no id and leave no gap, so the result is 83,
// 83.
TEST(StyleTTS2TextCleanerTest, EncodesCharactersTheTableHolds) {
    struct Case {
        std::string phonemes;
        bool prependPad;
        std::vector<std::int32_t> ids;
    };
    const std::vector<Case> cases{
        {"ðə", true, {0, 81, 83}},
        {"", true, {0}},
        {"", false, {}},
        {" ", false, {16}},
        {"ˈ", false, {156}},
        {"ˌ", false, {157}},
        {"'\u0329", false, {174}},
        {"'", false, {175}},
        {"'\u0329'", false, {174, 175}},
        {"ə1(ə", false, {83, 83}},
        {"-[]{}0\t", true, {0}},
        // A letter with a combining mark is one character the table lacks.
        {"a\u0301b", false, {44}},
        {"ə\u0303ə", false, {83}},
        // The pad's symbol is an ordinary entry when it occurs in the text.
        {"$", false, {0}},
        {"ðɪs ɪz.", true, {0, 81, 102, 61, 16, 102, 68, 4}},
        {"ˈɑː “ʊ”", false, {156, 69, 158, 16, 14, 135, 15}},
        {"ɹᵻʤ", false, {123, 176, 82}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Cleaner::encode(c.phonemes, c.prependPad), c.ids) << c.phonemes << " pad " << c.prependPad;
    }
}

// The rows include both ends of each string, so a slip where two strings meet shows up: the
// semicolon is 1 and the space 16, A is 17 and z 68, ɑ is 69 and ᵻ 176.
TEST(StyleTTS2TextCleanerTest, TellingRows) {
    const std::vector<std::pair<std::string, std::int32_t>> rows{
        {"$", 0},   {";", 1},   {" ", 16},  {"A", 17},  {"Z", 42},  {"a", 43},       {"z", 68},
        {"ɑ", 69},  {"ð", 81},  {"ʤ", 82},  {"ə", 83},  {"ɪ", 102}, {"ɹ", 123},      {"ʊ", 135},
        {"ˈ", 156}, {"ˌ", 157}, {"ː", 158}, {"'\u0329", 174}, {"'", 175}, {"ᵻ", 176},
    };
    for (const auto& [symbol, id] : rows) {
        // ASSERT ends the test here with the symbol's name; at() on a missing key would throw
        // instead.
        ASSERT_TRUE(Cleaner::dictionary().contains(symbol)) << symbol;
        EXPECT_EQ(Cleaner::dictionary().at(symbol), id) << symbol;
        EXPECT_EQ(Cleaner::symbols().at(static_cast<std::size_t>(id)), symbol) << id;
    }
}

TEST(StyleTTS2TextCleanerTest, SymbolsAreThePadThenTheFourStringsCharacters) {
    const std::vector<std::string>& symbols = Cleaner::symbols();
    ASSERT_EQ(symbols.size(), 177u);
    EXPECT_EQ(Cleaner::vocabularySize(), 177);
    EXPECT_EQ(Cleaner::dictionary().size(), 177u);
    // A set drops repeats, so 177 here means that no symbol occurs twice and no id was
    // overwritten.
    EXPECT_EQ(std::set<std::string>(symbols.begin(), symbols.end()).size(), 177u);
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        EXPECT_EQ(Cleaner::dictionary().at(symbols[i]), static_cast<std::int32_t>(i)) << symbols[i];
    }
    // The counts alone would miss a character that was altered or cut; the joined symbols must
    // equal the source strings byte for byte.
    std::string joined;
    for (const std::string& symbol : symbols) joined += symbol;
    EXPECT_EQ(joined, std::string(Cleaner::padSymbol) + std::string(Cleaner::punctuation) +
                          std::string(Cleaner::letters) + std::string(Cleaner::ipaLetters));
    // Later accesses hand back the same tables.
    EXPECT_EQ(&Cleaner::symbols(), &symbols);
    EXPECT_EQ(&Cleaner::dictionary(), &Cleaner::dictionary());
}

TEST(StyleTTS2TextCleanerTest, TheStringsHoldTheirScalars) {
    const std::u32string punctuation{0x003B, 0x003A, 0x002C, 0x002E, 0x0021, 0x003F, 0x00A1, 0x00BF,
                                     0x2014, 0x2026, 0x0022, 0x00AB, 0x00BB, 0x201C, 0x201D, 0x0020};
    const std::u32string ipa{
        0x0251, 0x0250, 0x0252, 0x00E6, 0x0253, 0x0299, 0x03B2, 0x0254, 0x0255, 0x00E7, 0x0257, 0x0256, 0x00F0,
        0x02A4, 0x0259, 0x0258, 0x025A, 0x025B, 0x025C, 0x025D, 0x025E, 0x025F, 0x0284, 0x0261, 0x0260, 0x0262,
        0x029B, 0x0266, 0x0267, 0x0127, 0x0265, 0x029C, 0x0268, 0x026A, 0x029D, 0x026D, 0x026C, 0x026B, 0x026E,
        0x029F, 0x0271, 0x026F, 0x0270, 0x014B, 0x0273, 0x0272, 0x0274, 0x00F8, 0x0275, 0x0278, 0x03B8, 0x0153,
        0x0276, 0x0298, 0x0279, 0x027A, 0x027E, 0x027B, 0x0280, 0x0281, 0x027D, 0x0282, 0x0283, 0x0288, 0x02A7,
        0x0289, 0x028A, 0x028B, 0x2C71, 0x028C, 0x0263, 0x0264, 0x028D, 0x03C7, 0x028E, 0x028F, 0x0291, 0x0290,
        0x0292, 0x0294, 0x02A1, 0x0295, 0x02A2, 0x01C0, 0x01C1, 0x01C2, 0x01C3, 0x02C8, 0x02CC, 0x02D0, 0x02D1,
        0x02BC, 0x02B4, 0x02B0, 0x02B1, 0x02B2, 0x02B7, 0x02E0, 0x02E4, 0x02DE, 0x2193, 0x2191, 0x2192, 0x2197,
        0x2198, 0x0027, 0x0329, 0x0027, 0x1D7B
    };
    EXPECT_EQ(Cleaner::padSymbol, "$");
    EXPECT_EQ(platform::text::scalars(Cleaner::punctuation), punctuation);
    EXPECT_EQ(platform::text::graphemeCount(Cleaner::punctuation), 16u);
    EXPECT_EQ(Cleaner::letters, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(ipa.size(), 109u);
    EXPECT_EQ(platform::text::scalars(Cleaner::ipaLetters), ipa);
    // size() counts UTF-8 bytes, so one string measures 223 bytes, 109 scalars and 108 characters.
    EXPECT_EQ(Cleaner::ipaLetters.size(), 223u);
    EXPECT_EQ(platform::text::graphemeCount(Cleaner::ipaLetters), 108u);
}

}  // namespace
}  // namespace coravox
