/*
 * Drives the scheduler by hand and checks which callbacks run, in what order and at what simulated
 * time. Timers made by the fixture's record write their name and time into ran, so comparing one
 * list covers all three. Callbacks run inside advance on the test's own thread, so the tests need
 * neither sleeping nor locking.
 */
#include "platform/concurrency/manual_scheduler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

using namespace std::chrono_literals;

class ManualSchedulerTest : public ::testing::Test {
protected:
    // Schedules a timer that records its name and the uptime it ran at.
    TimerHandle record(std::chrono::nanoseconds delay, std::string name) {
        return scheduler.schedule(delay, [this, name] {
            // The clock starts at 1000 s, so this is the time since the start. Four characters
            // keep two decimals, as in 1.20; from 10 s on only one would be left.
            ran.push_back(name + "@" + std::to_string(clock.uptime() - 1000.0).substr(0, 4));
        });
    }

    ManualClock clock;
    // Has to follow clock, as members are initialised in order of declaration and this one takes a
    // reference to it.
    ManualScheduler scheduler{clock};
    std::vector<std::string> ran;
};

TEST_F(ManualSchedulerTest, RunsDueTimersInDueOrderWithTiesInSchedulingOrder) {
    record(3s, "c");
    record(1s, "a1");
    record(2s, "b");
    record(1s, "a2");
    record(5s, "late");

    scheduler.advance(0s);
    EXPECT_TRUE(ran.empty());
    scheduler.advance(3s);
    EXPECT_EQ(ran, (std::vector<std::string>{"a1@1.00", "a2@1.00", "b@2.00", "c@3.00"}));
    EXPECT_DOUBLE_EQ(clock.uptime(), 1003.0);
    EXPECT_EQ(scheduler.pendingCount(), 1u);

    scheduler.advance(2s);
    EXPECT_EQ(ran.back(), "late@5.00");
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(ManualSchedulerTest, CancelledTimersNeverRunAndCancelIsIdempotent) {
    TimerHandle kept = record(1s, "kept");
    TimerHandle dropped = record(1s, "dropped");
    TimerHandle empty;
    EXPECT_TRUE(dropped.cancel());
    EXPECT_FALSE(dropped.cancel());
    EXPECT_FALSE(empty.cancel());
    EXPECT_FALSE(dropped.isPending());
    EXPECT_TRUE(kept.isPending());
    EXPECT_EQ(scheduler.pendingCount(), 1u);

    scheduler.advance(1s);
    EXPECT_EQ(ran, (std::vector<std::string>{"kept@1.00"}));
    EXPECT_FALSE(kept.isPending());
    // A timer that has run can no longer be cancelled, so the answer is the same as for one
    // cancelled before.
    EXPECT_FALSE(kept.cancel());
}

TEST_F(ManualSchedulerTest, ACallbackMayCancelATimerDueInTheSameAdvance) {
    TimerHandle victim;
    // Captures victim by reference because the handle is assigned only on the next line. Both
    // timers are due at 1 s, and this one runs first because it was scheduled first.
    scheduler.schedule(1s, [&] { victim.cancel(); });
    victim = record(1s, "victim");
    record(2s, "after");
    scheduler.advance(2s);
    EXPECT_EQ(ran, (std::vector<std::string>{"after@2.00"}));
}

TEST_F(ManualSchedulerTest, TimersScheduledByCallbacksRunWhenDueWithinTheSameAdvance) {
    scheduler.schedule(1s, [&] {
        ran.push_back("outer");
        // These delays count from 1 s, when the outer callback runs: they fall due at 1.00, 1.50
        // and 6.00. The 1.20 timer therefore runs between the first two, and the last lies beyond
        // the target of 2 s.
        record(0s, "now");
        record(500ms, "soon");
        record(5s, "beyond");
    });
    record(1200ms, "between");
    scheduler.advance(2s);
    EXPECT_EQ(ran, (std::vector<std::string>{"outer", "now@1.00", "between@1.20", "soon@1.50"}));
    EXPECT_DOUBLE_EQ(clock.uptime(), 1002.0);

    scheduler.advance(4s);
    EXPECT_EQ(ran.back(), "beyond@6.00");
}

TEST_F(ManualSchedulerTest, RefusesNestedAdvanceAndNegativeSteps) {
    bool refused = false;
    scheduler.schedule(1s, [&] {
        try {
            // The exception is caught inside the callback, as it would otherwise pass through the
            // outer advance and end that too.
            scheduler.advance(1s);
        } catch (const std::logic_error&) {
            refused = true;
        }
    });
    scheduler.advance(1s);
    EXPECT_TRUE(refused);
    EXPECT_THROW(scheduler.advance(-1s), std::invalid_argument);
    // The refusal left the scheduler usable.
    record(1s, "next");
    scheduler.advance(1s);
    // Neither refusal moved the clock from 1 s, so a delay of 1 s ends at 2.00.
    EXPECT_EQ(ran, (std::vector<std::string>{"next@2.00"}));
}

TEST_F(ManualSchedulerTest, HugeDelaysSaturateInsteadOfOverflowing) {
    // The due time is capped at the latest time point, so this timer is still pending after a day.
    // The negative delay below counts as zero and runs before the clock moves.
    record(std::chrono::nanoseconds::max(), "never");
    record(-5s, "overdue");
    scheduler.advance(24h);
    EXPECT_EQ(ran, (std::vector<std::string>{"overdue@0.00"}));
    EXPECT_EQ(scheduler.pendingCount(), 1u);
}

}  // namespace
}  // namespace platform
