#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Written clock times to spoken English: "3:30 pm" → "three thirty PM", "9am EST" → "nine AM EST",
// "3:00" → "three o'clock", "1:02:03" → "one hour two minutes and three seconds".
namespace textproc::tn::en::time {

// The spoken form of a written time with an optional day period and zone, or nothing.
std::optional<std::string> parse(std::string_view text);

// Hour and minute as words: "three forty five", "nine oh five", "three o'clock" (only when
// `allow_oclock`; otherwise a full hour is the hour alone).
std::string time_words(std::uint32_t hour, std::uint32_t minute, bool allow_oclock);

// The text, trimmed of white space, as a non-empty run of ASCII digits that fits 32 bits.
std::optional<std::uint32_t> parse_time_number(std::string_view text);

}  // namespace textproc::tn::en::time
