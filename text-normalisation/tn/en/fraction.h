#pragma once

#include <optional>
#include <string>
#include <string_view>

// Written fractions to spoken words: "3/4" → "three quarters", "5/8" → "five eighths",
// "1 1/2" → "one and a half".
namespace textproc::tn::en::fraction {

// A fraction, or a whole number, a space and a fraction. Single spaces around the slash are
// allowed ("1 / 2").
std::optional<std::string> parse(std::string_view text);

// Numerator "/" denominator (the denominator may carry an ordinal suffix, "1/4th"). `mixed`:
// the fraction follows a whole number, so a lone half is "a half".
std::optional<std::string> fraction_words(std::string_view text, bool mixed);

}  // namespace textproc::tn::en::fraction
