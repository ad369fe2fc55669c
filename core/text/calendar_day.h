#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmar {

// The Gregorian calendar fields of one instant as a wall clock in a given
// time zone shows them.
struct CalendarDay {
    int year = 0;     // of the era, as calendars show it
    int month = 0;    // 1 to 12
    int day = 0;      // 1 to 31
    int hour = 0;     // 0 to 23
    int minute = 0;   // 0 to 59
    int weekday = 0;  // 1 = Sunday … 7 = Saturday

    bool operator==(const CalendarDay&) const = default;

    // The day of `instant` in the zone (an IANA identifier such as
    // "Europe/Prague"; an unknown one reads as GMT), moved by `dayOffset`
    // calendar days so that the wall time survives a daylight-saving change.
    // Nothing when the calendar cannot move that far.
    static std::optional<CalendarDay> of(std::chrono::system_clock::time_point instant, std::string_view timeZoneID,
                                         int64_t dayOffset = 0);

    // The identifier of the zone the machine is set to. Callers read it
    // explicitly and hand it to the text core, which never asks on its own.
    static std::string hostTimeZoneID();
};

}  // namespace velmar
