#include "platform/concurrency/clock.h"

#include <cmath>
#include <ctime>

namespace platform {

std::chrono::system_clock::time_point SystemClock::wallNow() const {
    return std::chrono::system_clock::now();
}

double SystemClock::uptime() const {
    // CLOCK_MONOTONIC counts from boot and, like the uptime of other systems, pauses in suspend.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::chrono::steady_clock::time_point SystemClock::monotonicNow() const {
    return std::chrono::steady_clock::now();
}

std::chrono::nanoseconds durationFromSeconds(double seconds) {
    if (!(seconds > 0)) {
        return std::chrono::nanoseconds::zero();
    }
    // Checked in floating point first: converting a double at or beyond 2^63 to an integer is
    // undefined. The bound (about 285 years) leaves room for rounding.
    const double nanos = seconds * 1e9;
    if (nanos >= 9.0e18) {
        return std::chrono::nanoseconds::max();
    }
    return std::chrono::nanoseconds(static_cast<std::chrono::nanoseconds::rep>(nanos));
}

}  // namespace platform
