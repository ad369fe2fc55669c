/*
 * Keeps a wall time and a monotonic time behind one mutex; advance moves both by the same step,
 * while setWallTime replaces only the first.
 */
#include "platform/concurrency/manual_clock.h"

#include <stdexcept>

namespace platform {

ManualClock::ManualClock(std::chrono::system_clock::time_point wallStart,
                         std::chrono::nanoseconds uptimeStart)
    : wall_(wallStart), monotonic_(uptimeStart) {}

std::chrono::system_clock::time_point ManualClock::wallNow() const {
    std::lock_guard lock(mutex_);
    return wall_;
}

double ManualClock::uptime() const {
    std::lock_guard lock(mutex_);
    // Uptime is the monotonic time since its epoch, in seconds: a start of 1000 s advanced by 1500
    // ms reads 1001.5.
    return std::chrono::duration<double>(monotonic_.time_since_epoch()).count();
}

std::chrono::steady_clock::time_point ManualClock::monotonicNow() const {
    std::lock_guard lock(mutex_);
    return monotonic_;
}

void ManualClock::advance(std::chrono::nanoseconds step) {
    if (step < step.zero()) {
        throw std::invalid_argument("ManualClock::advance needs a step of zero or more");
    }
    std::lock_guard lock(mutex_);
    // Where the system clock ticks more coarsely than a nanosecond, the cast drops the remainder
    // of each step.
    wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(step);
    monotonic_ += step;
}

void ManualClock::setWallTime(std::chrono::system_clock::time_point wall) {
    std::lock_guard lock(mutex_);
    wall_ = wall;
}

}  // namespace platform
