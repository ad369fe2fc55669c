#pragma once

#include <chrono>
#include <mutex>

#include "platform/concurrency/clock.h"

namespace platform {

// A clock for tests that moves only when told. Wall time, uptime and the monotonic reading all
// advance together; the wall time alone may also be set, as a system clock change would.
class ManualClock final : public Clock {
public:
    // 2025-01-01T00:00:00Z, and an uptime of 1000 s so that a zero time stands out in tests.
    static constexpr std::chrono::system_clock::time_point defaultWallStart{
        std::chrono::seconds(1735689600)};
    static constexpr std::chrono::nanoseconds defaultUptimeStart{std::chrono::seconds(1000)};

    explicit ManualClock(std::chrono::system_clock::time_point wallStart = defaultWallStart,
                         std::chrono::nanoseconds uptimeStart = defaultUptimeStart);

    std::chrono::system_clock::time_point wallNow() const override;
    double uptime() const override;
    std::chrono::steady_clock::time_point monotonicNow() const override;

    // Moves all readings forward; a negative step throws std::invalid_argument, as monotonic
    // time never goes back. Does not fire timers: use ManualScheduler::advance for that.
    void advance(std::chrono::nanoseconds step);

    void setWallTime(std::chrono::system_clock::time_point wall);

private:
    mutable std::mutex mutex_;
    std::chrono::system_clock::time_point wall_;
    std::chrono::steady_clock::time_point monotonic_;
};

}  // namespace platform
