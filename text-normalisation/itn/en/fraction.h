#pragma once

#include <optional>
#include <string>
#include <string_view>

// Spoken English fractions to a slash form: "three quarters" → "3/4", "one half" → "1/2".
namespace textproc::itn::en::fraction {

// None unless there is a numerator of at least one and a denominator word that agrees with it
// (singular only after "one"; "hundredth" and larger only plural).
std::optional<std::string> parse(std::string_view text);

}  // namespace textproc::itn::en::fraction
