/*
 * Checks SerialExecutor through the futures it hands out: the order and mutual exclusion of jobs,
 * how results and exceptions travel, and what shutdown does to submitted jobs. Jobs share plain
 * variables without a lock, so only serial execution protects them. The test thread reads such
 * data after a future's get() or inside another job.
 */
#include "platform/concurrency/serial_executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/concurrency/one_shot.h"

namespace platform {
namespace {

TEST(SerialExecutorTest, RunsJobsOneAtATimeInSubmissionOrder) {
    std::vector<int> order;  // touched only by jobs, so serial execution is what protects it
    std::atomic<int> running = 0;
    std::atomic<bool> overlapped = false;
    // Declared after the variables its jobs capture, so it is destroyed, and its worker joined,
    // before they are.
    SerialExecutor executor;
    std::vector<std::future<void>> done;
    for (int i = 0; i < 200; ++i) {
        done.push_back(executor.submit([&, i] {
            // The increment yields the new count: a job entering before another one's decrement
            // would see 2.
            if (++running > 1) {
                overlapped = true;
            }
            order.push_back(i);
            --running;
        }));
    }
    for (auto& future : done) {
        future.get();
    }
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(order[i], i);
    }
}

TEST(SerialExecutorTest, SerialisesJobsFromSeveralThreads) {
    int counter = 0;  // no lock: only jobs touch it
    SerialExecutor executor;
    {
        std::vector<std::jthread> submitters;
        for (int t = 0; t < 4; ++t) {
            submitters.emplace_back([&] {
                for (int i = 0; i < 250; ++i) {
                    executor.submit([&] { ++counter; }).get();
                }
            });
        }
    }
    // The block above has joined the submitters, each of which waited for its own jobs, so 4 * 250
    // = 1000 increments are complete.
    EXPECT_EQ(executor.submit([&] { return counter; }).get(), 1000);
}

TEST(SerialExecutorTest, FutureCarriesResultOrException) {
    SerialExecutor executor;
    auto moveOnly = std::make_unique<int>(41);
    // The lambda owns a unique_ptr and can only be moved, which a std::function would not accept
    // as its target.
    EXPECT_EQ(executor.submit([p = std::move(moveOnly)] { return *p + 1; }).get(), 42);
    auto failed = executor.submit([]() -> int { throw std::domain_error("bad"); });
    EXPECT_THROW(failed.get(), std::domain_error);
    EXPECT_TRUE(executor.submit([&] { return executor.isCurrent(); }).get());
    EXPECT_FALSE(executor.isCurrent());
}

TEST(SerialExecutorTest, DestructionFinishesTheRunningJobAndCancelsTheRest) {
    auto executor = std::make_unique<SerialExecutor>();
    SerialExecutor* const raw = executor.get();  // reset() clears the unique_ptr before deleting
    OneShot<void> started;
    std::atomic<bool> laterRan = false;
    std::optional<std::future<void>> fromShutdown;

    auto running = executor->submit([&] {
        started.resolve();
        // Keep running until the destructor has begun: from then on new jobs are refused at once.
        while (true) {
            // Before shutdown a probe queues behind this very job and cannot become ready. Once
            // the destructor has set stopping_, enqueue() cancels it on the spot, so a ready
            // future means shutdown has begun.
            auto probe = raw->submit([] {});
            if (probe.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
                fromShutdown = std::move(probe);
                return 7;
            }
            std::this_thread::yield();
        }
    });
    auto later = executor->submit([&] { laterRan = true; });
    // Makes sure the first job is running, not merely queued, when the destructor begins; a queued
    // job could be cancelled itself.
    started.wait();
    executor.reset();

    EXPECT_EQ(running.get(), 7);
    EXPECT_THROW(later.get(), CancellationError);
    EXPECT_FALSE(laterRan);
    ASSERT_TRUE(fromShutdown);
    EXPECT_THROW(fromShutdown->get(), CancellationError);
}

}  // namespace
}  // namespace platform
