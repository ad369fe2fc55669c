#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Fixed English abbreviations to their spoken expansions, and dotted capital initials written
// together ("U.S.A." → "USA").
namespace textproc::tn::en::whitelist {

// The expansion of a known abbreviation (case-sensitive), the letters of dotted capital initials
// run together, or nothing.
std::optional<std::string> parse(std::string_view text);

// True when `word`, in any case, is the letters of an abbreviation the table reads ("Mr",
// "st", "ETC"), dots left out.
bool is_abbreviation_word(std::string_view word);

// `text` cut at every "." and every U+0020, empty pieces dropped; the pieces borrow from `text`.
std::vector<std::string_view> split_dot_space(std::string_view text);

}  // namespace textproc::tn::en::whitelist
