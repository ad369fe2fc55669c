#pragma once

#include <optional>
#include <string>
#include <string_view>

// Written ordinals to spoken words: "21st" → "twenty first". A suffix that does not fit the
// number is spoken after it: "3th" → "three th".
namespace textproc::tn::en::ordinal {

// None unless the trimmed text is digits (commas allowed) and a lower-case "st", "nd", "rd" or
// "th", and the number fits a signed 64-bit value.
std::optional<std::string> parse(std::string_view text);

}  // namespace textproc::tn::en::ordinal
