/*
 * Turns an instant into wall-clock fields through an ICU Gregorian calendar set to the requested
 * zone, and names the host's zone. The instant is set first and the days are added after it, so
 * the shift works on calendar days rather than on spans of 24 hours.
 */
#include "core/text/calendar_day.h"

#include <limits>
#include <memory>

#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace velmar {

std::optional<CalendarDay> CalendarDay::of(std::chrono::system_clock::time_point instant, std::string_view timeZoneID,
                                           int64_t dayOffset) {
    // The ICU call takes a 32-bit amount; without this check an offset of 2^40 would be cut to 0
    // and return the unshifted day.
    if (dayOffset < std::numeric_limits<int32_t>::min() || dayOffset > std::numeric_limits<int32_t>::max()) {
        return std::nullopt;
    }
    const icu::UnicodeString zoneName =
        icu::UnicodeString::fromUTF8(icu::StringPiece(timeZoneID.data(), static_cast<int32_t>(timeZoneID.size())));
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(zoneName));
    UErrorCode status = U_ZERO_ERROR;
    // The calendar takes ownership of the zone.
    icu::GregorianCalendar calendar(zone.release(), status);
    if (U_FAILURE(status)) return std::nullopt;
    // Calendars add days leniently; past their range they report an error.
    calendar.setLenient(true);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(instant.time_since_epoch()).count();
    calendar.setTime(static_cast<UDate>(millis), status);
    if (dayOffset != 0) calendar.add(UCAL_DATE, static_cast<int32_t>(dayOffset), status);
    CalendarDay day;
    day.year = calendar.get(UCAL_YEAR, status);
    // ICU counts months from 0, so January becomes 1.
    day.month = calendar.get(UCAL_MONTH, status) + 1;
    day.day = calendar.get(UCAL_DATE, status);
    day.hour = calendar.get(UCAL_HOUR_OF_DAY, status);
    day.minute = calendar.get(UCAL_MINUTE, status);
    day.weekday = calendar.get(UCAL_DAY_OF_WEEK, status);
    // ICU calls do nothing once the status holds an error, so one check covers all the steps
    // above.
    if (U_FAILURE(status)) return std::nullopt;
    return day;
}

std::string CalendarDay::hostTimeZoneID() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString id;
    if (zone) zone->getID(id);
    std::string out;
    id.toUTF8String(out);
    return out.empty() ? std::string("GMT") : out;
}

}  // namespace velmar
