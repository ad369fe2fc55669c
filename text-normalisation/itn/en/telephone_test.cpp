#include "text-normalisation/itn/en/telephone.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace textproc::itn::en::telephone {
namespace {

TEST(ItnTelephoneTest, WritesSpokenDigitStrings) {
    const struct {
        const char* spoken;
        std::optional<std::string> written;
    } cases[] = {
        // Telephone numbers, grouped by their number of digits.
        {"five five five", "555"},
        {"five five five one", "555-1"},
        {"five five five one two", "555-12"},
        {"five five five one two three", "555-123"},
        {"five five five one two three four", "555-1234"},
        {"one two three four five six seven eight", "123-45678"},
        {"one two three four five six seven eight nine", "123-456789"},
        {"one two three four five six seven eight nine zero", "123-456-7890"},
        {"one two three four five six seven eight nine zero one", "1 234-567-8901"},
        {"one two three four five six seven eight nine zero one two", "123 4567 8 9012"},
        {"one two three four five six seven eight nine zero one two three", "123 4567 89 0123"},
        {"Five Five Five One Two Three Four", "555-1234"},
        {"call five five five one two three four", "555-1234"},  // words that read as nothing are skipped
        {"double oh seven", "007"},
        {"triple five", "555"},
        {"double twenty", "202-0"},  // the digits 2020
        {"twenty one twelve", "211-2"},
        {"one two", std::nullopt},
        {"seven", std::nullopt},
        {"five and ten", std::nullopt},  // "and" joins two numbers
        {"between twenty and thirty", std::nullopt},
        {"one eight hundred five five five one two one two", std::nullopt},  // a scale word anywhere
        {"five five five one two three four thousand", std::nullopt},
        // A country code after "plus".
        {"plus forty four two zero seven nine four six zero nine five eight", "+44 207-946-0958"},
        {"plus one five five five one two three four", "+15 551-234"},  // two digit words are the code
        {"plus one two zero seven", "+12 07"},
        {"plus seven five five five", "+75 55"},
        {"plus thirty oh five five five", "+30 055-5"},
        {"plus forty four one", "+44 1"},
        {"plus banana one two", "12"},  // no code: "plus" allows a short number, written without "+"
        {"plus seven", std::nullopt},
        {"plus twenty", std::nullopt},
        // IP addresses.
        {"one nine two dot one six eight dot zero dot one", "192.168.0.1"},
        {"ten dot twenty", "10.20"},
        {"twenty one dot double five dot one", "21.55.1"},
        {"double twenty dot one", "2020.1"},
        {"One Two Seven Dot Zero Dot Zero Dot One", "127.0.0.1"},
        {"hello dot world", std::nullopt},
        {"one dot hello", std::nullopt},
        {"one dot  dot two", std::nullopt},
        // Social security numbers.
        {"ssn one two three four five six seven eight nine", "ssn is 123-45-6789"},
        {"ssn is one two three four five six seven eight nine", "ssn is 123-45-6789"},
        {"my SSN is one two three four five six seven eight nine", "my SSN is 123-45-6789"},
        {"My SSN is one two three four five six seven eight nine", "my SSN is 123-45-6789"},  // as specified
        {"SSN one two three four five six seven eight nine zero", "SSN is 123-45-6789"},
        {"ssn one two three four five six seven eight", std::nullopt},
        {"ssn", std::nullopt},
        // Letter-and-number codes.
        {"r t x forty ninety", "RTX 4090"},
        {"g t x one zero eight zero", "GTX 1080"},
        {"u s b three", "USB 3"},
        {"a b c one two three", "abc 123"},
        {"A B C one two three", "abc 123"},
        {"seven two seven b", "727b"},
        {"four x four", "4x4"},
        {"nineteen eighty b", "1980b"},
        {"twenty one a", "21a"},
        {"hello x five", "hello x5"},
        {"b fifteen", "b 15"},
        {"b hundred one", "b hundred1"},
        {"five six hello a b", "56 hello ab"},  // no space left after a closing run of letters
        {"o one two three", "012-3"},  // "o" is a digit, no letter: a telephone number
        // Commas and "point" are never telephone readings.
        {"one point two", std::nullopt},
        {"five five five, one two three four", std::nullopt},
        {"one nine two dot one point five", std::nullopt},
        {"hello world", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.spoken), c.written) << '"' << c.spoken << '"';
}

// The label is cut from the text as written at the place found in a folded copy; a capital whose
// full lower case is longer ("İ" → "i̇") must not shift that place.
TEST(ItnTelephoneTest, KeepsSsnLabelWithNonAsciiCapitals) {
    EXPECT_EQ(parse("İ SSN one two three four five six seven eight nine"), "İ SSN is 123-45-6789");
    EXPECT_EQ(parse("İİİ Ssn is one two three four five six seven eight nine"), "İİİ Ssn is 123-45-6789");
    EXPECT_EQ(parse("  İSSN one two three four five six seven eight nine"), "İ SSN is 123-45-6789");
}

TEST(ItnTelephoneTest, ReadsPhoneWordsToDigits) {
    const struct {
        const char* words;
        std::optional<std::string> digits;
    } cases[] = {
        {"one two three", "123"},
        {"zero o oh", "000"},
        {"twenty one", "21"},
        {"twenty", "20"},
        {"ten five", "15"},  // read together as fifteen, as specified
        {"one hundred", "1100"},
        {"double five", "55"},
        {"double twenty", "2020"},
        {"double", std::nullopt},
        {"double banana five", "5"},
        {"triple oh", "000"},
        {"triple twenty", "20"},
        {"DOUBLE Five", "55"},
        {"banana", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(phone_words_to_digits(c.words), c.digits) << '"' << c.words << '"';
}

TEST(ItnTelephoneTest, TestsWords) {
    EXPECT_TRUE(is_teen_word("ten"));
    EXPECT_TRUE(is_teen_word("Nineteen"));
    EXPECT_FALSE(is_teen_word("twenty"));
    EXPECT_TRUE(is_tens_word("ninety"));
    EXPECT_FALSE(is_tens_word("ten"));
    EXPECT_FALSE(is_tens_word("hundred"));
    EXPECT_TRUE(is_hardware_word("HDMI"));
    EXPECT_TRUE(is_hardware_word("rx"));
    EXPECT_FALSE(is_hardware_word("x"));
    EXPECT_EQ(digit_word_char("Oh"), '0');
    EXPECT_EQ(digit_word_char("o"), '0');
    EXPECT_EQ(digit_word_char("nine"), '9');
    EXPECT_EQ(digit_word_char("ten"), std::nullopt);
    EXPECT_TRUE(has_scale_word("one Hundred five"));
    EXPECT_TRUE(has_scale_word("two lakh"));
    EXPECT_FALSE(has_scale_word("hundreds of them"));
    EXPECT_FALSE(has_scale_word(""));
}

}  // namespace
}  // namespace textproc::itn::en::telephone
