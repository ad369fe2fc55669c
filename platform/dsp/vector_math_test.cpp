/*
 * Holds naturalLog() to the double-precision logarithm rounded to float for positive normal
 * inputs, and to the library's float logarithm for all others. Comparisons are exact, apart from a
 * second look at how far the library's float version strays.
 */
#include "platform/dsp/vector_math.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace platform::vec {
namespace {

float fromBits(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The correctly rounded logarithm, from double precision.
float roundedLog(float x) { return static_cast<float>(std::log(static_cast<double>(x))); }

TEST(NaturalLogTest, GivesTheRoundedLogarithmOfNormalValues) {
    // Every magnitude a power or energy takes, values near 1 and both sides of √2, odd counts.
    std::mt19937 random(7);
    // Bit patterns from the smallest normal float to the largest finite one. Drawing bits rather
    // than values gives every exponent an equal share; uniform values would nearly all be huge.
    std::uniform_int_distribution<std::uint32_t> normalBits(0x00800000u, 0x7f7fffffu);
    std::vector<float> in{1.0f, std::nextafter(1.0f, 2.0f), std::nextafter(1.0f, 0.0f), 1.4142135f, 1.4142137f,
                          0.70710677f, 2.0f, 0.5f, 5.9604645e-8f, std::numeric_limits<float>::min(),
                          std::numeric_limits<float>::max()};
    for (int i = 0; i < 200001; ++i) in.push_back(fromBits(normalBits(random)));
    std::vector<float> out(in.size());
    naturalLog(in.data(), out.data(), in.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(out[i], roundedLog(in[i])) << in[i];
        if (out[i] != std::log(in[i])) ++differing;
        // The allowance is the gap from the result to its neighbour towards zero. For an input of
        // 1 the result is 0 and the gap is 0, so both logarithms must agree exactly there.
        ASSERT_LE(std::abs(out[i] - std::log(in[i])), std::abs(std::nextafter(out[i], 0.0f) - out[i])) << in[i];
    }
    // The library's single-precision logarithm is within one unit of it and nearly always equal.
    EXPECT_LT(differing, in.size() / 1000);
}

TEST(NaturalLogTest, OtherValuesTakeTheLibrarysAnswerAndWorkInPlace) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // In groups of four, 3.0f shares its group with −inf, NaN and a subnormal, so an ordinary
    // value is also checked beside special ones. The ninth value is left over for the scalar tail.
    std::vector<float> values{0.0f, -0.0f, -1.0f, inf, -inf, nan, 1e-40f, 3.0f, 1e-45f};
    // Kept because the call overwrites its own input.
    const std::vector<float> in = values;
    naturalLog(values.data(), values.data(), values.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        // std::isnormal also accepts negative values such as −1, hence the second test.
        const float expected = std::isnormal(in[i]) && in[i] > 0 ? roundedLog(in[i]) : std::log(in[i]);
        // NaN compares unequal even to itself, so it needs its own check.
        if (std::isnan(expected)) EXPECT_TRUE(std::isnan(values[i])) << in[i];
        else EXPECT_EQ(values[i], expected) << in[i];
    }
}

}  // namespace
}  // namespace platform::vec
