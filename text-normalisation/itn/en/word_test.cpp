#include "text-normalisation/itn/en/word.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace textproc::itn::en::word {
namespace {

TEST(ItnWordTest, WritesLetterNumberTokensAndTrailingMarks) {
    const struct {
        const char* spoken;
        std::optional<std::string> written;
    } cases[] = {
        // Spelled letters, then one number word.
        {"b two", "b2"},
        {"x one", "x1"},
        {"A B C twelve", "ABC12"},
        {"B TWELVE", "B12"},
        {"a two", "a2"},
        {"a hundred", std::nullopt},  // the article and a number
        {"A thousand", std::nullopt},
        {"b zero", "b0"},
        {"x hundred", "x100"},
        {"q quintillion", "q1000000000000000000"},
        {"q sextillion", std::nullopt},  // beyond 64 bits
        {"b\ttwo", "b2"},
        {"b\u00a0two", "b2"},  // no-break space is white space too
        {"xy one", std::nullopt},
        {"b twenty five", std::nullopt},  // the number is the last word alone
        {"b oh", std::nullopt},
        {"b a", std::nullopt},  // "a" is no number
        {"1 two", std::nullopt},
        {"\u00e9 two", std::nullopt},  // ASCII letters only
        {"two", std::nullopt},
        {"b two!", std::nullopt},
        // A number, then one ASCII punctuation mark; a closing mark sits on the number.
        {"twenty five!", "25!"},
        {"twenty five !", "25!"},
        {"thirty two?", "32?"},
        {"minus five?", "-5?"},
        {"negative forty,", "-40,"},
        {"five;", "5;"},
        {"zero.", "zero."},      // the cardinal rule keeps "zero" a word
        {"Twelve!", "Twelve!"},  // and a capitalised lone "Twelve"
        {"five/", "5 /"},
        {"five:", "5:"},
        {"five@", "5 @"},
        {"five[", "5 ["},
        {"five`", "5 `"},
        {"five{", "5 {"},
        {"five~", "5 ~"},
        {"twenty five! ", std::nullopt},  // the mark must be the last character
        {"twenty five\u2026", std::nullopt},
        {"hello!", std::nullopt},
        {"..", std::nullopt},
        {".", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.spoken), c.written) << '"' << c.spoken << '"';
}

}  // namespace
}  // namespace textproc::itn::en::word
