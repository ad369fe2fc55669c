#pragma once

#include <optional>
#include <string>
#include <string_view>

// Written measurements to spoken words: "5 km" → "five kilometers", "10x20 m2" → "ten by twenty
// square meters", "60 mi/h" → "sixty miles per hour".
namespace textproc::tn::en::measure {

// The spoken form of an amount with a unit, dimensions or a rate, or nothing.
std::optional<std::string> parse(std::string_view text);

// An amount with its unit that describes the noun after it, the unit said in the singular:
// "45°" in "a 45° angle" → "forty five degree", "5 km" in "a 5 km run" → "five kilometer".
std::optional<std::string> parse_before_noun(std::string_view text);

// Whether a unit as written is, or ends with, `word` ("km", "ft" of "sq ft").
bool is_unit_word(std::string_view word);

}  // namespace textproc::tn::en::measure
