#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform {

// The reference date 2001-01-01 00:00:00 UTC in Unix seconds.
inline constexpr std::int64_t kReferenceDateUnixSeconds = 978307200;

// Dates as seconds (with fraction) since the reference date, the default date
// form of the stored JSON files. Values beyond what the clock can hold (about
// ±292 years around 1970) are clamped to its ends; NaN gives the reference date.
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
// A fraction of a second is dropped (rounded toward the past).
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
// only in leap years); surrounding white space is not accepted. Dates the
// clock cannot hold (before 1678 or after 2261) give nullopt in both readers.
std::optional<std::chrono::system_clock::time_point> parseIso8601(std::string_view text);

}  // namespace platform
