#pragma once

#include <chrono>
#include <thread>

#include "platform/concurrency/main_queue.h"

namespace testsupport {

// Runs the queue until it stays empty for `quiet` of real time: worker threads post into it.
// Gives up after `limit`.
inline void settleQueue(platform::ManualMainQueue& queue, std::chrono::milliseconds quiet,
                        std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto lastWork = std::chrono::steady_clock::now();
    const auto end = lastWork + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (queue.drain() > 0) {
            lastWork = std::chrono::steady_clock::now();
            continue;
        }
        if (std::chrono::steady_clock::now() - lastWork > quiet) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Runs the queue until the condition holds; false when `limit` of real time passes first.
template <class Condition>
bool settleQueueUntil(platform::ManualMainQueue& queue, Condition condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        queue.drain();
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

}  // namespace testsupport
