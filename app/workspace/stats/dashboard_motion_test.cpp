/*
 * Exercises GaugeReveal and CountUpRun on their own, without a view, by setting their properties
 * and stepping a manual animation clock. Since these objects hold only targets and flags, a value
 * jumps at once and the animated or rolling flag tells whether a view would move to it. The tests
 * cover the first reveal, later changes, reduce motion, and leaving the screen or changing the
 * target while the 60 ms wait is pending.
 */
#include "app/workspace/stats/dashboard_motion.h"

#include <algorithm>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "app/support/testing/manual_animation_driver.h"
#include "app/support/testing/qml_view_harness.h"

namespace velmar::workspace {
namespace {

class DashboardMotionTest : public ::testing::Test {
protected:
    // Qt registers and starts animations on passes of the event loop, so time moves a frame
    // at a time with the loop run between frames, as on screen.
    void later(int milliseconds) {
        for (int done = 0; done < milliseconds; done += 16) {
            QCoreApplication::processEvents();
            clock.step(std::min(16, milliseconds - done));
        }
    }

    // Declared first so that the application exists before the clock and is destroyed after it.
    testing::OffscreenGuiApplication app;
    testing::ManualAnimationDriver clock;
};

TEST_F(DashboardMotionTest, GaugeDrawsHalfThenSweepsAfterTheWait) {
    GaugeReveal gauge;
    gauge.setProgress(0.8);
    EXPECT_DOUBLE_EQ(gauge.drawn(), 0.8);  // nothing run yet: the progress itself
    gauge.setOnScreen(true);
    EXPECT_DOUBLE_EQ(gauge.drawn(), 0.4);
    EXPECT_FALSE(gauge.animated());
    // 40 ms is still inside the wait; the next 60 bring the total to 100 and let it finish.
    later(40);
    EXPECT_DOUBLE_EQ(gauge.drawn(), 0.4);
    later(60);
    EXPECT_DOUBLE_EQ(gauge.drawn(), 0.8);
    EXPECT_TRUE(gauge.animated());

    // Once revealed, a change skips both the half and the wait, so the new target is there without
    // stepping the clock.
    gauge.setProgress(0.5);
    EXPECT_DOUBLE_EQ(gauge.drawn(), 0.5);
    EXPECT_TRUE(gauge.animated());
}

TEST_F(DashboardMotionTest, GaugeWithReduceMotionDrawsAtOnceButSweepsLaterChanges) {
    GaugeReveal gauge;
    gauge.setReduceMotion(true);
    gauge.setProgress(0.8);
    gauge.setOnScreen(true);
    EXPECT_DOUBLE_EQ(gauge.drawn(), 0.8);
    EXPECT_FALSE(gauge.animated());
    // Reduce motion is still on, yet this change is animated: the flag is consulted only while
    // nothing has been shown.
    gauge.setProgress(0.5);
    EXPECT_DOUBLE_EQ(gauge.drawn(), 0.5);
    EXPECT_TRUE(gauge.animated());
}

// Half of the wait has passed when the gauge leaves, and the 500 ms off screen do not complete it.
// On return the stored 0.4 marks the reveal as begun, so the gauge goes to 0.8 directly, with no
// second wait.
TEST_F(DashboardMotionTest, GaugeLeavingDuringTheWaitKeepsHalfUntilItComesBack) {
    GaugeReveal gauge;
    gauge.setProgress(0.8);
    gauge.setOnScreen(true);
    later(30);
    gauge.setOnScreen(false);
    later(500);
    EXPECT_DOUBLE_EQ(gauge.drawn(), 0.4);
    gauge.setOnScreen(true);
    EXPECT_DOUBLE_EQ(gauge.drawn(), 0.8);
    EXPECT_TRUE(gauge.animated());
}

// The half of 0.8 is already stored, so the new progress counts as a later change: it goes
// straight to 0.6 and does not first draw 0.3.
TEST_F(DashboardMotionTest, GaugeChangeDuringTheWaitSweepsToTheNewValue) {
    GaugeReveal gauge;
    gauge.setProgress(0.8);
    gauge.setOnScreen(true);
    later(30);
    gauge.setProgress(0.6);
    EXPECT_DOUBLE_EQ(gauge.drawn(), 0.6);
    EXPECT_TRUE(gauge.animated());
    later(100);  // the cancelled wait sets nothing
    EXPECT_DOUBLE_EQ(gauge.drawn(), 0.6);
}

// Halving comes before clamping: 1.6 first draws 0.8, not half of the clamped 1, and then ends at
// 1. A negative progress draws 0 in both steps.
TEST_F(DashboardMotionTest, GaugeClampsWhatItDraws) {
    struct Case {
        double progress, first, revealed;
    };
    const Case cases[] = {{1.6, 0.8, 1}, {-0.4, 0, 0}, {1, 0.5, 1}};
    for (const auto& c : cases) {
        GaugeReveal gauge;
        gauge.setProgress(c.progress);
        gauge.setOnScreen(true);
        EXPECT_DOUBLE_EQ(gauge.drawn(), c.first) << c.progress;
        later(100);
        EXPECT_DOUBLE_EQ(gauge.drawn(), c.revealed) << c.progress;
    }
}

// The start lies a sixth below the value, or 40 below when that is more, and not under 0. 1200
// gives 1000; for 120 a sixth is only 20, so it gives 80; 30 gives 0. Values of 0 or less have
// nothing to count up and show directly.
TEST_F(DashboardMotionTest, CountUpFirstRun) {
    struct Case {
        const char* name;
        qlonglong value;
        bool fromZero, reduceMotion;
        qlonglong first;
        bool firstCounting;
        bool rolls;  // whether it rolls to the value after the wait
    };
    const Case cases[] = {
        {"1200 starts a sixth lower", 1200, false, false, 1000, true, true},
        {"120 from zero", 120, true, false, 0, true, true},
        {"120 starts 40 lower", 120, false, false, 80, true, true},
        {"30 starts at 0", 30, false, false, 0, true, true},
        {"0 shows at once", 0, false, false, 0, false, false},
        {"0 from zero shows at once", 0, true, false, 0, false, false},
        {"negative shows at once", -5, false, false, -5, false, false},
        {"reduce motion shows at once", 1200, false, true, 1200, false, false},
    };
    for (const auto& c : cases) {
        CountUpRun number;
        number.setValue(c.value);
        // The start depends on these two flags, and setting them triggers no run, so they come
        // before setOnScreen.
        number.setFromZero(c.fromZero);
        number.setReduceMotion(c.reduceMotion);
        number.setOnScreen(true);
        EXPECT_EQ(number.number(), c.first) << c.name;
        EXPECT_EQ(number.counting(), c.firstCounting) << c.name;
        later(100);
        EXPECT_EQ(number.number(), c.value) << c.name;
        EXPECT_FALSE(number.counting()) << c.name;
        EXPECT_EQ(number.rolling(), c.rolls) << c.name;
        // A stored value remains only after a roll. The cases that show at once leave it empty,
        // which lets a later value begin with a first run.
        EXPECT_EQ(number.shown().has_value(), c.rolls) << c.name;
    }
}

// After the first reveal a new value gets no lowered start: 1300 stands at once, rolling and
// unblurred.
TEST_F(DashboardMotionTest, CountUpLaterValuesRoll) {
    CountUpRun number;
    number.setValue(1200);
    number.setOnScreen(true);
    later(100);
    number.setValue(1300);
    EXPECT_EQ(number.number(), 1300);
    EXPECT_TRUE(number.rolling());
    EXPECT_FALSE(number.counting());
}

// The second value arrives while on screen and still shows directly, because nothing was stored
// for the first one.
TEST_F(DashboardMotionTest, CountUpWithReduceMotionNeverSetsShown) {
    CountUpRun number;
    number.setReduceMotion(true);
    number.setValue(1200);
    number.setOnScreen(true);
    number.setValue(1500);
    later(100);
    EXPECT_EQ(number.number(), 1500);
    EXPECT_FALSE(number.shown().has_value());
    EXPECT_FALSE(number.rolling());
}

// As with the gauge, the cancelled wait leaves the start of 1000 standing, still counting. Coming
// back rolls to 1200 immediately.
TEST_F(DashboardMotionTest, CountUpLeavingDuringTheWaitKeepsTheBlurredStart) {
    CountUpRun number;
    number.setValue(1200);
    number.setOnScreen(true);
    later(30);
    number.setOnScreen(false);
    later(500);
    EXPECT_EQ(number.number(), 1000);
    EXPECT_TRUE(number.counting());
    number.setOnScreen(true);
    EXPECT_EQ(number.number(), 1200);
    EXPECT_TRUE(number.rolling());
}

TEST_F(DashboardMotionTest, CountUpFromZeroValueStartsAgainWithANewStart) {
    // 0 puts `shown` back to none, so the next value takes the first branch again.
    CountUpRun number;
    // The value is still its default 0 here, so the run has nothing to roll.
    number.setOnScreen(true);
    EXPECT_FALSE(number.shown().has_value());
    number.setValue(600);
    // A sixth of 600 is 100, hence the start at 500.
    EXPECT_EQ(number.number(), 500);
    EXPECT_TRUE(number.counting());
    later(100);
    EXPECT_EQ(number.number(), 600);
}

}  // namespace
}  // namespace velmar::workspace
