#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/raw_value.h"

namespace velmar {

// The rules of the keep-awake switch: the offered durations, when keeping
// awake must end, and its Czech notices and status text.
struct KeepAwakePolicy {
    using Date = std::chrono::system_clock::time_point;

    enum class Duration {
        oneHour,
        twoHours,
        fourHours,
        untilOff,
        standard = twoHours,
    };
    static constexpr std::array<Duration, 4> allCases{
        Duration::oneHour, Duration::twoHours, Duration::fourHours, Duration::untilOff};

    enum class StopReason { expired, lowBattery };

    static constexpr int lowBatteryPercent = 15;

    // Stable identity for lists: the raw value.
    static std::string_view id(Duration duration);
    static std::string_view title(Duration duration);
    // The time limit in seconds; none for untilOff.
    static std::optional<double> seconds(Duration duration);

    static std::string message(StopReason reason);

    // Expiry wins over a low battery; a missing battery level never stops.
    static std::optional<StopReason> stopReason(Date now, std::optional<Date> until,
                                                std::optional<int> batteryPercent);
    // "Bez limitu", "12 min", "2 h" or "1 h 5 min".
    static std::string status(Date now, std::optional<Date> until);
};

std::string_view rawValue(KeepAwakePolicy::Duration duration);

template <>
std::optional<KeepAwakePolicy::Duration> fromRaw<KeepAwakePolicy::Duration>(std::string_view raw);

}  // namespace velmar
