#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Written US street addresses spoken: "123 N Main St, Springfield, IL 62704" → "one twenty three
// North Main Street, Springfield, Illinois six two seven zero four".
namespace textproc::tn::en::address {

// None unless the text is a house number, an optional direction, street words ending in a street
// suffix, and optionally a comma and the rest (town, state, ZIP code).
std::optional<std::string> parse(std::string_view text);

// A house number read like a year, with "zero" for "oh": 221 → "two twenty one", 305 → "three zero five".
std::string house_number_words(std::uint32_t number);

}  // namespace textproc::tn::en::address
