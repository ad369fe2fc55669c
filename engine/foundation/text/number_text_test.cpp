/*
 * Pins the exact text that the number formatters produce, since these strings appear in messages.
 * The cases cover whole numbers, exponents, rounding, sign, the non-finite values and the order of
 * map entries.
 */
#include "engine/foundation/text/number_text.h"

#include <limits>

#include <gtest/gtest.h>

namespace coravox {
namespace {

TEST(NumberTextTest, DoublesAsMessagesWriteThem) {
    const std::vector<std::pair<double, std::string>> cases = {
        {48000.0, "48000.0"}, {16000.0, "16000.0"}, {1.0 / 3.0, "0.3333333333333333"}, {0.5, "0.5"},
        {-2.0, "-2.0"},       {1e16, "1e+16"},      {0.0, "0.0"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"}, {std::numeric_limits<double>::infinity(), "inf"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(doubleText(value), text);
}

}  // namespace
TEST(NumberTextTest, FloatsAndTwoDecimalsAsTheDiagnosticLinesWriteThem) {
    // Widened to double first, 0.3f would print as 0.30000001192092896, so this guards the float
    // instantiation.
    EXPECT_EQ(floatTextWithPoint(0.3f), "0.3");
    EXPECT_EQ(floatTextWithPoint(3.0f), "3.0");
    EXPECT_EQ(floatTextWithPoint(-std::numeric_limits<float>::infinity()), "-inf");
    EXPECT_EQ(floatTextWithPoint(std::numeric_limits<float>::quiet_NaN()), "nan");
    EXPECT_EQ(twoDecimalsText(3.14159), "3.14");
    EXPECT_EQ(twoDecimalsText(-0.5), "-0.50");
    // Fixed notation must hold for large values too, with no switch to an exponent.
    EXPECT_EQ(twoDecimalsText(2.005e9), "2005000000.00");
    EXPECT_EQ(twoDecimalsText(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(twoDecimalsText(std::numeric_limits<double>::quiet_NaN()), "nan");
    // A value that rounds to zero still shows every requested decimal.
    EXPECT_EQ(fixedText(0.0004, 3), "0.000");
    EXPECT_EQ(fixedText(2.5, 1), "2.5");
    EXPECT_EQ(fixedText(1.23456, 4), "1.2346");
}

TEST(NumberTextTest, CountsReadAsADictionary) {
    EXPECT_EQ(countMapText({}), "[:]");
    // The map sorts by key, so 0 comes first although 1 was listed first.
    EXPECT_EQ(countMapText({{1, 1}, {0, 2}}), "[0: 2, 1: 1]");
    EXPECT_EQ(countMapText({{-1, 3}}), "[-1: 3]");
}

}  // namespace coravox
