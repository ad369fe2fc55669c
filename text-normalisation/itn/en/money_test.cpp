#include "text-normalisation/itn/en/money.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace textproc::itn::en::money {
namespace {

TEST(ItnMoneyTest, WritesSpokenAmounts) {
    const struct {
        const char* spoken;
        std::optional<std::string> written;
    } cases[] = {
        {"one dollars", std::nullopt},
        {"one dollar", "$1"},
        {"one cent", "$0.01"},
        // Whole dollars and the colloquial forms.
        {"five dollars", "$5"},
        {"five dollar", "$5"},
        {"twelve hundred dollars", "$1200"},
        {"five twenty dollars", "$520"},
        {"five ninety nine dollars", "$599"},
        {"five five dollars", "$55"},  // a run of digit words is one number
        {"one thousand two hundred dollars", "$1200"},
        {"twenty five dollars", "$25"},
        {"banana dollars", std::nullopt},
        // Dollars and cents.
        {"five dollars and twenty cents", "$5.20"},
        {"five dollars and twenty", "$5.20"},
        {"one dollar and five cents", "$1.05"},
        {"one dollar and one cent", "$1.01"},
        {"five united states dollars and ten cents", "$5.10"},
        {"five dollars twenty five", "$5.25"},
        {"five dollars and twenty five", "$5.25"},
        {"five dollars twenty cents", "$5.20"},
        {"five dollars one hundred", std::nullopt},  // over 99 without the word cents
        {"five dollars zero", std::nullopt},
        {"banana dollars and five cents", std::nullopt},
        // Cents only.
        {"twenty five cents", "$0.25"},
        {"five cents", "$0.05"},
        {"one hundred fifty cents", "$0.150"},  // 100 or more printed in full
        {"banana cents", std::nullopt},
        // Fractions of a dollar.
        {"one point two five dollars", "$1.25"},
        {"point five dollars", "$.5"},
        {"point oh five dollars", "$.05"},
        {"one point twenty dollars", std::nullopt},  // twenty is no digit word
        {"point twenty dollars", std::nullopt},
        {"banana point five dollars", std::nullopt},
        // Scale words.
        {"five million dollars", "$5 million"},
        {"one point five billion dollars", "$1.5 billion"},
        {"three trillion dollars", "$3 trillion"},
        {"FIVE MILLION DOLLARS", "$5 MILLION"},
        {"Five Million Dollars", "$5 Million"},
        {"one point five point five million dollars", std::nullopt},
        {"ten million yen", "¥10 million"},
        {"three trillion won", "₩3 trillion"},
        {"two billion won", "₩2 billion"},
        {"two point five million yuan", "2.5 million yuan"},
        {"five million yuan", "5 million yuan"},
        {"Ten Million YEN", "¥10 million"},  // the scale word of won and yen is written lower case
        {"one point five million yen", std::nullopt},
        {"two point twenty million yuan", std::nullopt},
        {"five yen", std::nullopt},
        {"five yuan", std::nullopt},
        {"five won", std::nullopt},
        // Case and surrounding white space.
        {"  Five Dollars  ", "$5"},
        {"TWENTY FIVE CENTS", "$0.25"},
        {"FİVE dollars", std::nullopt},  // only ASCII letters are folded
        {"five MİLLION dollars", std::nullopt},
        {"", std::nullopt},
        {"dollars", std::nullopt},
        {"five", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.spoken), c.written) << '"' << c.spoken << '"';
}

// Amounts are written as 64-bit numbers; a larger reading is declined instead of printed wrongly.
TEST(ItnMoneyTest, DeclinesAmountsBeyondSixtyFourBits) {
    EXPECT_EQ(parse("nine quintillion dollars"), "$9000000000000000000");
    EXPECT_EQ(parse("ten quintillion dollars"), std::nullopt);
    EXPECT_EQ(parse("one sextillion million yen"), std::nullopt);
    EXPECT_EQ(parse("five dollars and one sextillion cents"), std::nullopt);
}

TEST(ItnMoneyTest, ReadsWholeCurrencyUnits) {
    const struct {
        const char* words;
        std::optional<std::int64_t> value;
    } cases[] = {
        {"twelve hundred", 1200},
        {"nineteen hundred", 1900},
        {"five twenty", 520},
        {"nine ninety nine", 999},
        {"five ten", 510},
        {"five five", 55},
        {"five", 5},
        {"one hundred", 100},
        {"twenty one", 21},
        // A final "hundred" counts hundreds only below one hundred and only when the words are no
        // cardinal as a whole.
        {"one thousand two hundred", 1200},
        {"two thousand five hundred", 2500},
        {"oh five hundred", 500},
        {"oh one two three hundred", std::nullopt},
        {"banana hundred", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(money_words_to_number(c.words), c.value) << '"' << c.words << '"';
}

TEST(ItnMoneyTest, ReadsDigitWords) {
    const struct {
        const char* words;
        std::optional<std::string> digits;
    } cases[] = {
        {"one two five", "125"},
        {"zero o oh nine", "0009"},
        {"", ""},
        {"one twenty", std::nullopt},
        {"one and two", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(digit_words_to_string(c.words), c.digits) << '"' << c.words << '"';
}

}  // namespace
}  // namespace textproc::itn::en::money
