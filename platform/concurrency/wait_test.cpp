/*
 * Checks the waiting helpers in their three outcomes: the condition holds, the deadline passes, or
 * a stop is requested. Waits meant to be interrupted get an hour or no limit at all, so returning
 * early can only come from the event under test. Short real sleeps cover the deadline itself.
 */
#include "platform/concurrency/wait.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>

#include "platform/concurrency/cancellation_probe.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

TEST(CancellationErrorTest, IsItsOwnErrorWithAShortText) {
    const CancellationError error;
    EXPECT_STREQ(error.what(), "cancelled");

    std::stop_source stop;
    EXPECT_NO_THROW(throwIfCancelled(stop.get_token()));
    // A default-made token has no stop source behind it, so it can never report a stop.
    EXPECT_NO_THROW(throwIfCancelled(std::stop_token()));
    stop.request_stop();
    EXPECT_THROW(throwIfCancelled(stop.get_token()), CancellationError);
}

TEST(DeadlineAfterTest, SaturatesInsteadOfOverflowing) {
    const SteadyTime before = std::chrono::steady_clock::now();
    EXPECT_EQ(deadlineAfter(std::chrono::hours::max()), SteadyTime::max());
    // 1e300 seconds fits no integer count of nanoseconds; the comparison in floating seconds
    // catches it before any cast.
    EXPECT_EQ(deadlineAfter(std::chrono::duration<double>(1e300)), SteadyTime::max());
    // Zero or negative durations give the current time, not a point in the past, hence the bounds
    // on both sides.
    const SteadyTime overdue = deadlineAfter(-5s);
    EXPECT_GE(overdue, before);
    EXPECT_LE(overdue, std::chrono::steady_clock::now());
    const SteadyTime inAMinute = deadlineAfter(60s);
    EXPECT_GE(inAMinute - before, 60s);
    EXPECT_LT(inAMinute - before, 61s);
}

TEST(WaitUntilTest, ReturnsWhetherTheConditionHeldBeforeTheDeadline) {
    std::mutex mutex;
    std::condition_variable_any cv;
    bool ready = false;
    std::unique_lock lock(mutex);
    EXPECT_FALSE(waitUntil(cv, lock, {}, deadlineAfter(2ms), [&] { return ready; }));
    ready = true;
    // No deadline takes the untimed branch, which would block forever if the predicate were not
    // tested before sleeping.
    EXPECT_TRUE(waitUntil(cv, lock, {}, std::nullopt, [&] { return ready; }));
    EXPECT_TRUE(lock.owns_lock());
}

TEST(WaitUntilTest, WakesWhenAnotherThreadMakesTheConditionTrue) {
    std::mutex mutex;
    std::condition_variable_any cv;
    bool ready = false;
    std::jthread setter([&] {
        {
            // The flag changes under the mutex, so the waiter either sees it on its first test or
            // is already waiting when the notify comes. No wake-up is lost in between.
            std::lock_guard lock(mutex);
            ready = true;
        }
        cv.notify_all();
    });
    std::unique_lock lock(mutex);
    EXPECT_TRUE(waitUntil(cv, lock, {}, deadlineAfter(1h), [&] { return ready; }));
}

TEST(WaitUntilTest, StopEndsABlockedWaitPromptly) {
    std::mutex mutex;
    std::condition_variable_any cv;
    EXPECT_TRUE(stopEndsWaitPromptly([&](std::stop_token stop) {
        std::unique_lock lock(mutex);
        waitUntil(cv, lock, stop, deadlineAfter(1h), [] { return false; });
    }));
}

TEST(SleepTest, StopEndsASleepPromptly) {
    EXPECT_TRUE(stopEndsWaitPromptly([](std::stop_token stop) { sleepFor(1h, stop); }));
    EXPECT_TRUE(
        stopEndsWaitPromptly([](std::stop_token stop) { sleepUntil(SteadyTime::max(), stop); }));
}

TEST(SleepTest, EndsAtTheDeadlineAndChecksTheTokenFirst) {
    const auto start = std::chrono::steady_clock::now();
    sleepFor(3ms, {});
    EXPECT_GE(std::chrono::steady_clock::now() - start, 3ms);
    // The deadline is already reached, so the wait times out at once, and a timeout is not an
    // error for a sleep.
    EXPECT_NO_THROW(sleepFor(-1s, {}));

    std::stop_source stop;
    stop.request_stop();
    // Even a sleep of no length throws, because waitUntil looks at the token before it looks at
    // the deadline.
    EXPECT_THROW(sleepFor(0s, stop.get_token()), CancellationError);
    EXPECT_THROW(sleepUntil(SteadyTime::max(), stop.get_token()), CancellationError);
}

}  // namespace
}  // namespace platform
