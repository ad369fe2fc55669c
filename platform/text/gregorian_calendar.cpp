/*
 * Answers calendar questions by loading a moment into one ICU calendar and reading, rebuilding or
 * shifting its fields. That calendar is mutable state shared by the methods, so each begins with
 * setTime and relies on nothing from an earlier call. Moments pass through ICU's millisecond dates
 * both ways, so finer fractions are lost. ICU failures throw in the constructor and in day; the
 * other methods return none.
 */
#include "platform/text/gregorian_calendar.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/ucal.h>
#include <unicode/unistr.h>

namespace platform {
namespace {

UDate toUDate(GregorianCalendar::Time time) {
    return static_cast<UDate>(
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
}

std::optional<GregorianCalendar::Time> fromUDate(UDate date) {
    if (!std::isfinite(date)) return std::nullopt;
    return GregorianCalendar::Time(std::chrono::milliseconds(static_cast<long long>(date)));
}

}  // namespace

struct GregorianCalendar::Impl {
    std::unique_ptr<icu::Calendar> calendar;
};

// The zone is a raw pointer owned here until the calendar adopts it, so the rejecting branch
// deletes it before throwing.
GregorianCalendar::GregorianCalendar(std::string_view timeZone) {
    icu::TimeZone* zone = nullptr;
    if (timeZone.empty()) {
        zone = icu::TimeZone::createDefault();
    } else {
        zone = icu::TimeZone::createTimeZone(
            icu::UnicodeString::fromUTF8(icu::StringPiece(timeZone.data(), static_cast<int32_t>(timeZone.size()))));
        icu::UnicodeString id;
        // ICU answers an unknown name with a placeholder zone rather than null, so its ID must be
        // checked.
        if (zone == nullptr || zone->getID(id) == icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID)) {
            delete zone;
            throw std::invalid_argument("unknown time zone: " + std::string(timeZone));
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    // The calendar adopts the zone.
    auto calendar = std::make_unique<icu::GregorianCalendar>(zone, status);
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("calendar: ") + u_errorName(status));
    }
    calendar->setFirstDayOfWeek(UCAL_MONDAY);
    impl_ = std::make_unique<Impl>(Impl{std::move(calendar)});
}

// Defaulted here, where Impl is complete, as unique_ptr needs in order to delete it. A moved-from
// calendar has no Impl, and its date methods must not be called.
GregorianCalendar::~GregorianCalendar() = default;
GregorianCalendar::GregorianCalendar(GregorianCalendar&&) noexcept = default;
GregorianCalendar& GregorianCalendar::operator=(GregorianCalendar&&) noexcept = default;

GregorianCalendar::Day GregorianCalendar::day(Time time) {
    UErrorCode status = U_ZERO_ERROR;
    impl_->calendar->setTime(toUDate(time), status);
    // ICU counts months from 0, so January's 0 becomes 1.
    Day result{impl_->calendar->get(UCAL_EXTENDED_YEAR, status), impl_->calendar->get(UCAL_MONTH, status) + 1,
               impl_->calendar->get(UCAL_DATE, status)};
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("calendar: ") + u_errorName(status));
    }
    return result;
}

std::optional<GregorianCalendar::Time> GregorianCalendar::startOfWeek(Time time) {
    UErrorCode status = U_ZERO_ERROR;
    impl_->calendar->setTime(toUDate(time), status);
    // The week number needs its own year: 31 December 2024 lies in week 1 of 2025, and pairing
    // that week with 2024 would land about a year early.
    const int32_t yearForWeek = impl_->calendar->get(UCAL_YEAR_WOY, status);
    const int32_t week = impl_->calendar->get(UCAL_WEEK_OF_YEAR, status);
    if (U_FAILURE(status)) return std::nullopt;
    // Drops the loaded time of day along with every other field, so the rebuilt Monday starts at
    // midnight.
    impl_->calendar->clear();
    impl_->calendar->set(UCAL_YEAR_WOY, yearForWeek);
    impl_->calendar->set(UCAL_WEEK_OF_YEAR, week);
    impl_->calendar->set(UCAL_DAY_OF_WEEK, UCAL_MONDAY);
    const UDate start = impl_->calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return fromUDate(start);
}

std::optional<GregorianCalendar::Time> GregorianCalendar::startOfDay(Time time) {
    UErrorCode status = U_ZERO_ERROR;
    impl_->calendar->setTime(toUDate(time), status);
    const int32_t year = impl_->calendar->get(UCAL_EXTENDED_YEAR, status);
    // Year and day of year name the date without a month: 1 February is day 32.
    const int32_t dayOfYear = impl_->calendar->get(UCAL_DAY_OF_YEAR, status);
    if (U_FAILURE(status)) return std::nullopt;
    impl_->calendar->clear();
    impl_->calendar->set(UCAL_EXTENDED_YEAR, year);
    impl_->calendar->set(UCAL_DAY_OF_YEAR, dayOfYear);
    const UDate start = impl_->calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return fromUDate(start);
}

std::optional<GregorianCalendar::Time> GregorianCalendar::addingDays(Time time, int days) {
    UErrorCode status = U_ZERO_ERROR;
    impl_->calendar->setTime(toUDate(time), status);
    // Moves the date and keeps the wall time: in Prague, noon on 29 March 2025 plus one day is
    // noon on the 30th, 23 hours later.
    impl_->calendar->add(UCAL_DATE, days, status);
    const UDate moved = impl_->calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return fromUDate(moved);
}

std::optional<GregorianCalendar::Time> GregorianCalendar::addingWeeks(Time time, int weeks) {
    UErrorCode status = U_ZERO_ERROR;
    impl_->calendar->setTime(toUDate(time), status);
    // Carries into the neighbouring year: 2 January 2025 minus one week is 26 December 2024.
    impl_->calendar->add(UCAL_WEEK_OF_YEAR, weeks, status);
    const UDate moved = impl_->calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return fromUDate(moved);
}

}  // namespace platform
