#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

namespace platform {

// A Gregorian calendar whose weeks begin on Monday, in one time zone, over ICU. Days and
// weeks are counted in the zone's wall time, so a week across a change of the clocks is
// still seven calendar days. Not for use from two threads at once; make one per use.
class GregorianCalendar {
public:
    using Time = std::chrono::system_clock::time_point;

    struct Day {
        int year = 0;
        int month = 0;  // 1 to 12
        int day = 0;    // 1 to 31
        bool operator==(const Day&) const = default;
    };

    // An IANA zone name such as "Europe/Prague"; empty: the device's current zone. A name the
    // zone database does not know throws std::invalid_argument.
    explicit GregorianCalendar(std::string_view timeZone = {});
    ~GregorianCalendar();
    GregorianCalendar(GregorianCalendar&&) noexcept;
    GregorianCalendar& operator=(GregorianCalendar&&) noexcept;

    // The calendar day that holds the moment.
    Day day(Time time);
    // The first moment of the week formed from the moment's year-for-week-of-year and
    // week-of-year alone; none when the calendar cannot form it.
    std::optional<Time> startOfWeek(Time time);
    // The first moment of the moment's day.
    std::optional<Time> startOfDay(Time time);
    // The same wall time that many days or weeks later (negative: earlier), without wrapping.
    std::optional<Time> addingDays(Time time, int days);
    std::optional<Time> addingWeeks(Time time, int weeks);

private:
    struct Impl;  // keeps ICU out of this header
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
