/*
 * Checks that a promise is settled only once and that waiters get the same outcome whether they
 * come before or after. Threads that block or compete are joined before results are compared. The
 * deadline and stop cases also confirm that a wait ending without an outcome leaves the promise
 * open for a later resolve.
 */
#include "platform/concurrency/one_shot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/concurrency/cancellation_probe.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

TEST(OneShotTest, FirstResolutionWinsUnderARace) {
    constexpr int resolvers = 8;
    constexpr int waiters = 4;
    OneShot<int> shot;
    // Turns both outcomes into one int for comparison; -1 stands for the error and cannot be a
    // resolver's number, as those start at 0.
    const auto outcome = [&shot] {
        try {
            return shot.wait();
        } catch (const std::runtime_error&) {
            return -1;
        }
    };
    std::atomic<int> wins = 0;
    std::atomic<int> winningResolver = -1;
    std::vector<int> seen(waiters, -1);
    // Holds each resolver until all eight have arrived, so that their calls compete. The waiters
    // are not counted and may begin before or after the settlement.
    std::latch start(resolvers);
    {
        std::vector<std::jthread> threads;
        for (int w = 0; w < waiters; ++w) {
            // Each waiter writes to its own slot, so the vector needs no lock; w is copied because
            // the loop goes on changing it.
            threads.emplace_back([&, w] { seen[w] = outcome(); });
        }
        for (int r = 0; r < resolvers; ++r) {
            threads.emplace_back([&, r] {
                start.arrive_and_wait();
                // Even resolvers offer their number and odd ones an error, so either kind may win:
                // a win by 6 is seen as 6, a win by 5 as -1.
                const bool won = r % 2 == 0
                                     ? shot.resolve(r)
                                     : shot.reject(std::make_exception_ptr(std::runtime_error("x")));
                if (won) {
                    ++wins;
                    winningResolver = r;
                }
            });
        }
    }
    // The jthread destructors joined everyone at the end of the block, so the results are final
    // from here on.
    EXPECT_EQ(wins, 1);
    ASSERT_TRUE(shot.isResolved());
    // Whatever won, every waiter saw the same outcome, and so does a late one.
    const int winner = outcome();
    EXPECT_EQ(winner, winningResolver % 2 == 0 ? winningResolver.load() : -1);
    for (int value : seen) {
        EXPECT_EQ(value, winner);
    }
}

TEST(OneShotTest, LaterResolutionsAreIgnored) {
    OneShot<std::string> shot;
    EXPECT_FALSE(shot.isResolved());
    EXPECT_TRUE(shot.resolve("first"));
    EXPECT_FALSE(shot.resolve("second"));
    EXPECT_FALSE(shot.reject(std::make_exception_ptr(std::runtime_error("late"))));
    EXPECT_EQ(shot.wait(), "first");
    // Waiting copies the value and leaves it in place, so a second wait gets it too.
    EXPECT_EQ(shot.wait(), "first");
}

TEST(OneShotTest, RejectionRethrowsTheSameErrorToEveryWaiter) {
    OneShot<void> shot;
    EXPECT_TRUE(shot.reject(std::make_exception_ptr(std::out_of_range("gone"))));
    EXPECT_FALSE(shot.resolve());
    // The second round shows that the error is kept after it has been rethrown once.
    for (int i = 0; i < 2; ++i) {
        try {
            shot.wait();
            ADD_FAILURE() << "no exception";
        } catch (const std::out_of_range& error) {
            EXPECT_STREQ(error.what(), "gone");
        }
    }
    // The null check comes before the promise's state is looked at, so this throws although the
    // promise is already settled.
    EXPECT_THROW(shot.reject(nullptr), std::invalid_argument);
}

TEST(OneShotTest, VoidResolutionReleasesABlockedWaiter) {
    OneShot<void> shot;
    std::jthread waiter([&] { shot.wait(); });
    // The waiter may not have blocked yet; then it finds the promise settled and returns without
    // waiting.
    EXPECT_TRUE(shot.resolve());
    waiter.join();
    // Expects true although the deadline has come, since a settled promise outranks it.
    EXPECT_TRUE(shot.waitUntil({}, std::chrono::steady_clock::now()));
}

TEST(OneShotTest, DeadlinePassesWithoutResolving) {
    OneShot<int> shot;
    EXPECT_FALSE(shot.waitUntil({}, deadlineAfter(2ms)));
    EXPECT_FALSE(shot.isResolved());
    EXPECT_TRUE(shot.resolve(3));
    EXPECT_TRUE(shot.waitUntil({}, deadlineAfter(1h)));
    EXPECT_EQ(shot.wait(), 3);
}

TEST(OneShotTest, StopEndsABlockedWaitPromptlyAndLeavesThePromiseOpen) {
    OneShot<int> shot;
    EXPECT_TRUE(stopEndsWaitPromptly([&](std::stop_token stop) { shot.wait(stop); }));
    EXPECT_TRUE(
        stopEndsWaitPromptly([&](std::stop_token stop) { shot.waitUntil(stop, deadlineAfter(1h)); }));
    EXPECT_FALSE(shot.isResolved());
    EXPECT_TRUE(shot.resolve(1));
}

}  // namespace
}  // namespace platform
