#pragma once

#include <chrono>

namespace platform {

// The three readings of time the application needs. Inject it wherever behaviour depends on time.
class Clock {
public:
    virtual ~Clock() = default;

    // Calendar time; may jump when the user or the network changes the system clock.
    virtual std::chrono::system_clock::time_point wallNow() const = 0;

    // Seconds of system uptime: the timestamp of key events, audio chunks and latency figures.
    virtual double uptime() const = 0;

    // A monotonic reading for measuring intervals (for SystemClock, the steady clock that the
    // deadlines of the waits use).
    virtual std::chrono::steady_clock::time_point monotonicNow() const = 0;
};

class SystemClock final : public Clock {
public:
    std::chrono::system_clock::time_point wallNow() const override;
    double uptime() const override;
    std::chrono::steady_clock::time_point monotonicNow() const override;
};

// Seconds as a Double (as delays and time-outs are usually given) to a duration; negative and
// not-a-number give zero, values too large to represent give the largest duration.
std::chrono::nanoseconds durationFromSeconds(double seconds);

}  // namespace platform
