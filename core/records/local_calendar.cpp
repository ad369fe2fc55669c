/*
 * Answers questions about local days by handing instants to ICU and converting the result back. A
 * query builds its own ICU calendar from `zone_`, loads the instant as whole milliseconds, then
 * reads or moves its fields, so queries share no state but the zone. The way back to a clock
 * instant is range-checked, because ICU's double reaches far past what the clock can hold.
 */
#include "core/records/local_calendar.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include <unicode/gregocal.h>
#include <unicode/unistr.h>

namespace velmar {

namespace {

// Rounds down, not toward zero, so half a millisecond before 1970 becomes -1 and not 0.
UDate toUDate(LocalCalendar::Date date) {
    return static_cast<UDate>(std::chrono::floor<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

// ICU works in whole milliseconds; the fraction below a millisecond is kept for instants that
// only move by whole days.
std::optional<LocalCalendar::Date> fromUDate(UDate millis) {
    // NaN would pass both comparisons below, and casting it to an integer is undefined.
    if (!std::isfinite(millis)) return std::nullopt;
    // The whole milliseconds that fit an int64 of nanoseconds: 9,223,372,036,854, about 292 years
    // either side of 1970.
    const double limit = static_cast<double>(std::numeric_limits<int64_t>::max() / 1'000'000);
    if (millis > limit || millis < -limit) return std::nullopt;
    return LocalCalendar::Date(std::chrono::duration_cast<LocalCalendar::Date::duration>(
        std::chrono::milliseconds(static_cast<int64_t>(millis))));
}

}  // namespace

LocalCalendar::LocalCalendar(const icu::TimeZone& zone) : zone_(zone.clone()) {}

LocalCalendar LocalCalendar::forZone(std::string_view zoneID) {
    const icu::UnicodeString name =
        icu::UnicodeString::fromUTF8(icu::StringPiece(zoneID.data(), static_cast<int32_t>(zoneID.size())));
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(name));
    return LocalCalendar(*zone);
}

LocalCalendar LocalCalendar::current() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    return LocalCalendar(*zone);
}

// Copying needs a source that still has its zone; a moved-from calendar may only be assigned to or
// destroyed.
LocalCalendar::LocalCalendar(const LocalCalendar& other) : zone_(other.zone_->clone()) {}

LocalCalendar& LocalCalendar::operator=(const LocalCalendar& other) {
    if (this != &other) zone_.reset(other.zone_->clone());
    return *this;
}

LocalCalendar::~LocalCalendar() = default;

std::unique_ptr<icu::Calendar> LocalCalendar::makeIcuCalendar() const {
    UErrorCode status = U_ZERO_ERROR;
    // The ICU calendar adopts the cloned zone, so it may outlive this object.
    auto calendar = std::make_unique<icu::GregorianCalendar>(zone_->clone(), status);
    if (U_FAILURE(status)) throw std::runtime_error("cannot create a Gregorian calendar");
    // Adding days past a month end or across a gap moves on instead of failing.
    calendar->setLenient(true);
    return calendar;
}

LocalCalendar::Day LocalCalendar::dayOf(Date date) const {
    auto calendar = makeIcuCalendar();
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(toUDate(date), status);
    Day day;
    day.year = calendar->get(UCAL_YEAR, status);
    // ICU counts months from 0: March reads as 2 and becomes 3.
    day.month = calendar->get(UCAL_MONTH, status) + 1;
    day.day = calendar->get(UCAL_DATE, status);
    return day;
}

LocalCalendar::Date LocalCalendar::startOfDay(Date date) const {
    auto calendar = makeIcuCalendar();
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(toUDate(date), status);
    const int32_t year = calendar->get(UCAL_EXTENDED_YEAR, status);
    const int32_t dayOfYear = calendar->get(UCAL_DAY_OF_YEAR, status);
    // Clearing drops the time of day, so the two fields set next mean local midnight. In Prague,
    // 10:00 UTC on 7 March 2025 gives year 2025, day 66, hence 23:00 UTC on 6 March.
    calendar->clear();
    calendar->set(UCAL_EXTENDED_YEAR, year);
    calendar->set(UCAL_DAY_OF_YEAR, dayOfYear);
    // A midnight that a daylight-saving change skips resolves to the first hour that exists.
    const UDate start = calendar->getTime(status);
    // A failure hands back the input unchanged, so callers get no sign of it.
    if (U_FAILURE(status)) return date;
    return fromUDate(start).value_or(date);
}

std::optional<LocalCalendar::Date> LocalCalendar::addingDays(Date date, int64_t days) const {
    // ICU takes an int32 here; a plain cast would turn 2^40 days into 0 and return the date
    // unmoved.
    if (days < std::numeric_limits<int32_t>::min() || days > std::numeric_limits<int32_t>::max()) {
        return std::nullopt;
    }
    // The part toUDate rounds off, from 0 to just under a millisecond; it is added back after the
    // move.
    const auto sub = date - std::chrono::floor<std::chrono::milliseconds>(date);
    auto calendar = makeIcuCalendar();
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(toUDate(date), status);
    calendar->add(UCAL_DATE, static_cast<int32_t>(days), status);
    const UDate moved = calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    auto result = fromUDate(moved);
    if (!result) return std::nullopt;
    return *result + sub;
}

bool LocalCalendar::isSameDay(Date a, Date b) const { return dayOf(a) == dayOf(b); }

}  // namespace velmar
