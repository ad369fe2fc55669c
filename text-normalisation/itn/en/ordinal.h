#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// Spoken English ordinals to digits with a suffix: "twenty first" → "21st".
namespace textproc::itn::en::ordinal {

// None unless the last word is an ordinal word and the words before it, if any, are a number
// that the ordinal completes ("one hundred first", "five thousandth"; not "twenty twelfth").
std::optional<std::string> parse(std::string_view text);

// "st", "nd", "rd" or "th" as English writes it after `n` (11th, 12th, 13th, 21st, 22nd).
std::string_view ordinal_suffix(std::int64_t n);

// Ordinal word values, looked up by the exact lower-case word; built once, read-only afterwards.
const std::unordered_map<std::string_view, std::int64_t>& ORDINAL_ONES_VALUES();   // "zeroth" .. "nineteenth"
const std::unordered_map<std::string_view, std::int64_t>& ORDINAL_TENS_VALUES();   // "twentieth" .. "ninetieth"
const std::unordered_map<std::string_view, std::int64_t>& ORDINAL_SCALE_VALUES();  // "hundredth" .. "billionth"

}  // namespace textproc::itn::en::ordinal
