#pragma once

#include <optional>
#include <string>
#include <string_view>

// Written measurements to spoken words: "5 km" → "five kilometers", "10x20 m2" → "ten by twenty
// square meters", "60 mi/h" → "sixty miles per hour".
namespace textproc::tn::en::measure {

// The spoken form of an amount with a unit, dimensions or a rate, or nothing.
std::optional<std::string> parse(std::string_view text);

}  // namespace textproc::tn::en::measure
