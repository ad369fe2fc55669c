/*
 * Drives the lock from several threads and checks arrival order, direct hand-over and withdrawal
 * on a stop request. Each test first takes the lock on the main thread, so that callers must
 * queue, and polls waitingCount until they have, which makes the arrival order certain without
 * timed sleeps. Threads are joined before final results are read.
 */
#include "engine/streaming/enhancement/fifo_operation_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "platform/concurrency/cancellation_error.h"

namespace coravox {
namespace {

// Waits (without a deadline of its own; the test's time-out ends a hang) until `condition` holds.
void awaitLockState(const std::function<bool()>& condition) {
    while (!condition()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(FifoOperationLockTest, WaitersTakeTheLockInArrivalOrder) {
    FifoOperationLock lock;
    lock.acquire();
    std::mutex orderMutex;
    std::vector<int> order;
    std::vector<std::jthread> callers;
    for (int caller = 0; caller < 5; ++caller) {
        // caller is captured by value, since the loop variable changes while the thread is still
        // waiting.
        callers.emplace_back([&, caller] {
            lock.acquire();
            {
                const std::lock_guard guard(orderMutex);
                order.push_back(caller);
            }
            lock.release();
        });
        // Each caller is queued before the next one starts.
        awaitLockState([&] { return lock.waitingCount() == static_cast<std::size_t>(caller) + 1; });
    }
    lock.release();
    // Destroying the jthreads joins them, so order is complete and can be read without its mutex.
    callers.clear();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(lock.isHeld());
    EXPECT_EQ(lock.waitingCount(), 0u);
}

TEST(FifoOperationLockTest, AReleaseHandsTheLockStraightToTheOldestWaiter) {
    FifoOperationLock lock;
    lock.acquire();
    // Keeps the first thread inside the lock until the test has looked at the state in between.
    std::promise<void> letFirstGo;
    std::atomic<bool> firstHolds = false, secondHolds = false;
    std::jthread first([&] {
        lock.acquire();
        firstHolds = true;
        letFirstGo.get_future().wait();
        lock.release();
    });
    awaitLockState([&] { return lock.waitingCount() == 1; });

    lock.release();
    // Handed over inside release: the lock never looked free.
    EXPECT_EQ(lock.waitingCount(), 0u);
    if (!lock.isHeld()) {
        // The first thread may be waiting on the promise, and FAIL returns from the test; without
        // this its jthread destructor would join forever.
        letFirstGo.set_value();
        FAIL() << "the lock was free between the release and the hand-over";
    }

    std::jthread second([&] {
        lock.acquire();
        secondHolds = true;
        lock.release();
    });
    // Both conditions are needed: the newcomer must be queued and the first thread must be inside
    // before secondHolds says anything about overtaking.
    awaitLockState([&] { return lock.waitingCount() == 1 && firstHolds; });
    EXPECT_FALSE(secondHolds) << "a newcomer overtook the holder";
    letFirstGo.set_value();
    first.join();
    second.join();
    EXPECT_TRUE(secondHolds);
    EXPECT_FALSE(lock.isHeld());
}

TEST(FifoOperationLockTest, AStopEndsTheWaitAndTheWaiterLeavesTheQueue) {
    FifoOperationLock lock;
    std::stop_source stopped;
    stopped.request_stop();
    // Already stopped: nothing is taken, even from a free lock.
    EXPECT_THROW(lock.acquire(stopped.get_token()), platform::CancellationError);
    EXPECT_FALSE(lock.isHeld());

    lock.acquire();
    // A guard whose acquire throws releases nothing: the holder keeps the lock.
    EXPECT_THROW(FifoOperationLock::Guard(lock, stopped.get_token()), platform::CancellationError);
    EXPECT_TRUE(lock.isHeld());

    std::stop_source cancelled;
    std::atomic<bool> cancelledThrew = false, lastHolds = false;
    std::jthread waiting([&] {
        try {
            lock.acquire(cancelled.get_token());
            lock.release();
        } catch (const platform::CancellationError&) {
            cancelledThrew = true;
        }
    });
    awaitLockState([&] { return lock.waitingCount() == 1; });
    std::jthread last([&] {
        // An empty stop token can never request a stop, so this waiter leaves the queue only by
        // being granted the lock.
        const FifoOperationLock::Guard held(lock, {});
        lastHolds = true;
    });
    awaitLockState([&] { return lock.waitingCount() == 2; });

    cancelled.request_stop();
    // Once joined, the stopped waiter has finished removing itself, so the count below can only be
    // the last thread.
    waiting.join();
    EXPECT_TRUE(cancelledThrew);
    EXPECT_EQ(lock.waitingCount(), 1u);
    // The main thread's hold is untouched by a waiter giving up.
    EXPECT_TRUE(lock.isHeld());

    lock.release();
    // Waits for the guard's destructor too, so isHeld below sees the lock after its release.
    last.join();
    EXPECT_TRUE(lastHolds);
    EXPECT_FALSE(lock.isHeld()) << "the guard released once";
}

}  // namespace
}  // namespace coravox
