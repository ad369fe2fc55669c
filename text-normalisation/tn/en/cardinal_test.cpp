/*
 * Pins down cardinal::parse with tables of written text and expected words. One test covers the
 * choice between reading a quantity and reading digit by digit, along with malformed input; the
 * other covers the upper limit. Both pass their table to expect_cases, so a new case is just
 * another row.
 */
#include "text-normalisation/tn/en/cardinal.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace textproc::tn::en::cardinal {
namespace {

struct Case {
    const char* text;
    // std::nullopt means that parse must decline the text.
    std::optional<std::string> spoken;
};

void expect_cases(const Case* begin, const Case* end) {
    // EXPECT_EQ carries on after a mismatch, so one run reports every failing row, with its text
    // in quotes to make blanks visible.
    for (const Case* c = begin; c != end; ++c) EXPECT_EQ(parse(c->text), c->spoken) << '"' << c->text << '"';
}

// For plain runs, length and first digit decide: nine digits ("123456789") are a quantity, ten are
// a code, and a leading zero makes a code unless the zero stands alone. A minus sign or a comma
// makes any length a quantity.
TEST(CardinalTest, ReadsQuantitiesAndDigitRuns) {
    const Case cases[] = {
        {"1,234", "one thousand two hundred and thirty four"},
        {"0", "zero"},
        {"7", "seven"},
        {"00", "zero zero"},
        {"-0", "minus zero"},
        {"2024", "two thousand twenty four"},
        {"1000", "one thousand"},
        {"105", "one hundred and five"},
        {"12345", "twelve thousand three hundred and forty five"},
        {"0123", "zero one two three"},
        {"10000", "ten thousand"},
        {"123456789", "one hundred twenty three million four hundred fifty six thousand seven hundred and eighty nine"},
        // From ten digits on a plain run is a code: account and telephone numbers.
        {"5551234567", "five five five one two three four five six seven"},
        {"10,000", "ten thousand"},
        {"12,345", "twelve thousand three hundred and forty five"},
        {"-12345", "minus twelve thousand three hundred and forty five"},
        {"5,", "five"},
        {"0,123", "one hundred and twenty three"},  // a comma makes it a quantity
        {"\u00a0 1,234\u2003", "one thousand two hundred and thirty four"},
        {",,,", std::nullopt},
        {"1.5", std::nullopt},
        {"-", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"+5", std::nullopt},
        {"--5", std::nullopt},
        {"1 234", std::nullopt},
        {"12a", std::nullopt},
        {"١٢", std::nullopt},  // only ASCII digits
    };
    expect_cases(std::begin(cases), std::end(cases));
}

// The first and third rows sit on either side of the limit, which applies to the magnitude, so the
// negative row is declined too. 2^128 would become 0 if cut to 128 bits, so its row also guards
// against an overflow being read as "zero".
TEST(CardinalTest, DeclinesValuesFromTwoThousandQuintillion) {
    const Case cases[] = {
        {"1,999,999,999,999,999,999,999",
         "nineteen hundred ninety nine quintillion nine hundred ninety nine quadrillion nine hundred ninety nine "
         "trillion nine hundred ninety nine billion nine hundred ninety nine million nine hundred ninety nine "
         "thousand nine hundred and ninety nine"},
        {"1,000,000,000,000,000,000,000", "ten hundred quintillion"},
        {"2,000,000,000,000,000,000,000", std::nullopt},
        {"-2,000,000,000,000,000,000,000", std::nullopt},
        {"340,282,366,920,938,463,463,374,607,431,768,211,456", std::nullopt},  // 2^128
        {"999,999,999,999,999,999,999,999,999,999,999,999,999,999", std::nullopt},
    };
    expect_cases(std::begin(cases), std::end(cases));
}

}  // namespace
}  // namespace textproc::tn::en::cardinal
