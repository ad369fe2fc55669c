/*
 * Runs one table of texts through signedDecimal, comparing each result with the expected number or
 * with none for a rejected text.
 */
#include "platform/text/decimal.h"

#include <cstdint>
#include <optional>

#include <gtest/gtest.h>

namespace platform::text {
namespace {

TEST(SignedDecimal, TakesASignAndDigitsWithinSixtyFourBits) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> expected;
    };
    // The limits come in pairs: 9223372036854775807 parses and one more does not, while the
    // negative side reaches one further, to -9223372036854775808.
    const Case cases[] = {
        {"0", 0},
        {"007", 7},
        {"+12", 12},
        {"-12", -12},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"+-1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"12a", std::nullopt},
        {"1.0", std::nullopt},
        {"\xd9\xa3", std::nullopt},  // an Arabic-Indic digit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(signedDecimal(c.text), c.expected);
    }
}

}  // namespace
}  // namespace platform::text
