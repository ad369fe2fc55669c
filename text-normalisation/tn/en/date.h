#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Written dates and years spoken: decades ("1990s"), month-name dates ("January 5, 2020"),
// numeric dates ("12/25/2020", "2020-01-05"), quarters ("1Q2020"), era years ("500 BC") and
// bare years ("1990").
namespace textproc::tn::en::date {

struct Month {
    std::string_view name;
    std::uint32_t number;
};

inline constexpr Month MONTHS[12] = {
    {"january", 1}, {"february", 2}, {"march", 3},     {"april", 4},    {"may", 5},       {"june", 6},
    {"july", 7},    {"august", 8},   {"september", 9}, {"october", 10}, {"november", 11}, {"december", 12},
};

// The spoken form of a written date, or nothing.
std::optional<std::string> parse(std::string_view text);

// A year number read as a year: 1905 → "nineteen oh five", 2005 → "two thousand five".
std::string verbalize_year(std::uint32_t year);

// A month name or abbreviation ("Jan.", "SEPT") to the full lower-case name.
std::optional<std::string_view> parse_month_name(std::string_view text);

// 1..12 to the lower-case name.
std::optional<std::string_view> month_name(std::uint32_t month);

// 1..31 as date ordinals ("twenty first"); any other number as its words with "th" run on.
std::string day_ordinal_words(std::uint32_t day);

// A day field ("5", "21st", "1th") to 1..31.
std::optional<std::uint32_t> parse_day(std::string_view text);

// The year field of a numeric date: two digits ("05" → "zero five", "20" → "twenty") or four.
std::optional<std::string> parse_numeric_year(std::string_view text);

// "ninety" → "nineties", "hundred" → "hundreds"; nothing for words without a decade plural.
std::optional<std::string_view> decade_plural(std::string_view word);

// "January 5, 2020", "Jan. 5th 2020", "5 January 2020", "5 Jan".
std::optional<std::string> parse_month_name_date(std::string_view text);

// The month-day words, then the year after ", " when the input held a comma, else after a space.
std::string append_year(std::string month_day, const std::optional<std::string>& year, bool had_comma);

}  // namespace textproc::tn::en::date
