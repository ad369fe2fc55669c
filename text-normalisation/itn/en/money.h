#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Spoken English amounts of money written out: "five dollars and twenty cents" → "$5.20",
// "one point five million dollars" → "$1.5 million", "ten million yen" → "¥10 million".
namespace textproc::itn::en::money {

// None when the text is no spoken amount of money.
std::optional<std::string> parse(std::string_view text);

// Whole currency units, with the colloquial forms "five twenty" (520) and "twelve hundred" (1200).
std::optional<std::int64_t> money_words_to_number(std::string_view words);

// A run of spoken digits ("zero", "o", "oh", "one" .. "nine") as a digit string; no words give "".
std::optional<std::string> digit_words_to_string(std::string_view words);

}  // namespace textproc::itn::en::money
