#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Spoken English number words to numbers, the numeric reader of every spoken-to-written rule.
namespace textproc::itn::en::cardinal {

// Reads any casing and spacing; "a" and "and" are skipped. Digit words read one by one
// ("one two" → 12); otherwise scale words ("nineteen hundred eighty four" → 1984).
std::optional<__int128> words_to_number(std::string_view text);

// The pilots' reading: groups run together ("one twenty" → 120, "seven forty seven" → 747).
std::optional<__int128> words_to_number_aviation(std::string_view text);

using NumberReader = std::optional<__int128> (*)(std::string_view);

// The cardinal rule: "twenty five" → "25", "minus three" → "-3".
std::optional<std::string> parse_with(std::string_view text, NumberReader reader);

// "o", "oh", "zero" → 0, "one" .. "nine" → 1..9.
std::optional<int> digit_word(std::string_view word);

// The scale-based reading of lower-case words; a word outside the value maps gives nothing.
std::optional<__int128> parse_number_words(const std::vector<std::string_view>& words);

}  // namespace textproc::itn::en::cardinal
