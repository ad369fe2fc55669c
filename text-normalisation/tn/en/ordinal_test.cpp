/*
 * Checks written ordinals against their spoken form in one table, where an empty optional marks
 * text that must be declined. The rows cover matching suffixes, mismatched ones, mixed case,
 * surrounding spaces and malformed numbers. The last two rows straddle the signed 64-bit limit:
 * the largest value is read, the next one is declined.
 */
#include "text-normalisation/tn/en/ordinal.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace textproc::tn::en::ordinal {
namespace {

// The mismatch rows fall on both sides of 100: "12nd" keeps its number words, while "123th" is
// read digit by digit. "11st" is a mismatch although 11 ends in 1.
TEST(OrdinalTest, ReadsOrdinalsAndSpeaksMismatchedSuffixes) {
    const struct {
        const char* text;
        std::optional<std::string> spoken;
    } cases[] = {
        {"1st", "first"},
        {"2nd", "second"},
        {"12th", "twelfth"},
        {"13th", "thirteenth"},
        {"21st", "twenty first"},
        {"22nd", "twenty second"},
        {"101st", "one hundred first"},
        {"111th", "one hundred eleventh"},
        {"1,000th", "one thousandth"},
        {"0th", "zeroth"},
        {" 3rd\u00a0", "third"},
        // The suffix does not fit: the number without ordinal form, then the suffix as written.
        {"12nd", "twelve nd"},
        {"11st", "eleven st"},
        {"3th", "three th"},
        {"123th", "one two three th"},
        {"1,112nd", "one one one two nd"},
        {"ST", std::nullopt},
        // The suffix in any case.
        {"1ST", "first"},
        {"1St", "first"},
        {"2ND", "second"},
        {"3Rd", "third"},
        {"12ND", "twelve ND"},
        {"1.5th", std::nullopt},
        {"st", std::nullopt},
        {"1", std::nullopt},
        {"", std::nullopt},
        {",th", std::nullopt},
        {"-1st", std::nullopt},
        {"1 st", std::nullopt},
        {"9223372036854775807th", "nine quintillion two hundred twenty three quadrillion three hundred seventy two "
                                  "trillion thirty six billion eight hundred fifty four million seven hundred "
                                  "seventy five thousand eight hundred seventh"},
        {"9223372036854775808th", std::nullopt},
    };
    // The quotes make leading and trailing spaces visible in a failure message.
    for (const auto& c : cases) EXPECT_EQ(parse(c.text), c.spoken) << '"' << c.text << '"';
}

}  // namespace
}  // namespace textproc::tn::en::ordinal
