/*
 * Drives State directly with a fake inhibitor and a scheduler whose time moves only when a test
 * advances it, so limits of a minute run at once and on the test's own thread. The tests compare
 * three views after each step: the locks held at the inhibitor, the owner and pending limit in
 * State, and the timers left in the scheduler.
 */
#include "awake/helper_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "platform/concurrency/manual_clock.h"
#include "platform/concurrency/manual_scheduler.h"
#include "platform/desktop/testing/fake_sleep_inhibitor.h"

namespace velmar::awake {
namespace {

using namespace std::chrono_literals;

constexpr State::ConnectionId a = 1;
constexpr State::ConnectionId b = 2;

class HelperStateTest : public ::testing::Test {
protected:
    // Asks the inhibitor rather than State, so it shows the real effect of a request.
    bool sleepOff() const { return inhibitor.heldCount() > 0; }

    platform::FakeSleepInhibitor inhibitor;
    SleepSwitch sleepSwitch{inhibitor};
    platform::ManualClock clock;
    platform::ManualScheduler scheduler{clock};
    std::shared_ptr<State> state = State::make(sleepSwitch, scheduler);
};

TEST_F(HelperStateTest, SwitchingOffTakesOneLockInTheHelpersName) {
    EXPECT_FALSE(state->setSleepDisabled(true, a, 60));
    // The repeat finds the lock held and adds no second request.
    EXPECT_FALSE(state->setSleepDisabled(true, a, 60));
    ASSERT_EQ(inhibitor.requests().size(), 1u);
    EXPECT_EQ(inhibitor.requests()[0].what, "sleep:idle:handle-lid-switch");
    EXPECT_EQ(inhibitor.requests()[0].who, "Velmar");
    EXPECT_EQ(inhibitor.requests()[0].why, "Velmar: Nespi");
    EXPECT_EQ(inhibitor.requests()[0].mode, "block");
    EXPECT_EQ(inhibitor.heldCount(), 1);
}

// All rows share one State, so each round has to leave it without owner, timer or lock. Infinity
// counts as limited because State caps it to a finite time, while NaN fails the test for being
// above 0.
TEST_F(HelperStateTest, TheStateTable) {
    struct Case {
        const char* name;
        double maxSeconds;
        bool limited;
    };
    for (const Case& c : {Case{"limit", 60, true}, Case{"zero", 0, false}, Case{"negative", -5, false},
                          Case{"nan", std::numeric_limits<double>::quiet_NaN(), false},
                          Case{"infinite", std::numeric_limits<double>::infinity(), true}}) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(state->setSleepDisabled(true, a, c.maxSeconds));
        EXPECT_EQ(state->owner(), a);
        EXPECT_EQ(state->deadlinePending(), c.limited);
        // Counted in the scheduler as well, to show that a timer was really cancelled and not
        // merely forgotten by State.
        EXPECT_EQ(scheduler.pendingCount(), c.limited ? 1u : 0u);
        EXPECT_TRUE(sleepOff());
        EXPECT_FALSE(state->setSleepDisabled(false, a, 0));
        EXPECT_FALSE(state->owner());
        EXPECT_FALSE(state->deadlinePending());
        EXPECT_EQ(scheduler.pendingCount(), 0u);
        EXPECT_FALSE(sleepOff());
    }
}

TEST_F(HelperStateTest, TheLimitSwitchesSleepOnAndTheOwnersLossThenRunsNothing) {
    state->setSleepDisabled(true, a, 60);
    scheduler.advance(59s);
    EXPECT_TRUE(sleepOff());
    scheduler.advance(1s);
    EXPECT_FALSE(sleepOff());
    EXPECT_FALSE(state->owner());
    EXPECT_FALSE(state->deadlinePending());

    inhibitor.failure = "would show if the switch ran";
    // The limit has already cleared the owner, so this returns before it reaches the switch.
    state->connectionLost(a);
    EXPECT_EQ(inhibitor.requests().size(), 1u);
    EXPECT_FALSE(sleepOff());
}

TEST_F(HelperStateTest, ASecondRequestRestartsTheLimit) {
    state->setSleepDisabled(true, a, 60);
    scheduler.advance(40s);
    state->setSleepDisabled(true, a, 60);
    EXPECT_EQ(scheduler.pendingCount(), 1u);
    // 99 seconds after the first request: its own timer would have fired at 60, so the lock still
    // being held shows it was replaced. The new one fires at 40 + 60 = 100.
    scheduler.advance(59s);
    EXPECT_TRUE(sleepOff());
    scheduler.advance(1s);
    EXPECT_FALSE(sleepOff());
}

TEST_F(HelperStateTest, OnlyTheOwnersLossSwitchesSleepOn) {
    state->setSleepDisabled(true, a, 0);
    // The later request takes over the ownership while the lock stays as it is.
    state->setSleepDisabled(true, b, 0);
    EXPECT_EQ(state->owner(), b);
    state->connectionLost(a);
    EXPECT_TRUE(sleepOff());
    EXPECT_EQ(state->owner(), b);
    state->connectionLost(b);
    EXPECT_FALSE(sleepOff());
    EXPECT_FALSE(state->owner());
}

TEST_F(HelperStateTest, TheOwnersLossCancelsTheLimit) {
    state->setSleepDisabled(true, a, 60);
    // The cancelled timer must not linger, or it would fire later for an owner that is gone.
    state->connectionLost(a);
    EXPECT_FALSE(sleepOff());
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(HelperStateTest, OnFromANonOwnerIsHonoured) {
    state->setSleepDisabled(true, a, 60);
    // Switching sleep on is not tied to the owner; it clears the other connection's ownership and
    // limit.
    EXPECT_FALSE(state->setSleepDisabled(false, b, 0));
    EXPECT_FALSE(sleepOff());
    EXPECT_FALSE(state->owner());
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(HelperStateTest, AFailedSwitchKeepsItsTextAndTheStateChanges) {
    inhibitor.failure = "Access denied";
    EXPECT_EQ(state->setSleepDisabled(true, a, 60), "logind: Access denied");
    EXPECT_EQ(state->owner(), a);
    // The limit is armed although no lock was taken, because State records the request before it
    // tries the switch.
    EXPECT_TRUE(state->deadlinePending());
    EXPECT_FALSE(sleepOff());

    // Once logind answers again, a request takes the lock.
    inhibitor.failure.reset();
    EXPECT_FALSE(state->setSleepDisabled(true, a, 60));
    EXPECT_TRUE(sleepOff());
    scheduler.advance(60s);
    EXPECT_FALSE(sleepOff());
}

TEST_F(HelperStateTest, ATimerOutlivingItsStateDoesNothing) {
    state->setSleepDisabled(true, a, 60);
    // This is the last shared pointer, since the timer holds a weak one; the destructor therefore
    // runs here and cancels the timer.
    state.reset();
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    scheduler.advance(60s);
    // The lock belongs to sleepSwitch, which is still alive, and destroying State does not release
    // it.
    EXPECT_TRUE(sleepOff());
}

}  // namespace
}  // namespace velmar::awake
