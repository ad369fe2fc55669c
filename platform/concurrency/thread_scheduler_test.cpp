/*
 * Exercises the scheduler against the real steady clock. The tests avoid guessing how fast the
 * worker runs: they block on one-shot events that callbacks resolve, with a ten-second limit that
 * only matters when something hangs. What callbacks write is atomic or guarded by a mutex, since
 * it is read on the test's thread.
 */
#include "platform/concurrency/thread_scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/concurrency/one_shot.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

TEST(ThreadSchedulerTest, RunsTimersOnItsOwnThreadInDueOrder) {
    std::mutex mutex;
    std::vector<int> order;
    OneShot<void> last;
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> onCaller = false;
    const auto append = [&](int n) {
        std::lock_guard lock(mutex);
        order.push_back(n);
    };
    // Declared after what its callbacks touch, so that it is destroyed, and joined, first.
    ThreadScheduler scheduler;
    // Scheduled in the reverse of due order, so a plain first-in, first-out queue would give 3, 2,
    // 1.
    scheduler.schedule(40ms, [&] {
        append(3);
        last.resolve();
    });
    scheduler.schedule(20ms, [&] { append(2); });
    scheduler.schedule(0ms, [&] {
        onCaller = std::this_thread::get_id() == caller;
        append(1);
    });
    ASSERT_TRUE(last.waitUntil({}, deadlineAfter(10s)));
    EXPECT_FALSE(onCaller);
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(ThreadSchedulerTest, CancelledTimerNeverRuns) {
    std::atomic<bool> cancelledRan = false;
    OneShot<void> gate;
    OneShot<void> later;
    ThreadScheduler scheduler;
    // The worker is held in the first callback, so the cancel surely comes before the due time.
    scheduler.schedule(0ms, [&] { gate.wait(); });
    TimerHandle cancelled = scheduler.schedule(0ms, [&] { cancelledRan = true; });
    EXPECT_TRUE(cancelled.cancel());
    EXPECT_FALSE(cancelled.cancel());
    // Its due time is no earlier than the cancelled timer's and its sequence number is higher, so
    // once it has run, the worker is already past the cancelled one.
    scheduler.schedule(0ms, [&] { later.resolve(); });
    gate.resolve();
    ASSERT_TRUE(later.waitUntil({}, deadlineAfter(10s)));
    EXPECT_FALSE(cancelledRan);
}

TEST(ThreadSchedulerTest, DestructionDropsPendingTimersPromptly) {
    std::atomic<bool> ran = false;
    TimerHandle pending;
    const auto start = std::chrono::steady_clock::now();
    {
        ThreadScheduler scheduler;
        pending = scheduler.schedule(1h, [&] { ran = true; });
        // Too long to add to the current time, so deadlineAfter turns it into SteadyTime::max().
        // The worker must still be stoppable with such an entry in the map.
        scheduler.schedule(std::chrono::nanoseconds::max(), [&] { ran = true; });
        EXPECT_TRUE(pending.isPending());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(pending.isPending());
    EXPECT_FALSE(pending.cancel());
}

TEST(ThreadSchedulerTest, AnEarlierTimerScheduledLaterWakesTheWorker) {
    OneShot<void> soon;
    ThreadScheduler scheduler;
    // Gives the worker an hour-long wait that the next call has to cut short.
    scheduler.schedule(1h, [] {});
    scheduler.schedule(1ms, [&] { soon.resolve(); });
    EXPECT_TRUE(soon.waitUntil({}, deadlineAfter(10s)));
}

}  // namespace
}  // namespace platform
