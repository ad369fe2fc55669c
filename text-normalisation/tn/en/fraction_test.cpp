#include "text-normalisation/tn/en/fraction.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace textproc::tn::en::fraction {
namespace {

TEST(FractionTest, ReadsFractionsAndMixedNumbers) {
    const struct {
        const char* text;
        std::optional<std::string> spoken;
    } cases[] = {
        {"1/2", "one half"},
        {"2/3", "two thirds"},
        {"1/3", "one third"},
        {"3/4", "three quarters"},
        {"1/4", "one quarter"},
        {"3/2", "three halves"},
        {"3/1", "three over one"},
        {"1/5", "one fifth"},
        {"5/8", "five eighths"},
        {"1/100", "one one hundredth"},
        {"2/21", "two twenty firsts"},
        {"1/0", "one zeroth"},
        {"-1/2", "minus one half"},  // one, whatever its sign, takes the singular
        {"-1/5", "minus one fifth"},
        {"-3/4", "minus three quarters"},
        // Round the clock, not a fraction.
        {"24/7", "twenty four seven"},
        {"24/8", "twenty four eighths"},
        // Two shares of a hundred are a split, said as two numbers.
        {"50/50", "fifty fifty"},
        {"80/20", "eighty twenty"},
        {"60/40", "sixty forty"},
        {"50/49", "fifty forty ninths"},
        {"5/95", "five ninety fifths"},
        {"50/050", "fifty fiftieths"},
        {"1/2nd", "one half"},
        {"1/4th", "one quarter"},
        {"3/8TH", "three eighths"},
        {"1 / 2", "one half"},
        {" 1/2 ", "one half"},
        {"1 1/2", "one and a half"},
        {"1 1 / 2", "one and a half"},
        {"2 1/4", "two and one quarter"},
        {"3 3/8", "three and three eighths"},
        {"1 2/3", "one and two thirds"},
        {"3 1/2nd", "three and a half"},
        {"5 3/1", "five and three over one"},
        {"a 1/2", std::nullopt},
        {"1/x", std::nullopt},
        {"x/2", std::nullopt},
        {"1/th", std::nullopt},
        {"1/2/3", std::nullopt},
        {"1/", std::nullopt},
        {"/2", std::nullopt},
        {"12", std::nullopt},
        {"", std::nullopt},
        {"1 2", std::nullopt},
        {"1 1/x", std::nullopt},
        {"1  / 2", std::nullopt},  // only single spaces around the slash go
        {"1/9223372036854775808", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.text), c.spoken) << '"' << c.text << '"';

    // A lone half after a whole number is "a half"; on its own it is "one half".
    const struct {
        const char* text;
        bool mixed;
        std::optional<std::string> spoken;
    } words[] = {
        {"1/2", true, "a half"},
        {"1/2", false, "one half"},
        {"3/2", true, "three halves"},
        {"1/4", true, "one quarter"},
        {" 1 / 2nd ", true, "a half"},
        {"12", true, std::nullopt},
    };
    for (const auto& w : words) EXPECT_EQ(fraction_words(w.text, w.mixed), w.spoken) << '"' << w.text << '"';
}

}  // namespace
}  // namespace textproc::tn::en::fraction
