/*
 * Checks the timer's arithmetic at the points where it changes behaviour: the ends of the minute
 * range, whole and broken minutes, and input that is negative or not a number. Each function is
 * pure, so a row of input and expected output is the whole set-up.
 */
#include "core/policies/line_timer_policy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmar {
namespace {

TEST(LineTimerPolicyTest, RangeAndStandard) {
    EXPECT_EQ(LineTimerPolicy::range.lowerBound, 1);
    EXPECT_EQ(LineTimerPolicy::range.upperBound, 60);
    EXPECT_TRUE(LineTimerPolicy::range.contains(60));
    EXPECT_FALSE(LineTimerPolicy::range.contains(0));
    EXPECT_EQ(LineTimerPolicy::standard, 15);
}

TEST(LineTimerPolicyTest, Clamp) {
    const std::pair<int, int> cases[] = {{-5, 1}, {0, 1}, {1, 1}, {15, 15}, {60, 60}, {75, 60}};
    for (const auto& [minutes, expected] : cases) {
        EXPECT_EQ(LineTimerPolicy::clamp(minutes), expected) << minutes;
    }
}

TEST(LineTimerPolicyTest, Position) {
    struct Row {
        double start, dragged, step, expected;
    };
    // The value is start minus dragged / step, then clamped: 15 - 200 / 10 is -5 and becomes 1,
    // while 50 + 200 / 10 is 70 and becomes 60. A step of zero or less returns before the clamp,
    // which is why 80 survives in the last row.
    const Row rows[] = {
        {15, 30, 10, 12},    // dragging right lowers the minutes
        {15, -25, 10, 17.5}, // not rounded
        {15, 200, 10, 1},    // raised to the lower bound
        {50, -200, 10, 60},  // lowered to the upper bound
        {15, 30, 0, 15},     // no step: start unchanged
        {15, 30, -4, 15},
        {80, 30, 0, 80},     // start is returned as is, even out of range
    };
    for (const Row& row : rows) {
        EXPECT_DOUBLE_EQ(LineTimerPolicy::position(row.start, row.dragged, row.step), row.expected)
            << row.start << " " << row.dragged << " " << row.step;
    }
}

TEST(LineTimerPolicyTest, LitTicks) {
    // A begun minute keeps its tick: 60 seconds lights one, 60.01 lights two, and 899 / 60 is just
    // under 15 and lights 15.
    const std::pair<double, int> cases[] = {
        {0, 0}, {-30, 0}, {0.5, 1}, {60, 1}, {60.01, 2}, {899, 15}, {3600, 60}};
    for (const auto& [remaining, expected] : cases) {
        EXPECT_EQ(LineTimerPolicy::litTicks(remaining), expected) << remaining;
    }
}

TEST(LineTimerPolicyTest, Clock) {
    // Seconds are rounded up before they are split, so 59.2 becomes 60 and shows "01:00", never
    // "00:60". Minutes are not folded into hours, and two digits are only the minimum width, as
    // 6000 shows. NaN reads as zero.
    const std::pair<double, const char*> cases[] = {
        {245, "04:05"},
        {3600, "60:00"},
        {59.2, "01:00"},
        {0.01, "00:01"},
        {0, "00:00"},
        {-3, "00:00"},
        {6000, "100:00"},
        {std::numeric_limits<double>::quiet_NaN(), "00:00"},
    };
    for (const auto& [seconds, expected] : cases) {
        EXPECT_EQ(LineTimerPolicy::clock(seconds), expected) << seconds;
    }
}

}  // namespace
}  // namespace velmar
