/*
 * Checks the number reader and its word helpers row by row against tables of input and expected
 * value. Phrases pass through the real tokenizer before they reach Cardinal::parse, so a change in
 * how text is split into tokens can fail these tests too. The helpers for single words, digit
 * grouping and prepositions are called directly.
 */
#include "core/text/czech_numbers.h"

#include <gtest/gtest.h>

#include "core/text/czech_normalizer.h"

namespace velmar {
namespace {

// The token list lives only for this call, which is fine because the match holds plain numbers and
// no reference into it.
std::optional<NumberMatch> parse(std::string_view text, std::size_t start = 0) {
    return Cardinal::parse(CzechNormalizer::tokenize(text), start);
}

TEST(CardinalParse, ReadsTheLongestPhrase) {
    struct Case {
        const char* text;
        // The second number is the count of tokens read and matters as much as the value, since it
        // tells where the next number begins. An empty expectation means no number starts at the
        // first token, which differs from a match with value 0.
        std::optional<NumberMatch> expected;
    };
    // Many rows show where reading must stop. ‹dvacet pětadvacet› ends after 20, because only a
    // plain unit may follow a tens word, and ‹patnáct set tisíc› ends after 1500, because a
    // thousand takes a count below 1000. The longest row reaches the upper limit: 999 times 1000,
    // plus 999.
    const Case cases[] = {
        {"dvacet pět", NumberMatch{25, 2}},
        {"pět dvacet", NumberMatch{5, 1}},  // a tens word may not follow a unit
        {"dvacet dvacet", NumberMatch{20, 1}},
        {"sto dvacet tři", NumberMatch{123, 3}},
        {"třista pět", NumberMatch{305, 2}},
        {"dvě stě", NumberMatch{200, 2}},
        {"jedno sto", NumberMatch{100, 2}},
        {"stě", std::nullopt},
        {"sta", std::nullopt},
        {"sto sto", NumberMatch{100, 1}},
        // Hundreds counted from eleven to ninety-nine.
        {"dvanáct set", NumberMatch{1200, 2}},
        {"patnáct set", NumberMatch{1500, 2}},
        {"devatenáct set osmdesát devět", NumberMatch{1989, 4}},
        {"dvacet jedna set", NumberMatch{2100, 3}},
        {"deset set", NumberMatch{10, 1}},
        {"patnáct sto", NumberMatch{15, 1}},
        {"patnáct set tisíc", NumberMatch{1500, 2}},
        {"tisíc patnáct set", NumberMatch{1015, 2}},
        {"tisíc", NumberMatch{1000, 1}},
        {"tisíce", std::nullopt},
        {"dva tisíce pět set", NumberMatch{2500, 4}},
        {"tisíc sto", NumberMatch{1100, 2}},
        {"tři sta tisíc", NumberMatch{300000, 3}},
        {"pět tisíc tisíc", NumberMatch{5000, 2}},
        // A second thousand group starts the next number.
        {"dva tisíce tři tisíce", NumberMatch{2000, 2}},
        {"dva tisíce dvacet pět tisíc", NumberMatch{2000, 2}},
        {"tisíc sto tisíc", NumberMatch{1000, 1}},
        {"tři sta tisíc pět set tisíc", NumberMatch{300000, 3}},
        {"devět set devadesát devět tisíc devět set devadesát devět", NumberMatch{999999, 9}},
        {"pětadvacet", NumberMatch{25, 1}},
        {"jedenadvacet", NumberMatch{21, 1}},
        {"dvaadvacet", NumberMatch{22, 1}},
        {"pětadvaceti lidem", NumberMatch{25, 1}},
        {"sto pětadvacet", NumberMatch{125, 2}},
        {"dvacet pětadvacet", NumberMatch{20, 1}},
        {"nula", NumberMatch{0, 1}},
        {"nula nula", NumberMatch{0, 1}},
        {"nula tisíc", std::nullopt},  // two words that add up to nothing
        {"123456", NumberMatch{123456, 1}},
        {"1234567", std::nullopt},
        {"9:30", std::nullopt},
        {"5 set", NumberMatch{5, 1}},
        {"dvacet, pět", NumberMatch{20, 1}},
        {"Dvacet Pět", NumberMatch{25, 2}},
        {"pěti dvacet", NumberMatch{5, 1}},
        {"dvěma stům", NumberMatch{2, 1}},
        {"třemi tisíci", NumberMatch{3000, 2}},
        {"osmset tisíc", NumberMatch{800000, 2}},
        {"tisíc osmset", NumberMatch{1800, 2}},
        {"sto osmset", NumberMatch{100, 1}},
        {"dvacet sto", NumberMatch{20, 1}},
        {"deset tisíc", NumberMatch{10000, 2}},
        {"ahoj", std::nullopt},
        {",", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse(c.text), c.expected) << c.text;
    }
}

// However long the input, reading ends at the second ‹tisíc›, the tenth word here. The match then
// falls back to the first five tokens, 999 × 1000, so neither the value nor the work grows with
// the 5000 repetitions.
TEST(CardinalParse, LongPhrasesStayWithinOneNumber) {
    std::string phrase;
    for (int i = 0; i < 5000; ++i) phrase += "devět set devadesát devět tisíc ";
    EXPECT_EQ(parse(phrase), (NumberMatch{999000, 5}));
}

// Positions count tokens, with ‹stojí› at 0. The reader does not search ahead: from ‹stojí› it
// finds nothing, although a number follows directly.
TEST(CardinalParse, StartsAtTheGivenToken) {
    const auto tokens = CzechNormalizer::tokenize("stojí dvacet pět korun");
    EXPECT_EQ(Cardinal::parse(tokens, 1), (NumberMatch{25, 2}));
    EXPECT_EQ(Cardinal::parse(tokens, 0), std::nullopt);
    // Four is the token count itself, the first position past the end; it and anything beyond give
    // nothing and read no token.
    EXPECT_EQ(Cardinal::parse(tokens, 4), std::nullopt);
    EXPECT_EQ(Cardinal::parse(tokens, 99), std::nullopt);
}

// Each word goes through all three readers, so a row also proves that the other two refuse it:
// ‹pětadvacátého› is 25 as a compound ordinal, but neither a compound tens word nor a simple
// ordinal.
TEST(CzechNumberWords, OneWordCompoundsAndOrdinals) {
    struct Case {
        const char* word;
        std::optional<int> tens;
        std::optional<int> ordinal;
        std::optional<int> compoundOrdinal;
    };
    // ‹jednou› has a known stem and a listed ending and is still refused, because ‹jedn› counts
    // only with ‹é›. ‹pátek› fails on its tail ‹ek›. ‹devětatřicátého› gives 39, so a caller that
    // wants a day of the month has to check the range itself.
    const Case cases[] = {
        {"pětadvacet", 25, std::nullopt, std::nullopt},
        {"pětadvaceti", 25, std::nullopt, std::nullopt},
        {"jednatřicet", 31, std::nullopt, std::nullopt},
        {"devětadevadesát", 99, std::nullopt, std::nullopt},
        {"dvěapadesát", 52, std::nullopt, std::nullopt},
        {"pětadva", std::nullopt, std::nullopt, std::nullopt},
        {"prvního", std::nullopt, 1, std::nullopt},
        {"první", std::nullopt, 1, std::nullopt},
        {"prvním", std::nullopt, std::nullopt, std::nullopt},  // "ím" is not among the endings
        {"druhé", std::nullopt, 2, std::nullopt},
        {"třetí", std::nullopt, 3, std::nullopt},
        {"čtvrtou", std::nullopt, 4, std::nullopt},
        {"čtvrtě", std::nullopt, std::nullopt, std::nullopt},
        {"pátého", std::nullopt, 5, std::nullopt},
        {"osmou", std::nullopt, 8, std::nullopt},
        {"osmnáctého", std::nullopt, 18, std::nullopt},
        {"šestnáctý", std::nullopt, 16, std::nullopt},
        {"desáté", std::nullopt, 10, std::nullopt},
        {"devatenáctého", std::nullopt, 19, std::nullopt},
        {"dvacátého", std::nullopt, 20, std::nullopt},
        {"třicátý", std::nullopt, 30, std::nullopt},
        {"jedné", std::nullopt, 1, std::nullopt},
        {"jednou", std::nullopt, std::nullopt, std::nullopt},
        {"jednoho", std::nullopt, std::nullopt, std::nullopt},
        {"pátek", std::nullopt, std::nullopt, std::nullopt},
        {"pětadvacátého", std::nullopt, std::nullopt, 25},
        {"jednatřicátého", std::nullopt, std::nullopt, 31},
        {"jedenadvacátý", std::nullopt, std::nullopt, 21},
        {"devětatřicátého", std::nullopt, std::nullopt, 39},
        {"pětadesátého", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CzechNormalizer::compoundTens(c.word), c.tens) << c.word;
        EXPECT_EQ(CzechNormalizer::ordinalValue(c.word), c.ordinal) << c.word;
        EXPECT_EQ(CzechNormalizer::compoundOrdinal(c.word), c.compoundOrdinal) << c.word;
    }
}

TEST(CzechNumberWords, GroupedDigits) {
    EXPECT_EQ(CzechNormalizer::groupedDigits(0), "0");
    EXPECT_EQ(CzechNormalizer::groupedDigits(2500), "2500");
    // The largest value written without a blank; one more digit starts the grouping.
    EXPECT_EQ(CzechNormalizer::groupedDigits(9999), "9999");
    EXPECT_EQ(CzechNormalizer::groupedDigits(12500), "12 500");
    EXPECT_EQ(CzechNormalizer::groupedDigits(999999), "999 999");
    EXPECT_EQ(CzechNormalizer::groupedDigits(1234567), "1 234 567");
    // Too big for 32 bits, so this row also holds the parameter to 64 bits.
    EXPECT_EQ(CzechNormalizer::groupedDigits(10000000000), "10 000 000 000");
}

// Adding or removing a word form changes a count here, so a deliberate change to a table needs its
// number updated as well. The counts do not check the values; the parsing tests do that for the
// forms they use.
TEST(CzechNumberWords, TablesAreComplete) {
    EXPECT_EQ(CzechNormalizer::unitWords().size(), 33u);
    EXPECT_EQ(CzechNormalizer::teenWords().size(), 21u);
    EXPECT_EQ(CzechNormalizer::tensWords().size(), 16u);
    EXPECT_EQ(CzechNormalizer::fusedHundreds().size(), 8u);
    EXPECT_EQ(CzechNormalizer::hundredForms().size(), 5u);
    EXPECT_EQ(CzechNormalizer::thousandForms().size(), 5u);
    EXPECT_EQ(CzechNormalizer::compoundPrefixes().size(), 11u);
    EXPECT_EQ(CzechNormalizer::ordinalStems().size(), 22u);
    EXPECT_EQ(CzechNormalizer::ordinalEndings().size(), 12u);
}

TEST(DecimalInteger, AcceptsOnlyPlainDigits) {
    // Leading zeros are accepted and add nothing to the value.
    EXPECT_EQ(decimalInteger("0012345"), 12345);
    // The largest 64-bit value must still be read, while the next one up must give nothing and not
    // wrap round to a negative number.
    EXPECT_EQ(decimalInteger("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(decimalInteger("9223372036854775808"), std::nullopt);
    EXPECT_EQ(decimalInteger(""), std::nullopt);
    // Signs are refused too, so a result is never negative.
    EXPECT_EQ(decimalInteger("+5"), std::nullopt);
    EXPECT_EQ(decimalInteger("9:30"), std::nullopt);
    EXPECT_EQ(decimalInteger("\u0663"), std::nullopt);  // ARABIC-INDIC DIGIT THREE
}

TEST(CzechPreposition, VeBeforeNumbersReadWithAConsonantCluster) {
    // The larger values are cut down to their leading group first: 3500 is judged as 3 and 200000
    // as 200, and both then fall in a range that takes ‹ve›.
    for (int64_t value : {2, 3, 4, 12, 13, 14, 20, 21, 35, 49, 200, 250, 499, 2000, 3500, 12000, 20000, 21500,
                          200000}) {
        EXPECT_EQ(CzechNormalizer::prepositionBefore(value), "ve") << value;
    }
    // These include the direct neighbours of the ‹ve› ranges, such as 1, 5, 11, 15, 19, 50 and
    // 500, so a limit moved by one shows up here.
    for (int64_t value : {0, 1, 5, 7, 8, 9, 10, 11, 15, 19, 50, 99, 500, 999, 1000, 1989, 5000, 15000, 500000}) {
        EXPECT_EQ(CzechNormalizer::prepositionBefore(value), "v") << value;
    }
    // An empty result asks the caller to keep the preposition as spoken. 150000 belongs here
    // because its leading group is 150.
    for (int64_t value : {100, 120, 199, 100000, 150000}) {
        EXPECT_EQ(CzechNormalizer::prepositionBefore(value), std::nullopt) << value;
    }
}

}  // namespace
}  // namespace velmar
