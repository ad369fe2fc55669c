#include "platform/crypto/secure_random.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(SecureRandom, GivesTheAskedNumberOfFreshBytes) {
    EXPECT_TRUE(secureRandomBytes(0).empty());
    const std::vector<std::uint8_t> first = secureRandomBytes(32);
    const std::vector<std::uint8_t> second = secureRandomBytes(32);
    ASSERT_EQ(first.size(), 32u);
    // Two draws of 256 bits agree only by a chance of 2^-256; all-zero bytes would mean an unfilled buffer.
    EXPECT_NE(first, second);
    EXPECT_NE(first, std::vector<std::uint8_t>(32, 0));
}

}  // namespace
}  // namespace platform
