/*
 * Checks that noise stays finite when a uniform draw is exactly zero, and that values drawn singly
 * or in runs form one sequence. Both tests rely on each draw moving the state by one
 * splitMix64Increment.
 */
#include "engine/foundation/core/box_muller_noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

namespace coravox {
namespace {

// SplitMix64 mixes a zero state to zero, so the state one increment short of zero makes the
// next uniform exactly 0.
constexpr std::uint64_t kZeroNext = 0 - splitMix64Increment;

TEST(BoxMullerNoiseTest, AZeroUniformIsLiftedToTheSmallestNormalDouble) {
    const double floor = std::numeric_limits<double>::min();
    struct Case {
        const char* what;
        std::uint64_t state;
        double expected;
    };
    // The first draw from kZeroNext wraps the state round to zero, so drawing from there gives the
    // second uniform of the first case.
    std::uint64_t afterZero = kZeroNext + splitMix64Increment;
    const double u2 = splitMix64NextDouble(afterZero);
    // One step earlier still: this draw gives the radius uniform and leaves the state at
    // kZeroNext, so the angle uniform is the zero one.
    std::uint64_t first = kZeroNext - splitMix64Increment;
    const double u1 = splitMix64NextDouble(first);
    const Case cases[] = {
        {"the radius uniform", kZeroNext, std::sqrt(-2.0 * std::log(floor)) * std::cos(2.0 * std::numbers::pi * u2)},
        // cos(2π × floor) is 1.
        {"the angle uniform", kZeroNext - splitMix64Increment, std::sqrt(-2.0 * std::log(u1))},
    };
    for (const Case& c : cases) {
        BoxMullerNoise noise(c.state);
        const float value = noise.next();
        // Unlifted, a zero radius uniform would reach ln(0) and make the value infinite.
        EXPECT_TRUE(std::isfinite(value)) << c.what;
        EXPECT_EQ(value, static_cast<float>(c.expected)) << c.what;
    }
}

TEST(BoxMullerNoiseTest, EachValueTakesTwoDrawsAndRunsContinue) {
    BoxMullerNoise one(42);
    const std::vector<float> run = one.next(5);
    // Five values at two draws each move the state by ten increments.
    EXPECT_EQ(one.state(), 42 + 10 * splitMix64Increment);
    BoxMullerNoise pieces(42);
    std::vector<float> joined = pieces.next(2);
    // Runs of 2, 1 and 2 must join into the same five values as a single run.
    joined.push_back(pieces.next());
    for (const float value : pieces.next(2)) joined.push_back(value);
    EXPECT_EQ(joined, run);
    EXPECT_TRUE(BoxMullerNoise(42).next(0).empty());
}

}  // namespace
}  // namespace coravox
