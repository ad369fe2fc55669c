/*
 * Checks the meter's arithmetic step by step and then the rectangles derived from it. Meters are
 * often built directly in a chosen state, in the order smoothed, peak, peakHold, so a test can
 * start in the middle of a hold or a fall. The expected numbers follow from the rates in the
 * header and must change with them.
 */
#include "app/companions/mirror/level_meter.h"

#include <gtest/gtest.h>

namespace velmar::companions {
namespace {

constexpr double kFrame = 1.0 / 60;

TEST(LevelMeterTest, TheBarRisesFastAndFallsSlowly) {
    LevelMeter meter;
    meter.step(kFrame, 1, true, false);
    EXPECT_DOUBLE_EQ(meter.smoothed, 0.35);
    for (int frame = 1; frame < 10; ++frame) meter.step(kFrame, 1, true, false);
    EXPECT_GT(meter.smoothed, 0.98) << "close to full within about ten frames";

    meter = LevelMeter{1, 1, 0.8};
    meter.step(kFrame, 0, true, false);
    EXPECT_DOUBLE_EQ(meter.smoothed, 0.92);
    for (int frame = 1; frame < 10; ++frame) meter.step(kFrame, 0, true, false);
    // Each released frame keeps 92 % of the bar, and the step above was the first of the ten.
    EXPECT_NEAR(meter.smoothed, 0.4344, 1e-4) << "0.92 ^ 10";
    // The frame's length does not matter to the bar.
    LevelMeter slow;
    slow.step(0.5, 1, true, false);
    EXPECT_DOUBLE_EQ(slow.smoothed, 0.35);
}

TEST(LevelMeterTest, ThePeakHoldsForAMomentThenFallsAtHalfTheScaleASecondDownToTheBar) {
    // Frames of 1/32 s, exact in binary.
    constexpr double frame = 0.03125;
    LevelMeter meter{0.8, 0, 0};
    // The bar already stands at its level, above the peak of 0, so this step lifts the marker and
    // starts the hold.
    meter.step(frame, 0.8, true, false);
    EXPECT_DOUBLE_EQ(meter.peak, 0.8);
    EXPECT_DOUBLE_EQ(meter.peakHold, 0.8);
    // The level drops to nothing: the marker stays for 0.8 s while the bar sinks.
    for (int n = 0; n < 25; ++n) meter.step(frame, 0, true, false);
    EXPECT_DOUBLE_EQ(meter.peak, 0.8);
    // 25 frames use up 0.78125 s of the 0.8 s hold. The next one takes it below zero and lowers
    // the marker by a whole frame's fall, 0.015625.
    EXPECT_NEAR(meter.peakHold, 0.01875, 1e-12);
    meter.step(frame, 0, true, false);
    EXPECT_DOUBLE_EQ(meter.peak, 0.8 - 0.5 * frame);
    for (int n = 0; n < 20; ++n) meter.step(frame, 0, true, false);
    EXPECT_NEAR(meter.peak, 0.8 - 0.5 * 21 * frame, 1e-12);
    EXPECT_GT(meter.peak, meter.smoothed);
    // It meets the bar and stays on it.
    for (int n = 0; n < 40; ++n) meter.step(frame, 0, true, false);
    EXPECT_DOUBLE_EQ(meter.peak, meter.smoothed);
    EXPECT_GT(meter.smoothed, 0);

    // A bar that rises to the marker takes it along and holds anew.
    LevelMeter rising{0.5, 0.6, 0};
    // The bar gains 0.35 of the remaining 0.5 and so passes the marker at 0.6.
    rising.step(frame, 1, true, false);
    EXPECT_DOUBLE_EQ(rising.smoothed, 0.675);
    EXPECT_DOUBLE_EQ(rising.peak, 0.675);
    EXPECT_DOUBLE_EQ(rising.peakHold, 0.8);
}

TEST(LevelMeterTest, AFrameAfterALongPauseCountsAsAtMostFiftyMilliseconds) {
    LevelMeter meter{0.2, 0.9, 0.5};
    // Level and bar are equal, so only the marker's timing can change: 0.5 - 0.05 leaves 0.45.
    meter.step(4.0, 0.2, true, false);
    EXPECT_DOUBLE_EQ(meter.peakHold, 0.45);
    EXPECT_DOUBLE_EQ(meter.peak, 0.9);
    LevelMeter falling{0.2, 0.9, 0};
    falling.step(4.0, 0.2, true, false);
    EXPECT_DOUBLE_EQ(falling.peak, 0.9 - 0.025);
    // A clock that went backwards counts as no time.
    LevelMeter back{0.2, 0.9, 0.5};
    back.step(-1, 0.2, true, false);
    EXPECT_DOUBLE_EQ(back.peakHold, 0.5);
}

TEST(LevelMeterTest, WithoutAMicrophoneTheBarHeadsForNothingAndWithReducedMotionItJumps) {
    LevelMeter idle{0.5, 0.5, 0.8};
    // The level of 0.9 is ignored while inactive: 0.5 loses 8 % and becomes 0.46.
    idle.step(kFrame, 0.9, false, false);
    EXPECT_DOUBLE_EQ(idle.smoothed, 0.46);
    LevelMeter still;
    still.step(kFrame, 0.7, true, true);
    EXPECT_DOUBLE_EQ(still.smoothed, 0.7);
    EXPECT_DOUBLE_EQ(still.peak, 0.7);
    still.step(kFrame, 0.1, true, true);
    EXPECT_DOUBLE_EQ(still.smoothed, 0.1);
    EXPECT_DOUBLE_EQ(still.peak, 0.7) << "the marker still holds";
}

TEST(LevelMeterTest, TheShapesFollowTheMeterInTheCanvas) {
    const QSizeF canvas(168, 22);
    // Expected shapes are listed as track, bar, highlight, marker. For "half", the bar is 0.5 *
    // 168 = 84 wide, the highlight 84 - 6 = 78, and the marker stands at 0.75 * 168 = 126.
    const struct {
        const char* name;
        LevelMeter meter;
        bool active;
        LevelCapsuleShapes expected;
    } cases[] = {
        {"silence: a 10 pt pill", {0, 0, 0}, true,
         {QRectF(0, 6, 168, 10), QRectF(0, 6, 10, 10), QRectF(3, 7, 4, 3), QRectF(0, 5, 2, 12)}},
        {"half", {0.5, 0.75, 0.3}, true,
         {QRectF(0, 6, 168, 10), QRectF(0, 6, 84, 10), QRectF(3, 7, 78, 3), QRectF(126, 5, 2, 12)}},
        {"full: the marker kept inside", {1, 1, 0.8}, true,
         {QRectF(0, 6, 168, 10), QRectF(0, 6, 168, 10), QRectF(3, 7, 162, 3), QRectF(166, 5, 2, 12)}},
        {"no microphone: no marker", {0.5, 0.75, 0.3}, false,
         {QRectF(0, 6, 168, 10), QRectF(0, 6, 84, 10), QRectF(3, 7, 78, 3), std::nullopt}},
    };
    for (const auto& c : cases) EXPECT_EQ(levelCapsuleShapes(c.meter, canvas, c.active), c.expected) << c.name;
}

}  // namespace
}  // namespace velmar::companions
