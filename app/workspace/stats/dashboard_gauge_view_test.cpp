/*
 * Loads the real DashboardGauge and CountUpNumber components off screen and checks them through
 * their exposed properties and, for the gauge, through grabbed pixels. Time passes only as the
 * fixture steps a manual animation clock, so values in the middle of a sweep can be checked
 * without real waiting. Each test loads a view, settles it, and then alternates time steps with
 * expectations.
 */
#include <algorithm>

#include <QCoreApplication>
#include <QImage>
#include <QQuickItem>

#include <gtest/gtest.h>

#include "app/support/testing/manual_animation_driver.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/workspace/workspace_qml_types.h"

namespace velmar::workspace {
namespace {

class GaugeAndNumberViewTest : public ::testing::Test {
protected:
    // Three simulated seconds play out whatever a test left running, while the view, the clock and
    // the application still exist.
    void TearDown() override {
        later(3000);
        harness.settle();
    }
    // Moves time in frames of at most 16 ms and runs the event loop before each, because Qt starts
    // animations from there. 100 ms becomes six full frames and one of 4 ms. Only the fixture's
    // own harness is settled at the end.
    void later(int milliseconds) {
        for (int done = 0; done < milliseconds; done += 16) {
            QCoreApplication::processEvents();
            clock.step(std::min(16, milliseconds - done));
        }
        harness.settle();
    }
    double drawn() const { return harness.root()->property("drawn").toDouble(); }

    // The order matters: members are destroyed in reverse, so the view goes first, then the clock,
    // and the application outlives both.
    testing::OffscreenGuiApplication app;
    testing::ManualAnimationDriver clock;
    testing::QmlViewHarness harness;
};

TEST_F(GaugeAndNumberViewTest, GaugeRevealsHalfThenEasesOutToItsProgress) {
    ASSERT_TRUE(harness.load(workspaceComponentUrl("DashboardGauge.qml"), {{"progress", 0.8}}, {250, 112}));
    harness.settle();
    EXPECT_DOUBLE_EQ(drawn(), 0.4);
    // Long enough to pass the 60 ms wait and enter the sweep, so the arc has just left 0.4.
    later(100);
    const double early = drawn();
    later(300);
    const double middle = drawn();
    // Ease-out: more than half of the way is done in the first third of the sweep.
    EXPECT_GT(early, 0.4);
    EXPECT_GT(middle, 0.6);
    EXPECT_LT(middle, 0.8);
    later(900);
    EXPECT_DOUBLE_EQ(drawn(), 0.8);

    // The arc runs from forest at the left to accent at the right; the track shows where the
    // value arc does not reach.
    harness.root()->setProperty("progress", 1.0);
    later(1300);
    const QImage full = harness.grab("dashboard-gauge-full");
    // The two sample points mirror each other about the centre of the 250 wide view, at 125, and
    // so hit both ends of the arc.
    const QColor left = full.pixelColor(29, 100);
    const QColor right = full.pixelColor(221, 100);
    EXPECT_LT(left.greenF(), right.greenF());  // forest is darker than accent
    EXPECT_LT(std::abs(right.red() - 95), 20);
    EXPECT_LT(std::abs(left.red() - 30), 20);
}

// Reduce motion skips only the half-drawn start. The change from 0.8 to 0.5 still sweeps, which
// the value in between after 300 ms shows.
TEST_F(GaugeAndNumberViewTest, GaugeWithReduceMotionDrawsAtOnceAndStillSweepsLaterChanges) {
    ASSERT_TRUE(harness.load(workspaceComponentUrl("DashboardGauge.qml"), {{"progress", 0.8}, {"reduceMotion", true}},
                             {250, 112}));
    harness.settle();
    EXPECT_DOUBLE_EQ(drawn(), 0.8);
    harness.root()->setProperty("progress", 0.5);
    later(300);
    EXPECT_GT(drawn(), 0.5);
    EXPECT_LT(drawn(), 0.8);
    later(1000);
    EXPECT_DOUBLE_EQ(drawn(), 0.5);
    const QImage image = harness.grab("dashboard-gauge-half");
    // Half reaches the top: the top centre is green, the right end only track grey.
    const QColor top = image.pixelColor(125, 8);
    const QColor rightEnd = image.pixelColor(221, 100);
    EXPECT_GT(top.greenF(), top.redF() + 0.1);
    EXPECT_LT(std::abs(rightEnd.redF() - rightEnd.greenF()), 0.05);
}

TEST_F(GaugeAndNumberViewTest, NumberShowsItsStartBlurredThenRollsUnblurred) {
    struct Case {
        qlonglong value;
        bool fromZero;
        const char* start;
        bool blurred;
    };
    const Case cases[] = {{1200, false, "1000", true}, {120, true, "0", true}, {120, false, "80", true},
                          {0, false, "0", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Each case needs a fresh view, because the lowered start belongs to the first run.
        testing::QmlViewHarness view;
        ASSERT_TRUE(view.load(workspaceComponentUrl("CountUpNumber.qml"),
                              {{"value", c.value}, {"fromZero", c.fromZero}, {"duration", 1.2}}, {200, 70}));
        view.settle();
        EXPECT_EQ(view.root()->property("shownText").toString(), c.start);
        EXPECT_EQ(view.root()->property("counting").toBool(), c.blurred);
        // Two frames stay inside the 60 ms wait: the start number still stands and its blur has
        // begun to grow.
        later(32);
        EXPECT_EQ(view.root()->property("blurRadius").toDouble() > 0, c.blurred);
        later(100);
        // later() settles the fixture's harness and not this local view, so it is settled here
        // before its text is read.
        view.settle();
        EXPECT_EQ(view.root()->property("shownText").toString(), QString::number(c.value));
        EXPECT_FALSE(view.root()->property("counting").toBool());
        // Counting ends as soon as the value is set, but the blur takes longer to fade out.
        later(400);
        view.settle();
        EXPECT_DOUBLE_EQ(view.root()->property("blurRadius").toDouble(), 0);
    }
}

}  // namespace
}  // namespace velmar::workspace
