/*
 * Drives a LineTimer without its view: reading and storing the length, counting down, ending, and
 * folding its panel away after a start. The fixture moves the clock by hand, and its log keeps the
 * timer's reports in order, so a test can tell one tick from two and see what follows what. The
 * remaining time comes from the end time and the published clock, which is set at a start and then
 * moves with each half-second tick. Where only one step matters, the log is cleared before it.
 */
#include "app/companions/timer/line_timer.h"

#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/companions/timer/testing/line_timer_fixture.h"

namespace velmar {
namespace {

using timertest::LineTimerFixture;

struct StoredCase {
    const char* name;
    // nullopt leaves the key unwritten, which is a different case from a stored value of the wrong
    // type.
    std::optional<nlohmann::json> stored;
    int minutes;
};

// Only a JSON integer from 1 to 60 counts: the text "25" is not parsed, true is not taken for 1,
// and 2.5 is not cut to 2. The largest 64-bit value has to be refused before it is narrowed to int
// or turned into seconds, where it would not fit.
TEST(LineTimerTest, ReadsTheStoredLengthAndFifteenForAnythingOutsideOneToSixty) {
    const std::vector<StoredCase> cases{
        {"fresh installation", std::nullopt, 15},
        {"an integer", 25, 25},
        {"the shortest", 1, 1},
        {"the longest", 60, 60},
        {"a text", "25", 15},
        {"a Boolean", true, 15},
        {"a fraction", 2.5, 15},
        {"zero", 0, 15},
        {"negative", -3, 15},
        {"over an hour", 61, 15},
        {"too large to multiply", std::numeric_limits<std::uint64_t>::max(), 15},
    };
    for (const auto& c : cases) {
        LineTimerFixture f;
        if (c.stored) f.defaults.seed(LineTimer::minutesKey, *c.stored);
        EXPECT_EQ(f.make().minutes(), c.minutes) << c.name;
    }
}

TEST(LineTimerTest, EveryAssignmentOfMinutesIsStoredAlsoOfTheSameValue) {
    LineTimerFixture f;
    LineTimer& timer = f.make();
    // A fresh timer already stands at 15, so even this first write repeats the current value.
    timer.setMinutes(15);
    timer.setMinutes(15);
    timer.setMinutes(42);
    EXPECT_EQ(f.defaults.writesTo(LineTimer::minutesKey), 3);
    EXPECT_EQ(f.defaults.value(LineTimer::minutesKey), nlohmann::json(42));
    EXPECT_EQ(LineTimer::storedMinutes(f.defaults), 42);
    EXPECT_FALSE(f.defaults.value("lineTimerEndsAt")) << "nothing but the minutes is kept";
}

TEST(LineTimerTest, CountsDownInHalfSecondStepsOfThePublishedClock) {
    LineTimerFixture f;
    LineTimer& timer = f.make();
    EXPECT_FALSE(timer.isRunning());
    EXPECT_EQ(timer.remaining(), 0);
    EXPECT_EQ(timer.progress(), 0);
    EXPECT_EQ(timer.total(), 0);

    timer.setMinutes(2);
    // If start() worked with a clock reading from before these seven seconds, the first remaining
    // time would be 127 instead of 120.
    f.clock.advance(std::chrono::seconds(7));
    timer.start();
    EXPECT_TRUE(timer.isRunning());
    EXPECT_TRUE(timer.hasTicker());
    EXPECT_EQ(timer.total(), 120);
    EXPECT_EQ(timer.now(), f.clock.wallNow());
    EXPECT_EQ(timer.endsAt(), f.clock.wallNow() + std::chrono::seconds(120));
    EXPECT_EQ(timer.remaining(), 120);
    EXPECT_EQ(timer.progress(), 1);
    EXPECT_EQ(f.log, (std::vector<std::string>{"running"}));

    // Between ticks the published clock stands still.
    f.advance(0.4);
    EXPECT_EQ(timer.remaining(), 120);
    f.advance(0.1);
    EXPECT_EQ(timer.remaining(), 119.5);
    f.advance(30);
    EXPECT_EQ(timer.remaining(), 89.5);
    EXPECT_DOUBLE_EQ(timer.progress(), 89.5 / 120);
    // One report from start(), one from the tick at 0.5 s, and 60 from the 30 s after it.
    EXPECT_EQ(f.count("running"), 1 + 61);

    timer.stop();
    EXPECT_FALSE(timer.isRunning());
    EXPECT_FALSE(timer.hasTicker());
    EXPECT_EQ(timer.total(), 0);
    EXPECT_EQ(timer.remaining(), 0);
    EXPECT_EQ(timer.progress(), 0);
    EXPECT_EQ(f.log.back(), "idle");
    const auto calls = f.log.size();
    f.advance(5);
    EXPECT_EQ(f.log.size(), calls) << "no tick after a stop";
}

TEST(LineTimerTest, StartingTwiceLeavesOneTickerAndAFreshEnd) {
    LineTimerFixture f;
    LineTimer& timer = f.make();
    timer.setMinutes(1);
    timer.start();
    // 10.25 falls between two ticks. A first ticker that survived the restart would fire at 10.5
    // and the new one at 10.75, so the 0.5 s measured below would hold two reports.
    f.advance(10.25);
    timer.start();
    EXPECT_EQ(timer.endsAt(), f.clock.wallNow() + std::chrono::seconds(60));
    f.log.clear();
    f.advance(0.5);
    EXPECT_EQ(f.log, (std::vector<std::string>{"running"})) << "one ticker reports once per step";
    EXPECT_EQ(timer.remaining(), 59.5);
}

TEST(LineTimerTest, StopWhileIdleStillReports) {
    LineTimerFixture f;
    LineTimer& timer = f.make();
    timer.stop();
    EXPECT_EQ(f.log, (std::vector<std::string>{"idle"}));
}

TEST(LineTimerTest, TheTickThatReachesTheEndStopsRingsAndReportsInThatOrder) {
    LineTimerFixture f;
    LineTimer& timer = f.make();
    timer.setMinutes(1);
    timer.start();
    // After 119 ticks 0.5 s is left. The 120th tick finds nothing left and reports "idle" in place
    // of another "running".
    f.advance(59.5);
    EXPECT_TRUE(timer.isRunning());
    EXPECT_FALSE(timer.isRinging());
    f.log.clear();

    f.advance(0.5);
    EXPECT_EQ(f.log, (std::vector<std::string>{"idle", "ringing", "finished"}));
    EXPECT_FALSE(timer.isRunning());
    EXPECT_FALSE(timer.hasTicker());
    EXPECT_TRUE(timer.isRinging());
    EXPECT_EQ(timer.remaining(), 0);

    f.advance(10);
    EXPECT_EQ(f.log.size(), 3u) << "no tick follows, and the alarm rings on";
    EXPECT_TRUE(timer.isRinging());
}

TEST(LineTimerTest, AnEndMissedByTheClockIsCaughtByTheNextTick) {
    LineTimerFixture f;
    LineTimer& timer = f.make();
    timer.setMinutes(1);
    timer.start();
    // The wall clock jumps ahead (the machine slept, or the user set the time).
    f.clock.setWallTime(f.clock.wallNow() + std::chrono::minutes(5));
    f.log.clear();
    // One tick is enough to end a countdown of 60 s here, because the end is judged by the wall
    // clock and not by counting ticks.
    f.advance(0.5);
    EXPECT_EQ(f.log, (std::vector<std::string>{"idle", "ringing", "finished"}));
}

TEST(LineTimerTest, AFinishedCallbackMayStartTheNextCountdown) {
    LineTimerFixture f;
    LineTimer& timer = f.make();
    timer.setMinutes(1);
    // The callback runs within the last tick, so the timer must have cleared the old countdown
    // before it calls out; clearing afterwards would wipe out the one started here.
    timer.onFinished = [&] { timer.start(); };
    timer.start();
    // Stops exactly at the finish: the second countdown has had no tick yet, and the next 0.5 s
    // bring its first.
    f.advance(60);
    EXPECT_TRUE(timer.isRunning());
    f.log.clear();
    f.advance(0.5);
    EXPECT_EQ(f.log, (std::vector<std::string>{"running"}));
    EXPECT_EQ(timer.remaining(), 59.5);
}

TEST(LineTimerTest, StartingFromTheOpenPanelFoldsItAwayUnlessSomethingIntervenes) {
    struct Case {
        const char* name;
        std::function<void(LineTimerFixture&)> meanwhile;
        bool open;
    };
    // A start folds the open panel away 0.9 s later. That pending fold must not close a panel
    // opened anew in the meantime, and a stop calls it off.
    const std::vector<Case> cases{
        {"nothing", [](LineTimerFixture&) {}, false},
        {"closed and reopened", [](LineTimerFixture& f) {
             f.timer->close();
             f.timer->open(QRectF(590, 20, 100, 30), OverlayPlacement::bottomCenter);
         }, true},
        {"stopped", [](LineTimerFixture& f) { f.timer->stop(); }, true},
    };
    for (const auto& c : cases) {
        LineTimerFixture f;
        LineTimer& timer = f.make();
        timer.open(QRectF(590, 20, 100, 30), OverlayPlacement::bottomCenter);
        timer.start();
        f.advance(0.5);
        c.meanwhile(f);
        // 0.5 + 0.39 = 0.89 s after the start, just short of the fold.
        f.advance(0.39);
        EXPECT_TRUE(timer.isOpen()) << c.name;
        f.advance(0.01);
        EXPECT_EQ(timer.isOpen(), c.open) << c.name;
    }
}

TEST(LineTimerTest, ADestroyedTimerIsNeverTicked) {
    LineTimerFixture f;
    f.make().start();
    // The timer goes while it is running: its ticks end with it, and the destruction itself
    // reports no "idle".
    f.timer.reset();
    f.advance(1);
    EXPECT_EQ(f.log, (std::vector<std::string>{"running"}));
}

}  // namespace
}  // namespace velmar
