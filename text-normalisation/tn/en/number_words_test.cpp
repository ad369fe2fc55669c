/*
 * Pins the exact spoken wording of integers, digit strings and ordinals, and sampled entries of
 * the word-value maps. Three tests walk a table of values and expected words; the others compare
 * single calls. The cases sit at the edges: zero, the smallest signed 64-bit value, the largest
 * unsigned 128-bit value, and quintillion counts on both sides of 2000.
 */
#include "text-normalisation/tn/en/number_words.h"

#include <gtest/gtest.h>

#include <limits>

namespace textproc::tn::en {
namespace {

// The 128-bit type keeps the products below in 128 bits: 10^18 fits in 64 bits, 10^18 × 1000 does
// not.
constexpr unsigned __int128 kQuintillion = 1'000'000'000'000'000'000ULL;

// The smallest signed 64-bit value has a magnitude one above the largest positive one, so negating
// it as a signed 64-bit number would overflow; the last row covers that.
TEST(NumberWordsTest, NumberToWordsHasNoAnd) {
    const struct {
        std::int64_t value;
        const char* words;
    } cases[] = {
        {0, "zero"},
        {-7, "minus seven"},
        {21, "twenty one"},
        {110, "one hundred ten"},
        {1'000'005, "one million five"},
        {123'456'789, "one hundred twenty three million four hundred fifty six thousand seven hundred eighty nine"},
        {std::numeric_limits<std::int64_t>::min(),
         "minus nine quintillion two hundred twenty three quadrillion three hundred seventy two trillion thirty "
         "six billion eight hundred fifty four million seven hundred seventy five thousand eight hundred eight"},
    };
    for (const auto& c : cases) EXPECT_EQ(number_to_words(c.value), c.words) << static_cast<long long>(c.value);
}

TEST(NumberWordsTest, NumberToWordsAndPutsAndOnlyAfterTheLastHundred) {
    const struct {
        unsigned __int128 value;
        const char* words;
    } cases[] = {
        {0, "zero"},
        {105, "one hundred and five"},
        {100, "one hundred"},
        {1005, "one thousand five"},
        {1105, "one thousand one hundred and five"},
        {2024, "two thousand twenty four"},
        {999, "nine hundred and ninety nine"},
        {kQuintillion * 1000, "ten hundred quintillion"},
        {kQuintillion * 1999, "nineteen hundred ninety nine quintillion"},
    };
    // No value is streamed on failure, because standard streams have no output operator for
    // `unsigned __int128`.
    for (const auto& c : cases) EXPECT_EQ(number_to_words_and(c.value), c.words);
}

TEST(NumberWordsTest, LargeQuintillionCountsStayInsideTheWordTables) {
    // Counts of 2000 and more used to index past the twenty one-words.
    EXPECT_EQ(number_to_words_and(kQuintillion * 2000), "two thousand quintillion");
    EXPECT_EQ(number_to_words_and(kQuintillion * 123'456 + 5),
              "one hundred twenty three thousand four hundred fifty six quintillion five");
    // The maximum is about 3.4 × 10^38, so its count of quintillions is itself about 340
    // quintillion. The first 26 characters are enough to show that count read with its own scale
    // word.
    EXPECT_EQ(number_to_words_and(std::numeric_limits<unsigned __int128>::max()).substr(0, 26),
              "three hundred forty quinti");
    EXPECT_EQ(chunk_to_words(1999), "nineteen hundred ninety nine");
    EXPECT_EQ(chunk_to_words(0), "");
    EXPECT_EQ(chunk_to_words(2500), "two thousand five hundred");
}

TEST(NumberWordsTest, SpellDigitsReadsOnlyAsciiDigits) {
    EXPECT_EQ(spell_digits("a1b2"), "one two");
    EXPECT_EQ(spell_digits("007"), "zero zero seven");
    EXPECT_EQ(spell_digits("abc"), "");
}

TEST(NumberWordsTest, OrdinalWords) {
    const struct {
        std::int64_t value;
        const char* words;
    } cases[] = {
        {1, "first"},
        {12, "twelfth"},
        {21, "twenty first"},
        {40, "fortieth"},
        {101, "one hundred first"},
        {111, "one hundred eleventh"},
        {1000, "one thousandth"},
        {0, "zeroth"},
        {1'000'000'000'000'000, "one quadrillionth"},
    };
    for (const auto& c : cases) EXPECT_EQ(ordinal_words(c.value), c.words);
    // Blank text has no last word to turn, so it comes back unchanged, without a "th".
    EXPECT_EQ(to_ordinal_words("  "), "  ");
    EXPECT_EQ(to_ordinal_words("twenty  two"), "twenty second");
}

TEST(NumberWordsTest, ValueMapsHoldTheirWords) {
    EXPECT_EQ(ONES_VALUES().size(), 20u);
    EXPECT_EQ(ONES_VALUES().at("nineteen"), 19);
    EXPECT_EQ(TENS_VALUES().at("ninety"), 90);
    EXPECT_EQ(TENS_VALUES().count("ten"), 0u);
    EXPECT_EQ(SCALE_VALUES().size(), 10u);
    // 10^21 is past the signed 64-bit range, which is why the scale values are 128-bit.
    EXPECT_EQ(SCALE_VALUES().at("sextillion"), static_cast<__int128>(kQuintillion) * 1000);
    EXPECT_EQ(SCALE_VALUES().at("lakh"), 100'000);
    EXPECT_EQ(SCALE_VALUES().at("crore"), 10'000'000);
}

}  // namespace
}  // namespace textproc::tn::en
