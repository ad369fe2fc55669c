/*
 * Answers the questions of the keep-awake switch from one constant table and a few pure functions.
 * The names, titles and limits of a duration come from its row in the table, and reading a raw
 * name back searches the same rows, so the two directions cannot drift apart. Stop reason and
 * status take the current time as an argument and keep no state, so the caller has to ask again as
 * time passes.
 */
#include "core/policies/keep_awake_policy.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace velmar {

namespace {

using Duration = KeepAwakePolicy::Duration;

// The views point at string literals, so what the accessors hand out stays valid for the whole
// run.
struct DurationInfo {
    Duration duration;
    std::string_view raw;
    std::string_view title;
    std::optional<double> seconds;
};

// Rows must stand in the order of the enumerators, because info() uses the enumerator's value as
// the index.
constexpr std::array<DurationInfo, 4> kDurations{{
    {Duration::oneHour, "oneHour", "1 hodina", 3600},
    {Duration::twoHours, "twoHours", "2 hodiny", 7200},
    {Duration::fourHours, "fourHours", "4 hodiny", 14400},
    {Duration::untilOff, "untilOff", "Dokud nevypnu", std::nullopt},
}};

// Duration::standard shares the value of twoHours, so it lands on index 1 and needs no row of its
// own.
const DurationInfo& info(Duration duration) {
    return kDurations[static_cast<std::size_t>(duration)];
}

}  // namespace

std::string_view rawValue(Duration duration) { return info(duration).raw; }

std::string_view KeepAwakePolicy::id(Duration duration) { return rawValue(duration); }

std::string_view KeepAwakePolicy::title(Duration duration) { return info(duration).title; }

std::optional<double> KeepAwakePolicy::seconds(Duration duration) { return info(duration).seconds; }

template <>
std::optional<Duration> fromRaw<Duration>(std::string_view raw) {
    for (const auto& entry : kDurations) {
        if (entry.raw == raw) return entry.duration;
    }
    return std::nullopt;
}

std::string KeepAwakePolicy::message(StopReason reason) {
    switch (reason) {
        case StopReason::expired:
            return "Čas vypršel, počítač zase může spát";
        case StopReason::lowBattery:
            return "Baterie pod " + std::to_string(lowBatteryPercent) +
                   " %, počítač zase může spát";
    }
    return {};
}

std::optional<KeepAwakePolicy::StopReason> KeepAwakePolicy::stopReason(
    Date now, std::optional<Date> until, std::optional<int> batteryPercent) {
    // The end itself counts as expired: with now equal to until the answer is already expired,
    // whatever the battery level.
    if (until && now >= *until) return StopReason::expired;
    if (batteryPercent && *batteryPercent <= lowBatteryPercent) return StopReason::lowBattery;
    return std::nullopt;
}

std::string KeepAwakePolicy::status(Date now, std::optional<Date> until) {
    if (!until) return "Bez limitu";
    const double remaining = std::chrono::duration<double>(*until - now).count();
    // Round up so the last partial minute still shows, and never show 0.
    const auto minutes = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(remaining / 60)));
    // The test uses the rounded minutes, so 3541 seconds becomes 60 and reads "1 h", not "60 min".
    if (minutes < 60) return std::to_string(minutes) + " min";
    std::string text = std::to_string(minutes / 60) + " h";
    // Whole hours drop the minute part: 3900 seconds gives 65 minutes and "1 h 5 min", 7200
    // seconds gives just "2 h".
    if (const int64_t rest = minutes % 60; rest != 0) {
        text += " " + std::to_string(rest) + " min";
    }
    return text;
}

}  // namespace velmar
