/*
 * Runs a clock in a real event loop and counts its nowChanged signals: one from within
 * setRunning(true), at least one more from the timer, none after the stop.
 */
#include "app/overlay/qt/frame_clock.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace velmar::overlay {
namespace {

TEST(FrameClock, MovesOnAtOnceAndEveryIntervalWhileRunning) {
    int argc = 1;
    char name[] = "tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    FrameClock clock;
    clock.setInterval(34);
    QSignalSpy ticks(&clock, &FrameClock::nowChanged);
    const QDateTime created = clock.now();

    clock.setRunning(true);
    EXPECT_TRUE(clock.running());
    EXPECT_EQ(ticks.count(), 1) << "the start is a tick";
    ASSERT_TRUE(ticks.wait(2000));
    // Not strictly greater: the times have millisecond resolution and may be equal.
    EXPECT_GE(clock.now(), created);

    clock.setRunning(false);
    EXPECT_FALSE(clock.running());
    const int stopped = ticks.count();
    QCoreApplication::processEvents();
    EXPECT_EQ(ticks.count(), stopped);
}

}  // namespace
}  // namespace velmar::overlay
