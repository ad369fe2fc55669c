/*
 * Runs two calls on threads of their own so that the second begins while the first is held, and
 * reports what each threw. The caller's latches set the order: started shows the first is under
 * way, release lets it finish.
 */
#include "tests/support/overlapping_calls.h"

#include <chrono>
#include <exception>
#include <thread>

namespace testsupport {

namespace {

void callNoting(const std::function<void()>& call, std::optional<std::string>& error) {
    try {
        call();
    } catch (const std::exception& thrown) {
        error = thrown.what();
    }
}

}  // namespace

OverlappingCalls overlapCalls(const std::function<void()>& first, const std::function<void()>& later,
                              std::latch& started, std::latch& release,
                              const std::function<std::size_t()>& waiters,
                              const std::function<void()>& whileHeld) {
    OverlappingCalls outcome;
    {
        // Both threads join at the closing brace, so their error fields are fully written before
        // outcome is returned.
        std::jthread firstThread([&] { callNoting(first, outcome.firstError); });
        started.wait();
        std::jthread laterThread([&] { callNoting(later, outcome.laterError); });
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (waiters() != 1 && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
        outcome.waitersSeen = waiters();
        if (whileHeld) whileHeld();
        release.count_down();
    }
    return outcome;
}

}  // namespace testsupport
