#include "text-normalisation/tn/en/decimal.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace textproc::tn::en::decimal {
namespace {

TEST(DecimalTest, ReadsDecimalsAndScaledNumbers) {
    const struct {
        const char* text;
        std::optional<std::string> spoken;
    } cases[] = {
        {"3.14", "three point one four"},
        {"0.5", "zero point five"},
        {"-2.5", "minus two point five"},
        {"3.05", "three point zero five"},
        {"1.50", "one point five zero"},
        {".5", "point five"},
        {"-.5", "minus point five"},
        {"\u2003 12.25 ", "twelve point two five"},
        {"1.", std::nullopt},
        {"1.2.3", std::nullopt},
        {"+1.5", std::nullopt},
        {"1.+5", std::nullopt},
        {"1,000.5", std::nullopt},
        {"5", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {"9223372036854775808.5", std::nullopt},
        // Scale words: no space needed before them, white space before them dropped.
        {"1.5 million", "one point five million"},
        {"5 million", "five million"},
        {"5million", "five million"},
        {"2.5 billion", "two point five billion"},
        {"3 trillion", "three trillion"},
        {"4.2 quadrillion", "four point two quadrillion"},
        {"7 quintillion", "seven quintillion"},
        {"-3 thousand", "minus three thousand"},
        {"1.5\t thousand", "one point five thousand"},
        {"million", std::nullopt},
        {"5 Million", std::nullopt},
        {"five million", std::nullopt},
        {"1.5 thousand million", std::nullopt},
        {"9223372036854775808 million", std::nullopt},
        // Scale letters: upper case, after one space.
        {"5 M", "five M"},
        {"2.5 K", "two point five K"},
        {"1 B", "one B"},
        {"3.5 G", "three point five G"},
        {"-1 T", "minus one T"},
        // Joined to the number, a letter is spoken as its scale word; one digit before it is a name.
        {"1.5M", "one point five million"},
        {"2.5B", "two point five billion"},
        // A whole number with a B is a house or seat, not billions: a currency sign makes those.
        {"221B", std::nullopt},
        {"12B", std::nullopt},
        {"-2.5B", "minus two point five billion"},
        {"300K", "three hundred thousand"},
        {"-1.5M", "minus one point five million"},
        {"10M", "ten million"},
        {"4K", std::nullopt},
        {"3M", std::nullopt},
        {"1.5G", std::nullopt},
        {"1.5k", std::nullopt},
        {"1.5.M", std::nullopt},
        {"1.5 m", std::nullopt},
        {"1.5\u00a0M", std::nullopt},
        {"M", std::nullopt},
        {" M", std::nullopt},
        {"5 X", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.text), c.spoken) << '"' << c.text << '"';
}

TEST(DecimalTest, ReadsVersionsWithTheirPoints) {
    const struct {
        const char* text;
        std::optional<std::string> spoken;
    } cases[] = {
        // Three or more dotted groups led by a small number are a version.
        {"10.0.19041", "ten point zero point one nine zero four one"},
        {"1.2.3", "one point two point three"},
        {" 2.10.1.4 ", "two point one zero point one point four"},
        {"0.3.0", "zero point three point zero"},
        {"3.14", std::nullopt},
        {"555.123.4567", std::nullopt},
        {"1.800.555.1234", std::nullopt},
        {"01.23.45", std::nullopt},
        {"1..2", std::nullopt},
        {"1.2.", std::nullopt},
        {"1.2.x", std::nullopt},
        // A "v" joined to it is said first.
        {"v1.2.3", "v one point two point three"},
        {"V10.0.1", "V ten point zero point one"},
        {"v1.2", std::nullopt},
        {"v", std::nullopt},
        {"vv1.2.3", std::nullopt},
        {"x1.2.3", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_version(c.text), c.spoken) << '"' << c.text << '"';
}

}  // namespace
}  // namespace textproc::tn::en::decimal
