#include "platform/text/icu_text.h"

#include <gtest/gtest.h>

namespace {

TEST(NormalizedNFKDTest, DecomposesCompatibilityAndCanonicalForms) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"a\xC2\xA0" "b", "a b"},                    // no-break space
        {"\xEF\xAC\x81", "fi"},                      // ligature fi
        {"\xEF\xBC\xA1", "A"},                       // full-width A
        {"\xC3\xA9", "e\xCC\x81"},                   // é → e + combining acute
        {"\xE2\x91\xA0", "1"},                       // circled one
        {"\xE1\xBA\x9E", "\xE1\xBA\x9E"},            // capital sharp s has no decomposition
    };
    for (const auto& c : cases) EXPECT_EQ(platform::text::normalizedNFKD(c.in), c.out) << c.in;
}

TEST(NormalizedNFKDTest, IllFormedInputIsRepaired) {
    EXPECT_EQ(platform::text::normalizedNFKD("a\xFF"), "a\xEF\xBF\xBD");
}

}  // namespace
