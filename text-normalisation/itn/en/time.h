#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Spoken clock times to written ones: "five thirty p m e s t" → "5:30 p.m. est",
// "quarter to one" → "12:45".
namespace textproc::itn::en::time {

// None when the text is no clock time in one of the spoken shapes.
std::optional<std::string> parse(std::string_view text);

// As parse, without the shape that keeps words before the time ("meet ten to five p m" →
// "meet 4:50 p.m."): the sentence form's rule, which reaches the time itself and so leaves the
// words before it to the other rules.
std::optional<std::string> parse_clock(std::string_view text);

// "H:MM", the minutes zero-padded to two digits, then " period" and " zone" when not empty.
std::string format_time(std::int64_t hour, std::int64_t minutes, std::string_view period, std::string_view zone);

}  // namespace textproc::itn::en::time
