#pragma once

#include <optional>
#include <string>
#include <string_view>

// Written decimals to spoken words: "3.14" → "three point one four", "1.5 million" →
// "one point five million", "2.5 K" → "two point five K".
namespace textproc::tn::en::decimal {

// None for a plain integer without a scale, a "+" sign, an empty or non-digit fraction part,
// or an integer part beyond a signed 64-bit value.
std::optional<std::string> parse(std::string_view text);

}  // namespace textproc::tn::en::decimal
