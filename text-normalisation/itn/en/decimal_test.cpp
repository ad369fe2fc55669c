#include "text-normalisation/itn/en/decimal.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace textproc::itn::en::decimal {
namespace {

TEST(ItnDecimalTest, WritesSpokenDecimals) {
    const struct {
        const char* spoken;
        std::optional<std::string> written;
    } cases[] = {
        {"one point five", "1.5"},
        {"point five", "0.5"},
        {"point two five", "0.25"},
        {"minus one point two", "-1.2"},
        {"minus point two five", "-0.25"},
        {"negative point five", "-0.5"},
        {"negative one point five", "-1.5"},
        {"zero point zero five", "0.05"},
        {"three point one four one five nine", "3.14159"},
        {"two point oh five", "2.05"},
        {"one point twenty five", "1.205"},  // each fraction word adds its own digits
        {"twenty three point seven", "23.7"},
        {"one hundred twenty point five", "120.5"},
        {"  One Point Five  ", "1.5"},
        {"ONE POINT FIVE", "1.5"},
        // A trailing scale word stays as written.
        {"one point five million", "1.5 million"},
        {"One Point Five Million", "1.5 Million"},
        {"two point five million", "2.5 million"},
        {"three point two billion", "3.2 billion"},
        {"four point five trillion", "4.5 trillion"},
        {"one point five thousand", "1.5 thousand"},
        {"five billion", "5 billion"},
        {"five million", "5 million"},
        {"two thousand", "2 thousand"},
        {"twenty five MILLION", "25 MILLION"},
        {"two hundred thousand", "200 thousand"},
        // The scale word multiplies only a count below a thousand: a whole number is the cardinal's.
        {"one million two hundred thousand", std::nullopt},
        {"one thousand five hundred million", std::nullopt},
        {"five and ten million", std::nullopt},
        // The whole-number reading before a scale word fails, so the words are read as a decimal.
        {"minus five million", std::nullopt},
        {"banana million", std::nullopt},
        {"million", std::nullopt},
        // No point and no scale, or words that do not read.
        {"five", std::nullopt},
        {"twenty five", std::nullopt},
        {"point", std::nullopt},
        {"one point", std::nullopt},
        {"minus point", std::nullopt},
        {"one point banana", std::nullopt},
        {"banana point five", std::nullopt},
        {"one point and", std::nullopt},
        {"minus", std::nullopt},
        {"negative", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.spoken), c.written) << '"' << c.spoken << '"';
}

TEST(ItnDecimalTest, ReadsDecimalWordsWithoutScale) {
    const struct {
        const char* words;
        std::optional<std::string> written;
    } cases[] = {
        {"one point five", "1.5"},
        {"minus point five", "-0.5"},
        {"negative point five", "-0.5"},
        {" point five", "0.5"},  // an empty whole part before " point "
        {"point five million", "0.51000000"},  // "million" is a cardinal fraction word, as specified
        {"five million", std::nullopt},
        {"minus ", std::nullopt},
        {"negative ", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decimal_words_to_string(c.words), c.written) << '"' << c.words << '"';
    }
}

}  // namespace
}  // namespace textproc::itn::en::decimal
