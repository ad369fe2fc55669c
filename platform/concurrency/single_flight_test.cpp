/*
 * Checks who runs the work and what each caller of SingleFlight receives, with real threads where
 * calls must overlap. In those tests the work signals `started` and then blocks on `release`; the
 * test adds further callers in between and waits until waiting() counts them before it lets the
 * run end. Outcomes are read after their threads have been joined, by hand or by a jthread's
 * destructor, so the records need no lock.
 */
#include "platform/concurrency/single_flight.h"

#include <gtest/gtest.h>

#include <atomic>
#include <exception>
#include <functional>
#include <latch>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/concurrency/cancellation_error.h"

namespace platform {
namespace {

// Spins until `done()` holds; the tests use it to know a caller has joined a run before they
// let the run end, so the outcome does not depend on thread timing.
template <class Predicate>
void singleFlightSpinUntil(Predicate done) {
    // There is no timeout: a condition that never comes true hangs the test instead of failing it.
    while (!done()) {
        std::this_thread::yield();
    }
}

struct SingleFlightRecorded {
    std::optional<std::string> value;
    std::optional<std::string> error;
    // The address of the caught exception, for comparison only: the object may be gone once the
    // handler has ended.
    const void* errorObject = nullptr;
    bool cancelled = false;
};

// Turns the outcome of run() into data, because an exception leaving a thread's function would
// terminate the process. Handlers are tried in order, so with CancellationError first a
// cancellation is never recorded as an ordinary error. The default token can never be stopped.
SingleFlightRecorded singleFlightCall(SingleFlight<std::string>& flight,
                                      const std::function<std::string()>& work,
                                      const std::stop_token& stop = {}) {
    SingleFlightRecorded recorded;
    try {
        recorded.value = flight.run(work, stop);
    } catch (const CancellationError&) {
        recorded.cancelled = true;
    } catch (const std::exception& error) {
        recorded.error = error.what();
        recorded.errorObject = &error;
    }
    return recorded;
}

TEST(SingleFlightTest, CallersArrivingDuringARunShareItsOutcome) {
    struct Case {
        const char* name;
        bool fails;
    };
    for (const Case& c : {Case{"value", false}, Case{"exception", true}}) {
        SCOPED_TRACE(c.name);
        constexpr int joiners = 5;
        SingleFlight<std::string> flight;
        std::atomic<int> runs = 0;
        std::latch started(1);
        std::latch release(1);
        // Held here, so the exception outlives every caller that sees it.
        const std::exception_ptr failure = std::make_exception_ptr(std::runtime_error("run failed"));
        const void* failureObject = nullptr;
        // Thrown and caught once here to learn the object's address, which the callers' records
        // are compared with later.
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            failureObject = &error;
        }
        const auto work = [&]() -> std::string {
            // The run's number goes into its value, so a caller served by a second run would
            // report "run 2".
            const int n = ++runs;
            started.count_down();
            release.wait();
            if (c.fails) {
                std::rethrow_exception(failure);
            }
            return "run " + std::to_string(n);
        };
        // Sized up front so that the vector never reallocates; each thread writes only its own
        // element, with the leader at index 0.
        std::vector<SingleFlightRecorded> seen(joiners + 1);
        {
            std::vector<std::jthread> threads;
            threads.emplace_back([&] { seen[0] = singleFlightCall(flight, work); });
            started.wait();
            for (int j = 1; j <= joiners; ++j) {
                threads.emplace_back([&, j] { seen[j] = singleFlightCall(flight, work); });
            }
            // The run cannot end before `release`, so a count of 5 means that every joiner is
            // attached to it. Releasing earlier could let a late thread find no run and start a
            // second one.
            singleFlightSpinUntil([&] { return flight.waiting() == joiners; });
            EXPECT_TRUE(flight.running());
            release.count_down();
        }
        EXPECT_EQ(runs, 1);
        EXPECT_FALSE(flight.running());
        EXPECT_EQ(flight.waiting(), 0U);
        for (const SingleFlightRecorded& r : seen) {
            EXPECT_FALSE(r.cancelled);
            if (c.fails) {
                EXPECT_FALSE(r.value);
                EXPECT_EQ(r.error, "run failed");
                EXPECT_EQ(r.errorObject, failureObject);  // the very same exception
            } else {
                EXPECT_FALSE(r.error);
                EXPECT_EQ(r.value, "run 1");
            }
        }
    }
}

TEST(SingleFlightTest, ACallAfterARunEndedStartsAfreshAndForgetsAFailure) {
    SingleFlight<std::string> flight;
    int runs = 0;
    const auto work = [&]() -> std::string {
        ++runs;
        if (runs == 1) {
            throw std::runtime_error("offline");
        }
        return "run " + std::to_string(runs);
    };
    // The calls follow one another on one thread, so each finds no run in progress. The second is
    // not handed the first one's failure, nor the third the second one's value.
    EXPECT_EQ(singleFlightCall(flight, work).error, "offline");
    EXPECT_EQ(singleFlightCall(flight, work).value, "run 2");
    EXPECT_EQ(singleFlightCall(flight, work).value, "run 3");
    EXPECT_EQ(runs, 3);
}

TEST(SingleFlightTest, TheWorkRunsOnTheCallersThread) {
    SingleFlight<> flight;
    std::thread::id ranOn;
    std::jthread caller([&] { flight.run([&] { ranOn = std::this_thread::get_id(); }); });
    // Read before join(), after which get_id() no longer names the thread.
    const std::thread::id callerId = caller.get_id();
    caller.join();
    EXPECT_EQ(ranOn, callerId);
}

TEST(SingleFlightTest, AWaitersStopEndsItsWaitButNotTheRun) {
    SingleFlight<std::string> flight;
    std::atomic<int> runs = 0;
    std::latch started(1);
    std::latch release(1);
    const auto work = [&]() -> std::string {
        ++runs;
        started.count_down();
        release.wait();
        return "done";
    };
    SingleFlightRecorded leader;
    SingleFlightRecorded stayer;
    SingleFlightRecorded quitter;
    {
        std::jthread first([&] { leader = singleFlightCall(flight, work); });
        started.wait();
        std::jthread second([&] { stayer = singleFlightCall(flight, work); });
        // A jthread passes its own stop token to a function that accepts one, so request_stop() on
        // `third` reaches this wait and neither of the others.
        std::jthread third([&](std::stop_token stop) { quitter = singleFlightCall(flight, work, stop); });
        singleFlightSpinUntil([&] { return flight.waiting() == 2; });
        third.request_stop();
        // After the join `quitter` can be read, and the count has already dropped from 2 to 1,
        // since run() calls leave() before it rethrows.
        third.join();
        EXPECT_TRUE(quitter.cancelled);
        EXPECT_TRUE(flight.running());
        EXPECT_EQ(flight.waiting(), 1U);
        // Must come before the block ends: the destructors there join threads that stay blocked
        // until the release.
        release.count_down();
    }
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(leader.value, "done");
    EXPECT_EQ(stayer.value, "done");
}

TEST(SingleFlightTest, AStoppedCallerNeitherStartsNorJoins) {
    SingleFlight<std::string> flight;
    std::stop_source source;
    source.request_stop();
    int runs = 0;
    // No run is in progress, so this caller would lead; run() checks the token before it looks for
    // a flight, and the work is never called.
    const SingleFlightRecorded r = singleFlightCall(
        flight, [&] { return std::to_string(++runs); }, source.get_token());
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(flight.running());
}

TEST(SingleFlightTest, WaitersDoNotInheritTheStartersCancellation) {
    SingleFlight<std::string> flight;
    std::atomic<int> runs = 0;
    std::latch started(1);
    std::latch release(1);
    std::stop_source starterStop;
    const auto work = [&]() -> std::string {
        const int n = ++runs;
        // Only the first run blocks and gives up. The waiter's own run gets n = 2 and returns
        // straight away.
        if (n == 1) {
            started.count_down();
            release.wait();
            // The starter's own work notices its caller gave up.
            throwIfCancelled(starterStop.get_token());
        }
        return "run " + std::to_string(n);
    };
    SingleFlightRecorded starter;
    SingleFlightRecorded waiter;
    {
        // run() gets no token here: the cancellation comes out of the work itself, and run() both
        // rethrows it to the starter and publishes it to the waiter.
        std::jthread first([&] { starter = singleFlightCall(flight, work); });
        started.wait();
        std::jthread second([&] { waiter = singleFlightCall(flight, work); });
        singleFlightSpinUntil([&] { return flight.waiting() == 1; });
        starterStop.request_stop();
        release.count_down();
    }
    EXPECT_TRUE(starter.cancelled);
    EXPECT_FALSE(waiter.cancelled);
    // The waiter received the starter's CancellationError, but its own stop was not requested, so
    // it went round the loop, found no current run and led the second one.
    EXPECT_EQ(waiter.value, "run 2");
    EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace platform
