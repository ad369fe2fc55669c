#include "core/policies/line_timer_policy.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace velmar {

namespace {

// ceil() as a whole number, with NaN and negatives as 0 and a cap far beyond
// any timer so the conversion stays defined.
int64_t ceilNonNegative(double value) {
    const double up = std::ceil(value);
    if (!(up > 0)) return 0;
    return static_cast<int64_t>(std::min(up, 1e15));
}

}  // namespace

int LineTimerPolicy::clamp(int minutes) {
    return std::clamp(minutes, range.lowerBound, range.upperBound);
}

double LineTimerPolicy::position(double start, double dragged, double step) {
    if (!(step > 0)) return start;
    const double value = start - dragged / step;
    return std::clamp(value, static_cast<double>(range.lowerBound),
                      static_cast<double>(range.upperBound));
}

int LineTimerPolicy::litTicks(double remaining) {
    return static_cast<int>(std::min<int64_t>(ceilNonNegative(remaining / 60), INT32_MAX));
}

std::string LineTimerPolicy::clock(double seconds) {
    const int64_t whole = ceilNonNegative(seconds);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld", static_cast<long long>(whole / 60),
                  static_cast<long long>(whole % 60));
    return buffer;
}

}  // namespace velmar
