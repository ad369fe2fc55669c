/*
 * Drives a real clock through start, ticks and stop, counting secondsChanged with a signal spy.
 */
#include "app/overlay/qt/overlay_clock.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "app/overlay/view/overlay_bars.h"

namespace velmar {
namespace {

TEST(OverlayClockTest, TicksTheClockTimeWhileRunning) {
    int argc = 1;
    char name[] = "tests";
    char* argv[] = {name, nullptr};
    // The timer needs an application object and its event loop to fire.
    QCoreApplication app(argc, argv);

    const double before = referenceSecondsNow();
    OverlayClock clock;
    EXPECT_GE(clock.seconds(), before);
    EXPECT_LE(clock.seconds(), referenceSecondsNow());
    // Exact equality holds because both come from one stored reading.
    EXPECT_EQ(clock.seconds(), referenceSeconds(clock.now()));
    EXPECT_FALSE(clock.running());

    QSignalSpy ticks(&clock, &OverlayClock::secondsChanged);
    clock.setInterval(5);
    EXPECT_EQ(clock.interval(), 5);
    clock.setRunning(true);
    EXPECT_TRUE(clock.running());
    EXPECT_EQ(ticks.count(), 1) << "starting takes the time at once";
    // Runs the event loop until another tick arrives, ending the test after two seconds without
    // one.
    ASSERT_TRUE(ticks.wait(2000));
    EXPECT_GE(ticks.count(), 2);

    clock.setRunning(false);
    EXPECT_FALSE(clock.running());
    const int stopped = ticks.count();
    QCoreApplication::processEvents();
    EXPECT_EQ(ticks.count(), stopped);
}

}  // namespace
}  // namespace velmar
