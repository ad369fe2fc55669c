/*
 * Runs the fraction parser over one table of spoken inputs and compares each result with the exact
 * text, or the absence of a result, given beside it.
 */
#include "text-normalisation/itn/en/fraction.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace textproc::itn::en::fraction {
namespace {

// The denominator comes from the last word and the numerator from all words before it, so "one
// hundred thirds" is 100 over 3. Fractions are not reduced: "two halves" stays "2/2".
TEST(ItnFractionTest, WritesSpokenFractions) {
    const struct {
        const char* spoken;
        // No value means the words must be refused, which is a different outcome from an empty
        // string.
        std::optional<std::string> written;
    } cases[] = {
        {"one half", "1/2"},
        {"two halves", "2/2"},
        {"one quarter", "1/4"},
        {"three quarters", "3/4"},
        {"two thirds", "2/3"},
        {"one thirds", "1/3"},  // a plural is accepted after one
        {"one fifth", "1/5"},
        {"nine tenths", "9/10"},
        {"three twentieths", "3/20"},
        {"seven ninetieths", "7/90"},
        {"one hundred thirds", "100/3"},
        {"five hundredths", "5/100"},
        {"one hundredths", "1/100"},
        {"two millionths", "2/1000000"},
        {"two billionths", "2/1000000000"},
        {"One  EIGHTH", "1/8"},
        {"one sextillion halves", "1000000000000000000000/2"},
        {"one and a half", std::nullopt},  // "one and a" is no numerator: never "1/2"
        {"four and one third", std::nullopt},
        // A singular denominator only after one; "hundredth" and larger only plural.
        {"two third", std::nullopt},
        {"two quarter", std::nullopt},
        {"one hundredth", std::nullopt},
        {"one thousandth", std::nullopt},
        {"zero thirds", std::nullopt},
        {"a half", std::nullopt},
        {"half", std::nullopt},
        // No denominator "first", "second" or "zeroth".
        {"one first", std::nullopt},
        {"two seconds", std::nullopt},
        {"twenty one thirty seconds", std::nullopt},
        {"two zeroths", std::nullopt},
        {"two apples", std::nullopt},
        {"banana thirds", std::nullopt},
        {"two-thirds", std::nullopt},
        {"", std::nullopt},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every failing row. The
    // quotes make the empty input and doubled spaces visible in the message.
    for (const auto& c : cases) EXPECT_EQ(parse(c.spoken), c.written) << '"' << c.spoken << '"';
}

}  // namespace
}  // namespace textproc::itn::en::fraction
