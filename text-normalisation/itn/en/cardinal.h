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

// True when the words (any casing) say one number as people say it: "two hundred and five",
// "a thousand", "nineteen hundred eighty four", or two or more digit words not led by a zero.
// Not "five twenty", "twenty twenty", "five and ten", "a one", nor a phrase that ends in "and".
bool is_number_phrase(std::string_view text);

// One word that can stand in a number phrase: zero to nineteen, the tens, "hundred", the scales.
bool is_number_word(std::string_view word);

// words_to_number of a text that is a number phrase; nothing otherwise.
std::optional<__int128> read_number_phrase(std::string_view text);

}  // namespace textproc::itn::en::cardinal
