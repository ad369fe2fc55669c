#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Spoken English dates and years to written ones: "the fourth of July twenty twenty" →
// "4 July 2020", "nineteen eighties" → "1980s", "first quarter of twenty twenty" → "Q1 2020".
namespace textproc::itn::en::date {

// Tries quarters, eras, decades, "the <day> of <month>", month and year, month and ordinal day,
// month and cardinal day, then a year alone; none when no shape reads.
std::optional<std::string> parse(std::string_view text);

// A spoken year in lower case: "nineteen eighty four" → 1984, "twenty oh five" → 2005,
// "two thousand and nine" → 2009; none for what is no year ("five").
std::optional<std::int64_t> parse_year(std::string_view lower);

// Whether `lower` is one of the twelve month names, in lower case.
bool month_name(std::string_view lower);

}  // namespace textproc::itn::en::date
