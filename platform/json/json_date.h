#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform {

// The reference date 2001-01-01 00:00:00 UTC in Unix seconds.
inline constexpr std::int64_t kReferenceDateUnixSeconds = 978307200;

// Every date read or written here lies between 1900-01-01 and 2100-01-01
// (00:00:00 UTC); one beyond is taken as the nearer end. The nanosecond clock
// would hold more (1677 to 2262), but then the difference of two dates, or a
// date and now, could overflow it. Within this span any such difference fits.
inline constexpr std::int64_t kEarliestDateUnixSeconds = -2208988800;
inline constexpr std::int64_t kLatestDateUnixSeconds = 4102444800;
std::chrono::system_clock::time_point clampedDate(std::chrono::system_clock::time_point date);

// Dates as seconds (with fraction) since the reference date, the default date
// form of the stored JSON files. Values out of range, infinities included, are
// clamped; NaN gives the reference date.
double secondsSinceReferenceDate(std::chrono::system_clock::time_point date);
std::chrono::system_clock::time_point dateFromSecondsSinceReferenceDate(double seconds);

// The same relative to 1970-01-01 00:00:00 UTC.
double secondsSince1970(std::chrono::system_clock::time_point date);
std::chrono::system_clock::time_point dateFromSecondsSince1970(double seconds);

// A date as a JSON number of seconds since the reference date, and back. Any
// JSON number is accepted; another type throws nlohmann::json::type_error.
nlohmann::json referenceDateToJson(std::chrono::system_clock::time_point date);
std::chrono::system_clock::time_point referenceDateFromJson(const nlohmann::json& value);

// ISO 8601 internet date-time in UTC without fractions, "2026-12-21T15:04:05Z".
// A fraction of a second is dropped (rounded toward the past); the date is
// clamped first.
std::string iso8601String(std::chrono::system_clock::time_point date);

// Reads exactly the form the platform's internet date-time formatter reads:
// "YYYY-MM-DDTHH:MM:SS" followed by "Z" or an offset "+HH:MM" / "-HH:MM".
// Anything else, fractions of a second included, gives nullopt.
std::optional<std::chrono::system_clock::time_point> parseIso8601Strict(std::string_view text);

// A tolerant reader of RFC 3339 date-times as services write them: in addition
// to the strict form it takes a lower-case "t" or a space as the separator, a
// lower-case "z", offsets "+HH", "+HHMM" and "+HH:MM", a fraction of a second
// of any length (kept to the clock's resolution) and a leap second ":60"
// (taken as the next second). Dates and times are range-checked (February 29
// only in leap years); surrounding white space is not accepted. Both readers
// clamp a valid date out of range, as ‹0001-01-01T00:00:00Z›, to its nearer end.
std::optional<std::chrono::system_clock::time_point> parseIso8601(std::string_view text);

}  // namespace platform
