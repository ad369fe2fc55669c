/*
 * Compares exact spoken strings for amounts after a currency symbol, and expects std::nullopt for
 * text that is no such amount. money_amount_words is also checked directly, since parse speaks the
 * minus sign itself and so never hands that function a negative number. The last test guards the
 * word "point", which must have a digit after it. The tests share no state and can run in any
 * order.
 */
#include "text-normalisation/tn/en/money.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace textproc::tn::en::money {
namespace {

struct Case {
    const char* text;
    // Empty means parse must decline; an empty string returned in its place would fail the row.
    std::optional<std::string> spoken;
};

// The fraction rows mark where cents end and spelled digits begin: "$1.5" has fifty cents and
// "$5.000" has none, but "$1.125" is spelled out. The range rows pass 2^63 - 1 and then one more
// in a plain, a decimal and a scaled amount, because each of these converts its whole part on its
// own.
TEST(MoneyTest, ParseSpeaksAmountsAfterACurrencySymbol) {
    const Case cases[] = {
        // Currencies, with the minor unit's singular and plural.
        {"$5", "five dollars"},
        {"US$5", "five us dollars"},
        {"US$", std::nullopt},
        {"\u20AC1", "one euro"},
        {"\u00A5100", "one hundred yen"},
        {"\u20A95000", "five thousand won"},
        {"\u00A30.01", "one penny"},
        {"\u00A32.50", "two pounds fifty pence"},
        {"\u00A31.01", "one pound one penny"},
        {"\u20AC2.01", "two euros one cent"},
        {"$1", "one dollar"},
        {"$0", "zero dollars"},
        {"$1,005", "one thousand and five dollars"},
        {"$1,234.56", "one thousand two hundred and thirty four dollars fifty six cents"},
        {"$1.05", "one dollar five cents"},
        {"$12.50", "twelve dollars fifty cents"},
        {"$1.5", "one dollar fifty cents"},
        {"$100.10", "one hundred dollars ten cents"},
        {"$0.00", "zero dollars"},
        {"$0.05", "five cents"},
        {"$.01", "one cent"},
        {"$.5", "fifty cents"},
        {"$5.00", "five dollars"},
        {"  $ 5 ", "five dollars"},
        {"", std::nullopt},
        {" \t", std::nullopt},
        // Odd fractions.
        {"$5.", "five dollars"},
        {"$.", "zero dollars"},
        {"$,", std::nullopt},
        {"$1.999", "one point nine nine nine dollars"},
        {"$1.125", "one point one two five dollars"},
        {"$.125", "point one two five dollars"},
        {"$5.000", "five dollars"},
        {"$1.2.3", "one point two three dollars"},
        {"$1.5,", std::nullopt},
        // Scales, as words and as letters; the plural even for one.
        {"$1.5M", "one point five million dollars"},
        {"$1.5 million", "one point five million dollars"},
        {"$5million", "five million dollars"},
        {"$5M", "five million dollars"},
        {"$1M", "one million dollars"},
        {"$5m", "five million dollars"},
        {"$5 k", "five thousand dollars"},
        {"$2.5B", "two point five billion dollars"},
        {"$3T", "three trillion dollars"},
        {"$7 thousand", "seven thousand dollars"},
        {"$5 Million", std::nullopt},
        {"$1,000.5 million", std::nullopt},
        {"$.5M", std::nullopt},
        {"$2,500k", "two thousand five hundred thousand dollars"},
        {"$M", std::nullopt},
        // The symbol comes first; a minus sign only before it, spoken first.
        {"5 dollars", std::nullopt},
        {"5$", std::nullopt},
        {"USD 5", std::nullopt},
        {"-$5", "minus five dollars"},
        {"-$1.50", "minus one dollar fifty cents"},
        {"-$2.5B", "minus two point five billion dollars"},
        {"--$5", std::nullopt},
        {"- $5", std::nullopt},
        {"-", std::nullopt},
        {"-5", std::nullopt},
        {"$-5", std::nullopt},
        {"$+5", std::nullopt},
        {"$1 000", std::nullopt},
        // The signed 64-bit range.
        {"$9223372036854775807",
         "nine quintillion two hundred twenty three quadrillion three hundred seventy two trillion thirty six "
         "billion eight hundred fifty four million seven hundred seventy five thousand eight hundred and seven "
         "dollars"},
        {"$9223372036854775808", std::nullopt},
        {"$9223372036854775808.50", std::nullopt},
        {"$9223372036854775808M", std::nullopt},
        // Per-unit forms.
        {"$15/hr", "fifteen dollars per hour"},
        {"$15 / hr", "fifteen dollars per hour"},
        {"$1.5M/yr", "one point five million dollars per year"},
        {"\u00A3300/wk", "three hundred pounds per week"},
        {"$2/d", "two dollars per day"},
        {"$9.99/mo", "nine dollars ninety nine cents per month"},
        {"$1/min", "one dollar per minute"},
        {"$1/sec", "one dollar per second"},
        {"$15/hour", std::nullopt},
        {"$15/Hr", std::nullopt},
        {"$15/hr/yr", std::nullopt},
        {"15/hr", std::nullopt},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the quotes make outer spaces
    // visible in the message.
    for (const auto& c : cases) EXPECT_EQ(parse(c.text), c.spoken) << '"' << c.text << '"';
}

// The rows separate the cases for the last group: 1005 has "and" after the thousand, 1250 has it
// after the hundred, and 1100 has none because nothing follows the hundred. Higher groups get none
// either: the 123 in 123456 is "one hundred twenty three".
TEST(MoneyTest, AmountWordsPutAndBeforeTheLastHundredOrTens) {
    const struct {
        // Signed 64-bit like the parameter, so the lowest value, whose negation does not fit the
        // type, can be a row.
        std::int64_t amount;
        const char* words;
    } cases[] = {
        {0, "zero"},
        {-5, "minus five"},
        {-1005, "minus one thousand five"},
        {1, "one"},
        {105, "one hundred and five"},
        {100, "one hundred"},
        {1'000, "one thousand"},
        {1'005, "one thousand and five"},
        {1'100, "one thousand one hundred"},
        {1'250, "one thousand two hundred and fifty"},
        {2'000'050, "two million and fifty"},
        {1'000'100, "one million one hundred"},
        {123'456, "one hundred twenty three thousand four hundred and fifty six"},
        {std::numeric_limits<std::int64_t>::min(),
         "minus nine quintillion two hundred twenty three quadrillion three hundred seventy two trillion thirty "
         "six billion eight hundred fifty four million seven hundred seventy five thousand eight hundred eight"},
    };
    // The function returns a std::string, so the words are compared as text and not as pointers.
    for (const auto& c : cases)
        EXPECT_EQ(money_amount_words(c.amount), c.words) << static_cast<long long>(c.amount);
}

// Covers both places that say "point": scaled amounts, and decimals with three or more significant
// characters after the dot.
TEST(MoneyTest, PointIsNeverSpokenWithoutADigitAfterIt) {
    // Read literally these would leave "point" followed by an empty word list and a double space.
    EXPECT_EQ(parse("$1.M"), std::nullopt);
    // The fraction is a lone comma, which is not empty text but spells no digit.
    EXPECT_EQ(parse("$1.,M"), std::nullopt);
    // The three commas count as significant characters, so this takes the digit-by-digit path and
    // not the one for cents.
    EXPECT_EQ(parse("$1.,,,"), std::nullopt);
    // The comma is skipped in spelling, and the 5 after it is enough to keep the reading.
    EXPECT_EQ(parse("$1.,5M"), "one point five million dollars");
}

}  // namespace
}  // namespace textproc::tn::en::money
