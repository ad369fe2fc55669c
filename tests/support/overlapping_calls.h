#pragma once

#include <cstddef>
#include <functional>
#include <latch>
#include <optional>
#include <string>

namespace testsupport {

// What two overlapping calls ended with: the what() of what each threw, none for a return.
struct OverlappingCalls {
    std::optional<std::string> firstError;
    std::optional<std::string> laterError;
    // The waiters `waiters()` reported once the later call should have been waiting.
    std::size_t waitersSeen = 0;
};

// Runs `first` on a thread of its own and waits for `started`, which the work held inside it
// counts down; then runs `later` on another thread and waits, at most 10 s so that a later call
// that does not wait fails the test instead of hanging it, until `waiters()` reports one. Calls
// `whileHeld` (checks, or a call racing the held work), counts `release` down and joins both.
OverlappingCalls overlapCalls(const std::function<void()>& first, const std::function<void()>& later,
                              std::latch& started, std::latch& release,
                              const std::function<std::size_t()>& waiters,
                              const std::function<void()>& whileHeld = {});

}  // namespace testsupport
