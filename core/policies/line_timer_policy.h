#pragma once

#include <string>

namespace velmar {

// The rules of the countdown timer in the notch.
struct LineTimerPolicy {
    struct MinuteRange {
        int lowerBound;
        int upperBound;
        constexpr bool contains(int minutes) const {
            return minutes >= lowerBound && minutes <= upperBound;
        }
    };
    // Minutes the timer can be set to, both ends included.
    static constexpr MinuteRange range{1, 60};
    static constexpr int standard = 15;

    static int clamp(int minutes);
    // The ruler's minute value while it is dragged by `dragged` points from
    // `start`, `step` points per minute; kept within `range`, not rounded.
    static double position(double start, double dragged, double step);
    // Minute ticks lit for the remaining seconds.
    static int litTicks(double remaining);
    // Remaining seconds as "MM:SS", rounded up to the whole second.
    static std::string clock(double seconds);
};

}  // namespace velmar
