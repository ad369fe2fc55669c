/*
 * Runs parse over a table of equations and compares the complete spoken text, or its absence. The
 * rows cover repeated and dangling operators, unusual white space, the largest signed 64-bit value
 * and the one after it, and tokens that make the whole text unreadable.
 */
#include "text-normalisation/tn/en/math.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace textproc::tn::en::math {
namespace {

TEST(MathTest, ParseSpeaksEquations) {
    // A row with std::nullopt expects no reading at all, as for "2x=4", rather than a partly
    // spoken equation.
    const struct {
        const char* text;
        std::optional<std::string> spoken;
    } cases[] = {
        {"2+2=4", "two plus two equals four"},
        {"x = 5", "x equals five"},
        {"10/2=5", "ten divided by two equals five"},
        {"a*b=c", "a times b equals c"},
        {"1-2=-1", "one minus two equals minus one"},
        {"E = mc", "E equals mc"},
        {"E=mc2", std::nullopt},
        {"3.5+1=4.5", std::nullopt},
        {"2+2", std::nullopt},
        {"x==y", "x equals equals y"},
        {"=", "equals"},
        {"x=", "x equals"},
        {"007=7", "seven equals seven"},
        {"x=y/2", "x equals y divided by two"},
        {"  x\t=\u00A05 ", "x equals five"},
        {"1000000=10*100000", "one million equals ten times one hundred thousand"},
        {"9223372036854775807=x",
         "nine quintillion two hundred twenty three quadrillion three hundred seventy two trillion thirty six "
         "billion eight hundred fifty four million seven hundred seventy five thousand eight hundred seven equals x"},
        {"9223372036854775808=x", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"2x=4", std::nullopt},
        {"x^2=4", std::nullopt},
        {"\u00E9=1", std::nullopt},
        {"(1)=1", std::nullopt},
    };
    // The input is printed in quotes so that blank rows can be told apart in a failure message.
    for (const auto& c : cases) EXPECT_EQ(parse(c.text), c.spoken) << '"' << c.text << '"';
}

}  // namespace
}  // namespace textproc::tn::en::math
