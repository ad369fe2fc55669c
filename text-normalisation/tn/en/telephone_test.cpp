#include "text-normalisation/tn/en/telephone.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

namespace textproc::tn::en::telephone {
namespace {

using ::testing::ElementsAre;

TEST(TelephoneTest, ParseReadsDigitGroupsAndVanityNumbers) {
    const struct {
        const char* text;
        std::optional<std::string> spoken;
    } cases[] = {
        {"(555) 123-4567", "five five five, one two three, four five six seven"},
        {"+1 555 123 4567", "plus one, five five five, one two three, four five six seven"},
        {"555.123.4567", "five five five, one two three, four five six seven"},
        {"  555.123.4567\t", "five five five, one two three, four five six seven"},
        {"1.800.555.1234", "one, eight zero zero, five five five, one two three four"},
        {"01.23.45.67.89", "zero one, two three, four five, six seven, eight nine"},
        // A version or build number is no telephone number.
        {"10.0.19041", std::nullopt},
        {"10.0.19041.1", std::nullopt},
        // Two pieces are too few for the vanity form.
        {"123-4567", "one two three, four five six seven"},
        // A number ends on a digit: a stop or bracket after it is the sentence's.
        {"555-1234.", std::nullopt},
        {"2024-01-05.", std::nullopt},
        {"(555) 123-4567)", std::nullopt},
        // Digit pieces only: no vanity form, each digit spoken.
        {"1-800-356-9377", "one, eight zero zero, three five six, nine three seven seven"},
        {"+44 20 7946 0958", "plus four four, two zero, seven nine four six, zero nine five eight"},
        {"+ 44 20 7946 0958", "plus four four, two zero, seven nine four six, zero nine five eight"},
        {"+(44) 20 7946 0958", "plus four four, two zero, seven nine four six, zero nine five eight"},
        // A "+" inside the number skips without ending its group.
        {"555+1234 567", "five five five one two three four, five six seven"},
        {"000-000-0000", "zero zero zero, zero zero zero, zero zero zero zero"},
        {"1-800-FLOWERS", "one, eight hundred, FLOWERS"},
        {"1-800-CALL-NOW", "one, eight hundred, CALL NOW"},
        {"CALL-1-800", "CALL one, eight hundred"},
        {"0-800-TAXI", "zero, eight hundred, TAXI"},
        {"1-9223372036854775807-X",
         "one, nine quintillion two hundred twenty three quadrillion three hundred seventy two trillion thirty six "
         "billion eight hundred fifty four million seven hundred seventy five thousand eight hundred seven, X"},
        // A digit piece past 64 bits drops the vanity form; the letters then fail the digit form.
        {"1-9223372036854775808-X", std::nullopt},
        {"12-34", std::nullopt},
        {"555-1234 ext 5", std::nullopt},
        {"1-800-Flowers", std::nullopt},
        {"1-800-GO4IT", std::nullopt},
        {"1--800-FLOWERS", std::nullopt},
        {"1-800-FLOWERS-", std::nullopt},
        {"FLOWERS-CALL-NOW", std::nullopt},
        {"555 123 456", "five five five, one two three, four five six"},
        {"555 12 3", std::nullopt},
        // Ten digits with no separator are no telephone number; "+" is no separator.
        {"5551234567", std::nullopt},
        {"+15551234567", std::nullopt},
        {"555/123/4567", std::nullopt},
        {"555\u00a0123\u00a04567", std::nullopt},
        {"", std::nullopt},
        {" \u3000", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.text), c.spoken) << '"' << c.text << '"';
}

TEST(TelephoneTest, DigitGroupsEndOnlyAtSeparators) {
    EXPECT_THAT(phone_digit_groups("(555) 123-4567"), ElementsAre("555", "123", "4567"));
    EXPECT_THAT(phone_digit_groups("12x34.5"), ElementsAre("1234", "5"));
    EXPECT_THAT(phone_digit_groups("--..()"), ElementsAre());
}

}  // namespace
}  // namespace textproc::tn::en::telephone
