/*
 * Checks the conversion from seconds at its limits, then the real clock and the manual one. The
 * real clock can only be held to inequalities, as time passes between its readings, while the
 * manual clock moves by known steps and is compared with exact values.
 */
#include "platform/concurrency/clock.h"
#include "platform/concurrency/manual_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace platform {
namespace {

using namespace std::chrono_literals;

TEST(DurationFromSecondsTest, ConvertsAndClamps) {
    struct Case {
        double seconds;
        std::chrono::nanoseconds expected;
    };
    // The clamped cases suit the difference check below too: the largest duration minus itself is
    // zero and does not overflow.
    const Case cases[] = {
        {0.12, 120ms},
        {5.0, 5s},
        {0.0000015, 1500ns},
        {0.0, 0ns},
        {-3.0, 0ns},
        {std::nan(""), 0ns},
        {1e300, std::chrono::nanoseconds::max()},
        {std::numeric_limits<double>::infinity(), std::chrono::nanoseconds::max()},
    };
    for (const Case& c : cases) {
        // Within a nanosecond: decimal fractions are not exact in binary.
        EXPECT_LE(std::chrono::abs(durationFromSeconds(c.seconds) - c.expected), 1ns) << c.seconds;
    }
}

TEST(SystemClockTest, ReadingsMoveForwardTogether) {
    const SystemClock clock;
    const auto monotonic = clock.monotonicNow();
    const double uptime = clock.uptime();
    const auto wall = clock.wallNow();
    EXPECT_GT(uptime, 0.0);
    // Equality is allowed, since two readings may fall within the same tick.
    EXPECT_GE(clock.monotonicNow(), monotonic);
    EXPECT_GE(clock.uptime(), uptime);
    // Not a fixed or zero calendar time: later than 2020-01-01.
    EXPECT_GT(wall.time_since_epoch(), std::chrono::seconds(1577836800));
}

TEST(ManualClockTest, AdvancesAllReadingsAndSetsWallTimeAlone) {
    ManualClock clock;
    EXPECT_EQ(clock.wallNow(), ManualClock::defaultWallStart);
    EXPECT_DOUBLE_EQ(clock.uptime(), 1000.0);

    const auto monotonic = clock.monotonicNow();
    clock.advance(1500ms);
    EXPECT_EQ(clock.wallNow(), ManualClock::defaultWallStart + 1500ms);
    EXPECT_DOUBLE_EQ(clock.uptime(), 1001.5);
    EXPECT_EQ(clock.monotonicNow() - monotonic, 1500ms);

    // Wall time may go backwards, and uptime stays at 1001.5 when it does.
    clock.setWallTime(ManualClock::defaultWallStart - 1h);
    EXPECT_EQ(clock.wallNow(), ManualClock::defaultWallStart - 1h);
    EXPECT_DOUBLE_EQ(clock.uptime(), 1001.5);

    EXPECT_THROW(clock.advance(-1ns), std::invalid_argument);
    // The refused step must leave the clock where it was.
    EXPECT_DOUBLE_EQ(clock.uptime(), 1001.5);
}

}  // namespace
}  // namespace platform
