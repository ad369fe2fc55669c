#pragma once

#include <optional>
#include <string>
#include <string_view>

// Written ranges and pairs, spoken by reading each side with the other English rules and adding
// the joining words: "1990-1995" → "nineteen ninety to nineteen ninety five", "2+3" → "two plus
// three", "mid-1990s" → "mid nineteen nineties".
namespace textproc::tn::en::range {

// None when the text is no range or pair, or a side cannot be read.
std::optional<std::string> parse(std::string_view text);

}  // namespace textproc::tn::en::range
