#pragma once

// Test helper: checks that a blocking call ends promptly with CancellationError on a stop.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <latch>
#include <stop_token>
#include <thread>

#include "platform/concurrency/cancellation_error.h"

namespace platform {

// Runs `wait` on a thread of its own, requests a stop as it is about to block, and succeeds when
// the call then ends with CancellationError within `limit`.
inline ::testing::AssertionResult stopEndsWaitPromptly(
    const std::function<void(std::stop_token)>& wait,
    std::chrono::milliseconds limit = std::chrono::seconds(2)) {
    bool cancelled = false;
    std::latch waiting(1);
    std::jthread waiter([&](std::stop_token stop) {
        waiting.count_down();
        try {
            wait(stop);
        } catch (const CancellationError&) {
            cancelled = true;
        }
    });
    waiting.wait();
    const auto start = std::chrono::steady_clock::now();
    waiter.request_stop();
    waiter.join();
    const auto took = std::chrono::steady_clock::now() - start;
    if (!cancelled) {
        return ::testing::AssertionFailure() << "the wait ended without CancellationError";
    }
    if (took >= limit) {
        return ::testing::AssertionFailure()
               << "the wait took "
               << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
               << " ms to end";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace platform
