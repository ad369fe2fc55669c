#pragma once

#include <optional>
#include <string>
#include <string_view>

// Single tokens that mix letters, digits and symbols, spoken piece by piece ("R&D" → "R and D",
// "mp3" → "mp three").
namespace textproc::tn::en::word {

// The spoken pieces of the token joined by single spaces, or nothing when the token holds
// white space or a character the rule cannot speak, or is a plain word, number or code.
std::optional<std::string> parse(std::string_view text);

}  // namespace textproc::tn::en::word
