#pragma once

#include <optional>
#include <string>
#include <string_view>

// Written US street addresses spoken: "123 N Main St, Springfield, IL 62704" → "one twenty three
// North Main Street, Springfield, Illinois six two seven zero four".
namespace textproc::tn::en::address {

// None unless the text is a house number, an optional direction, street words ending in a street
// suffix, and optionally a comma and the rest (town, state, ZIP code).
std::optional<std::string> parse(std::string_view text);

}  // namespace textproc::tn::en::address
