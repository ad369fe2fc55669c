#pragma once

#include <optional>
#include <string>
#include <string_view>

// Fixed spoken phrases to their conventional written forms: "doctor" → "dr.",
// "for example" → "e.g.", "r t x" → "RTX".
namespace textproc::itn::en::whitelist {

// Some phrases count only as the whole text; the others replace their first occurrence anywhere,
// inside longer words too. Nothing when no phrase applies.
std::optional<std::string> parse(std::string_view text);

}  // namespace textproc::itn::en::whitelist
