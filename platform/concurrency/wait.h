#pragma once

#include <chrono>
#include <condition_variable>
#include <optional>
#include <stop_token>

#include "platform/concurrency/cancellation_error.h"

namespace platform {

using SteadyTime = std::chrono::steady_clock::time_point;

// A point on the steady clock after which a wait gives up; no value means no time limit.
using Deadline = std::optional<SteadyTime>;

// Now plus `duration`; durations too long to represent end at SteadyTime::max(), which every wait
// here treats as "no time limit" rather than overflowing.
template <class Rep, class Period>
SteadyTime deadlineAfter(std::chrono::duration<Rep, Period> duration) {
    const SteadyTime now = std::chrono::steady_clock::now();
    if (!(duration > duration.zero())) {
        return now;
    }
    // Compared in floating seconds so that e.g. hours::max() cannot overflow nanoseconds.
    const std::chrono::duration<double> left = SteadyTime::max() - now;
    if (std::chrono::duration<double>(duration) >= left) {
        return SteadyTime::max();
    }
    return now + std::chrono::duration_cast<SteadyTime::duration>(duration);
}

// Waits on `cv` with `lock` held until `ready()` holds (true), the deadline passes (false) or a
// stop is requested on `stop` (throws CancellationError). Cancellation wins: a stopped token
// throws even when `ready()` holds, so a cancelled caller never goes on as if nothing happened.
template <class Lock, class Predicate>
bool waitUntil(std::condition_variable_any& cv, Lock& lock, const std::stop_token& stop,
               Deadline deadline, Predicate ready) {
    throwIfCancelled(stop);
    bool done = false;
    if (deadline && *deadline != SteadyTime::max()) {
        done = cv.wait_until(lock, stop, *deadline, ready);
    } else {
        done = cv.wait(lock, stop, ready);
    }
    throwIfCancelled(stop);
    return done;
}

// Sleeps until `deadline`; a stop request ends the sleep early with CancellationError.
void sleepUntil(SteadyTime deadline, const std::stop_token& stop);

// Sleeps for `duration` (zero or negative: returns at once unless already stopped); a stop
// request ends the sleep early with CancellationError.
template <class Rep, class Period>
void sleepFor(std::chrono::duration<Rep, Period> duration, const std::stop_token& stop) {
    sleepUntil(deadlineAfter(duration), stop);
}

}  // namespace platform
