#include "engine/foundation/text/string_utils.h"

#include <gtest/gtest.h>

namespace coravox {
namespace {

TEST(StringUtilsTest, LevenshteinDistanceOfWords) {
    struct Case {
        const char* a;
        const char* b;
        std::int64_t distance;
    };
    const Case cases[] = {
        {"book", "back", 2},  {"cat", "cart", 1}, {"", "", 0},          {"", "abc", 3}, {"abcd", "", 4},
        {"ab", "ba", 2},      // no transposition step
        {"cafe\u0301", "café", 0},  // canonically equivalent characters are equal
        {"cafe\u0301", "cafe", 1},  // a letter with a combining accent is one character
        {"👍🏽x", "x", 1},
        {"a\r\nb", "a\nb", 1},   // CR LF is one character
        {"a\r\nb", "ab", 1},
        {"kitten", "sitting", 3},  // plain ASCII is compared byte by byte
        {"naïve", "naive", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(StringUtils::levenshteinDistance(c.a, c.b), c.distance) << c.a << " " << c.b;
}

TEST(StringUtilsTest, LevenshteinDistanceOfSequences) {
    const std::vector<int> a{1, 2, 3, 4};
    const std::vector<int> b{1, 3, 4, 5};
    EXPECT_EQ(StringUtils::levenshteinDistance(a, b), 2);
    EXPECT_EQ(StringUtils::levenshteinDistance(a, std::vector<int>{}), 4);
}

}  // namespace
}  // namespace coravox
