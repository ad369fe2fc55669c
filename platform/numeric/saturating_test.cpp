/*
 * Checks saturatingAdd with a table of signed 64-bit sums around both limits, then with unsigned
 * 32-bit sums and once at compile time.
 */
#include "platform/numeric/saturating.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(SaturatingAdd, StopsAtTheLimitsInsteadOfWrapping) {
    using L = std::numeric_limits<std::int64_t>;
    struct Case {
        std::int64_t a, b, sum;
    };
    const Case cases[] = {
        {2, 3, 5},
        {-2, -3, -5},
        {L::max() - 1, 1, L::max()},
        {L::max(), 1, L::max()},
        {L::max(), L::max(), L::max()},
        {L::min() + 1, -1, L::min()},
        {L::min(), -1, L::min()},
        {L::min(), L::min(), L::min()},
        {L::max(), L::min(), -1},  // opposite signs never overflow
        {L::min(), L::max(), -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(saturatingAdd(c.a, c.b), c.sum) << c.a << " + " << c.b;
    }
    // Being constexpr, the function must also saturate during constant evaluation, where a plain
    // signed overflow would not compile.
    static_assert(saturatingAdd<std::int64_t>(L::max(), 1) == L::max());
    // The true sum is 0x1'0000'0010, so wrapping would give 0x10.
    EXPECT_EQ(saturatingAdd<std::uint32_t>(0xFFFF'FFF0u, 0x20u), 0xFFFF'FFFFu);
    EXPECT_EQ(saturatingAdd<std::uint32_t>(1u, 2u), 3u);
}

}  // namespace
}  // namespace platform
