#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

// The English number vocabulary: integers to spoken words, and the word values the spoken-form
// reader looks up. Words are lower case, joined by single spaces, never hyphens.
namespace textproc::tn::en {

inline constexpr std::string_view ONES_WORDS[20] = {
    "zero",    "one",     "two",       "three",    "four",     "five",    "six",
    "seven",   "eight",   "nine",      "ten",      "eleven",   "twelve",  "thirteen",
    "fourteen", "fifteen", "sixteen",  "seventeen", "eighteen", "nineteen"};

// Tens digits 2..9.
inline constexpr std::string_view TENS_WORDS[8] = {"twenty", "thirty",  "forty",  "fifty",
                                                   "sixty",  "seventy", "eighty", "ninety"};

// Signed 64-bit, no "and": -7 → "minus seven", 110 → "one hundred ten".
std::string number_to_words(std::int64_t n);

// With "hundred and" in the last group: 105 → "one hundred and five". Quintillion counts of
// 1000 and more read like a group (10^21 → "ten hundred quintillion"); from 2 × 10^21 the count
// is read with the scale steps ("two thousand quintillion").
std::string number_to_words_and(unsigned __int128 n);

// One word per ASCII digit, every other character dropped: "007" → "zero zero seven".
std::string spell_digits(std::string_view text);

// One group, 0..1999 ("" for 0, "nineteen hundred ninety nine" for 1999). Larger values are
// read with the scale steps rather than past the word tables.
std::string chunk_to_words(std::uint32_t n);

// The last cardinal word turned ordinal, else "th" appended: "twenty one" → "twenty first".
std::string to_ordinal_words(std::string_view cardinal_words);

// `to_ordinal_words` of `number_to_words` of `n`.
std::string ordinal_words(std::int64_t n);

// Word values for the spoken-form reader, built once, read-only afterwards.
const std::unordered_map<std::string_view, std::int64_t>& ONES_VALUES();
const std::unordered_map<std::string_view, std::int64_t>& TENS_VALUES();
const std::unordered_map<std::string_view, __int128>& SCALE_VALUES();

}  // namespace textproc::tn::en
