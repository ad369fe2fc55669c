#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace textproc {

// A custom spoken → written rule: (spoken pattern, written replacement).
using CustomRule = std::pair<std::string, std::string>;

inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

inline bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// True when every byte is an ASCII digit (also for an empty text).
bool all_ascii_digits(std::string_view text);

// True when every byte is an ASCII letter (also for an empty text).
bool all_ascii_letters(std::string_view text);

// One optional "+" or "-", then one or more ASCII digits; nothing on anything else or overflow.
std::optional<std::int64_t> parse_i64(std::string_view text);

// One or more ASCII digits as an unsigned 128-bit value; nothing on anything else or overflow.
std::optional<unsigned __int128> parse_u128(std::string_view digits);

// Every character of `text` except "," in order.
std::string strip_commas(std::string_view text);

// Only the ASCII digits "0" to "9" of `text`, in order.
std::string keep_ascii_digits(std::string_view text);

// "zero" .. "nine" for each ASCII digit of `text`; every other character leaves no trace.
std::vector<std::string_view> digit_words(std::string_view text);

// One entry per character: an ASCII digit's word, or an empty word for anything else.
std::vector<std::string_view> digit_words_or_empty(std::string_view text);

// `text` cut at every `separator`, each piece trimmed of white space; empty pieces stay.
std::vector<std::string_view> split_and_trim(std::string_view text, char32_t separator);

// `text` cut at every `separator`; a piece that is exactly "oh" becomes "zero".
std::vector<std::string_view> split_oh_as_zero(std::string_view text, char32_t separator);

// `text` cut wherever `first` or `second` stands; empty pieces stay.
std::vector<std::string_view> split_on_either(std::string_view text, char32_t first, char32_t second);

// `text` cut at every occurrence of `separator` (non-empty); empty pieces stay.
std::vector<std::string_view> split_at(std::string_view text, std::string_view separator);

// The words of `text` (cut at white space), leaving out those that are exactly "a" or "and".
std::vector<std::string_view> number_words(std::string_view text);

// The words of `text` cut at runs of white space, no empty words.
std::vector<std::string_view> split_whitespace(std::string_view text);

// The decimal forms of `values` (a leading "-" for negatives) run together.
std::string concat_numbers(const std::vector<__int128>& values);

// The decimal form of a signed 128-bit value.
std::string int128_to_string(__int128 value);

// The decimal form of an unsigned 128-bit value.
std::string uint128_to_string(unsigned __int128 value);

// `words` joined by `separator`.
template <typename Words>
std::string join(const Words& words, std::string_view separator) {
    std::string out;
    bool first = true;
    for (const auto& word : words) {
        if (!first) out += separator;
        out += word;
        first = false;
    }
    return out;
}

// Removes every rule whose spoken pattern equals `pattern`; the others keep their order.
void remove_rules_with_pattern(std::vector<CustomRule>& rules, std::string_view pattern);

}  // namespace textproc
