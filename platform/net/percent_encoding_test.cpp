#include "platform/net/percent_encoding.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(PercentEncoding, KeepsLettersDigitsAndTheAllowedSet) {
    EXPECT_EQ(percentEncoded("a b/c?d", "/"), "a%20b/c%3Fd");
    EXPECT_EQ(percentEncoded("kůň", ""), "k%C5%AF%C5%88");
    EXPECT_EQ(percentEncoded("C++&x=1", "+"), "C++%26x%3D1");
    EXPECT_EQ(percentEncoded("", "-"), "");
}

}  // namespace
}  // namespace platform
