/*
 * Pins down which bytes the two encoders leave alone and which become %XX, each case comparing the
 * whole output string.
 */
#include "platform/net/percent_encoding.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(PercentEncoding, KeepsLettersDigitsAndTheAllowedSet) {
    EXPECT_EQ(percentEncoded("a b/c?d", "/"), "a%20b/c%3Fd");
    // In UTF-8 ů and ň take two bytes each, so each turns into two escapes: C5 AF and C5 88.
    EXPECT_EQ(percentEncoded("kůň", ""), "k%C5%AF%C5%88");
    EXPECT_EQ(percentEncoded("C++&x=1", "+"), "C++%26x%3D1");
    EXPECT_EQ(percentEncoded("", "-"), "");
}

TEST(PercentEncoding, QueryComponentEncodesItemSeparatorsAndPlus) {
    EXPECT_EQ(percentEncodedQueryComponent("in.(a,b)"), "in.(a,b)");
    EXPECT_EQ(percentEncodedQueryComponent("gt.2026-01-01T00:00:00Z"), "gt.2026-01-01T00:00:00Z");
    EXPECT_EQ(percentEncodedQueryComponent("C++ a&b=c#d"), "C%2B%2B%20a%26b%3Dc%23d");
    EXPECT_EQ(percentEncodedQueryComponent("ž"), "%C5%BE");
}

}  // namespace
}  // namespace platform
