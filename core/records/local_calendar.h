#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include <unicode/calendar.h>
#include <unicode/timezone.h>

namespace velmar {

// The user's Gregorian calendar in an explicit time zone: local days, their starts and day
// arithmetic that keeps the wall time across a daylight-saving change. Callers hand it in, so
// that tests can fix the zone; nothing here asks the machine on its own except `current`.
class LocalCalendar {
public:
    using Date = std::chrono::system_clock::time_point;

    struct Day {
        int year = 0;   // of the era
        int month = 0;  // 1 to 12
        int day = 0;    // 1 to 31
        bool operator==(const Day&) const = default;
    };

    explicit LocalCalendar(const icu::TimeZone& zone);
    // An IANA zone such as "Europe/Prague"; an unknown identifier reads as GMT.
    static LocalCalendar forZone(std::string_view zoneID);
    // The zone the machine is set to.
    static LocalCalendar current();

    LocalCalendar(const LocalCalendar& other);
    LocalCalendar& operator=(const LocalCalendar& other);
    LocalCalendar(LocalCalendar&&) noexcept = default;
    LocalCalendar& operator=(LocalCalendar&&) noexcept = default;
    ~LocalCalendar();

    const icu::TimeZone& timeZone() const { return *zone_; }

    Day dayOf(Date date) const;
    // The first instant of the local day that holds `date`.
    Date startOfDay(Date date) const;
    // `date` moved by whole calendar days; no value past the calendar's range.
    std::optional<Date> addingDays(Date date, int64_t days) const;
    bool isSameDay(Date a, Date b) const;

    // A fresh ICU calendar in this zone, for formatters.
    std::unique_ptr<icu::Calendar> makeIcuCalendar() const;

private:
    std::unique_ptr<icu::TimeZone> zone_;
};

}  // namespace velmar
