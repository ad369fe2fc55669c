#pragma once

#include <optional>
#include <string>
#include <string_view>

// Written cardinals to spoken words: "1,234" → "one thousand two hundred and thirty four",
// "12345" → "one two three four five" (a long plain digit run is read digit by digit).
namespace textproc::tn::en::cardinal {

// None unless the trimmed text is an optional "-" and then only digits and commas, with at
// least one digit. Values from 2 × 10^21 up are declined: the quintillion count would pass
// what a group can say.
std::optional<std::string> parse(std::string_view text);

}  // namespace textproc::tn::en::cardinal
