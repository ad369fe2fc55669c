/*
 * Checks the English number readers through tables of spoken words and expected text. One phrase
 * can have several right answers here: "twenty twenty" is 40 to the plain reader, which adds loose
 * ones and tens, 2020 to the aviation reader, which sets groups side by side, and nothing to the
 * cardinal rule, which wants a single number. The readers share their word loops, so a change to
 * one of those can move several tables at once.
 */
#include "text-normalisation/itn/en/cardinal.h"

#include <gtest/gtest.h>

#include <optional>

#include "text-normalisation/text_routines.h"

namespace textproc::itn::en::cardinal {
namespace {

// Gives a missing value its own text, so a table can tell no reading ("nothing") from a reading of
// zero ("0") and can hold values too large for 64-bit literals.
std::string shown(const std::optional<__int128>& value) {
    return value ? int128_to_string(*value) : "nothing";
}

// "zero hundred" is 100 because a group of zero counts as one before "hundred". "nineteen hundred
// oh five" is 1900 plus the remainder "oh five", read digit by digit as 5. "oh" alone gives
// nothing, since that digit reading needs at least two words and the value maps have no "oh".
TEST(ItnCardinalTest, WordsToNumber) {
    const struct {
        const char* words;
        const char* value;
    } cases[] = {
        {"a hundred", "100"},
        {"one hundred and one", "101"},
        {"two thousand and five", "2005"},
        {"and", "nothing"},
        {"", "nothing"},
        {"one million two hundred thousand", "1200000"},
        {"thousand thousand", "2000"},
        {"nineteen hundred five thousand", "6900"},  // the teen-hundreds step first, as specified
        {"nineteen hundred", "1900"},
        {"ten hundred", "1000"},
        {"nineteen hundred eighty four", "1984"},
        {"nineteen hundred oh five", "1905"},
        {"twenty hundred five", "2005"},
        {"zero hundred", "100"},
        {"twenty-one", "nothing"},
        {"twenty one", "21"},
        {"Twenty  ONE", "21"},
        {"two point five", "nothing"},
        {"minus five", "nothing"},
        {"one two", "12"},
        {"one", "1"},
        {"oh", "nothing"},
        {"zero", "0"},
        {"oh oh seven", "7"},
        {"zero zero seven", "7"},
        {"five twenty", "25"},
        {"twenty twenty", "40"},  // ones and tens add, as specified
        {"twelve five", "17"},
        {"thousand", "1000"},
        {"two lakh", "200000"},
        {"one sextillion", "1000000000000000000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(words_to_number(c.words)), c.value) << c.words;
}

TEST(ItnCardinalTest, ValuesPastTheRangeGiveNothing) {
    std::string forty_digits;
    // Forty nines overflow while the digit string is parsed, and that outcome is final: falling
    // through to the adding loop would give 40 × 9 = 360.
    for (int i = 0; i < 40; ++i) forty_digits += "nine ";
    EXPECT_EQ(shown(words_to_number(forty_digits)), "nothing");
    std::string hundreds = "one";
    for (int i = 0; i < 20; ++i) hundreds += " hundred";
    EXPECT_EQ(shown(words_to_number(hundreds)), "nothing");  // 10^40 leaves the signed 128-bit range
    // Nine hundreds make a group of 10^18, so "quintillion" brings it to 10^36, under the limit of
    // about 1.7 × 10^38. With "sextillion" the product of group and scale overflows.
    std::string scaled = "one";
    for (int i = 0; i < 9; ++i) scaled += " hundred";
    EXPECT_EQ(shown(words_to_number(scaled + " quintillion")), "1000000000000000000000000000000000000");
    EXPECT_EQ(shown(words_to_number(scaled + " sextillion")), "nothing");  // 10^39
}

// Groups are written one after another: "seven forty seven" gives 7 and 47, hence 747, and "twenty
// zero" gives 20 and 0, hence 200. In "twenty oh five" no group accepts "oh", and the scale-based
// fallback does not know the word either.
TEST(ItnCardinalTest, AviationReading) {
    const struct {
        const char* words;
        const char* value;
    } cases[] = {
        {"one twenty three", "123"}, {"one thousand", "1000"},   {"twenty one", "21"},
        {"twenty oh five", "nothing"}, {"one twenty", "120"},    {"seven forty seven", "747"},
        {"twenty twenty", "2020"},   {"two fifty five", "255"},  {"twenty zero", "200"},
        {"one two zero", "120"},     {"nineteen hundred", "1900"}, {"", "nothing"},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(words_to_number_aviation(c.words)), c.value) << c.words;
}

// "zero" and a capitalised "Twelve" come back as typed, only trimmed, while lower-case "twelve"
// becomes 12. A bare "minus" is not taken as a sign, because the sign must be followed by a space
// and more words.
TEST(ItnCardinalTest, CardinalRule) {
    const struct {
        const char* text;
        std::optional<std::string> written;
    } cases[] = {
        {"twenty five", "25"},
        {"minus three", "-3"},
        {"Zero", "Zero"},
        {"  zero ", "zero"},
        {"TWELVE", "TWELVE"},
        {"Twelve", "Twelve"},
        {"twelve", "12"},
        {"Twelve apples", std::nullopt},
        {"negative forty", "-40"},
        {"minus zero", "-0"},
        {"minus", std::nullopt},
        {"one hundred and five", "105"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_with(c.text, words_to_number), c.written) << c.text;
    EXPECT_EQ(parse_with("seven forty seven", words_to_number_aviation), "747");
    // Tens after a unit say no single number, so the plain rule declines them.
    EXPECT_EQ(parse_with("seven forty seven", words_to_number), std::nullopt);
}

// The cardinal rule reads only words that say one number; the others are left to the words
// around them ("five and ten" is "5 and 10", never 15).
TEST(ItnCardinalTest, CardinalRuleReadsOnlyOneNumber) {
    const struct {
        const char* text;
        std::optional<std::string> written;
    } cases[] = {
        {"a hundred", "100"},
        {"A thousand", "1000"},
        {"a million and five", "1000005"},
        {"one hundred and five", "105"},
        {"two thousand and five", "2005"},
        {"one million two hundred thousand", "1200000"},
        {"nineteen hundred eighty four", "1984"},
        {"twenty five hundred", "2500"},
        {"nineteen hundred oh five", "1905"},
        {"nineteen hundred five thousand", "1905000"},  // one phrase, read as said
        {"hundred", "100"},
        {"thousand", "1000"},
        {"one two three", "123"},
        {"minus twenty one", "-21"},
        {"five and ten", std::nullopt},
        {"three and four", std::nullopt},
        {"and three", std::nullopt},
        {"two and", std::nullopt},
        {"a one", std::nullopt},
        {"a", std::nullopt},
        {"twenty twenty", std::nullopt},
        {"ten thirty", std::nullopt},
        {"five twenty", std::nullopt},
        {"twelve five", std::nullopt},
        {"thousand thousand", std::nullopt},
        {"one thousand one million", std::nullopt},
        {"two thousand and five thousand", std::nullopt},
        {"one hundred a", std::nullopt},
        {"oh seven", std::nullopt},  // the leading zero would be lost
        {"zero zero seven", std::nullopt},
        {"twenty zero", std::nullopt},
    };
    // Among the declined rows, "one thousand one million" has scales that grow instead of
    // shrinking, "two thousand and five thousand" goes on after the group that follows "and", and
    // "twenty zero" has a word that fits no group.
    for (const auto& c : cases) EXPECT_EQ(parse_with(c.text, words_to_number), c.written) << c.text;
    // The pilots' reading runs groups together, but its joiners must stand where a number has them.
    EXPECT_EQ(parse_with("twenty twenty", words_to_number_aviation), "2020");
    EXPECT_EQ(parse_with("one hundred and five", words_to_number_aviation), "105");
    // The reader itself skips "and", so the position of joiners has to be checked before it runs;
    // otherwise 5 and 10 would be set side by side as 510.
    EXPECT_EQ(parse_with("five and ten", words_to_number_aviation), std::nullopt);
    EXPECT_EQ(parse_with("and five", words_to_number_aviation), std::nullopt);
    EXPECT_EQ(parse_with("a one twenty", words_to_number_aviation), std::nullopt);
}

TEST(ItnCardinalTest, NumberWordsAndPhrases) {
    for (const char* word : {"zero", "Five", "nineteen", "forty", "hundred", "million", "lakh"}) {
        EXPECT_TRUE(is_number_word(word)) << word;
    }
    // "a", "and" and "oh" may stand inside a phrase but have no entry in the value maps, and
    // "twenty-one" is not split at its hyphen.
    for (const char* word : {"a", "and", "oh", "first", "twenty-one", ""}) EXPECT_FALSE(is_number_word(word)) << word;
    EXPECT_EQ(shown(read_number_phrase("Two Hundred And Five")), "205");
    EXPECT_EQ(shown(read_number_phrase("ninety four and one")), "nothing");
    // The phrase reading multiplies the whole group, 20 × 100 + 5 = 2005, by a thousand.
    // words_to_number would split after "hundred" and give 2000 + 5000 = 7000.
    EXPECT_EQ(shown(read_number_phrase("twenty hundred five thousand")), "2005000");
    EXPECT_EQ(shown(read_number_phrase("")), "nothing");
}

}  // namespace
}  // namespace textproc::itn::en::cardinal
