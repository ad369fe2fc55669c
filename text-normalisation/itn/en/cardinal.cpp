#include "text-normalisation/itn/en/cardinal.h"

#include <unicode/uchar.h>

#include "text-normalisation/text_routines.h"
#include "text-normalisation/tn/en/number_words.h"
#include "text-normalisation/unicode_text.h"

namespace textproc::itn::en::cardinal {

namespace {

using tn::en::ONES_VALUES;
using tn::en::SCALE_VALUES;
using tn::en::TENS_VALUES;

// Parses an unsigned run of decimal digits; nothing past the signed 128-bit range.
std::optional<__int128> parse_digits(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    __int128 value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, c - '0', &value)) {
            return std::nullopt;
        }
    }
    return value;
}

// Two or more words that are all digit words, read as one decimal string.
std::optional<std::optional<__int128>> digit_by_digit(const std::vector<std::string_view>& words) {
    if (words.size() < 2) return std::nullopt;
    std::string digits;
    for (std::string_view word : words) {
        const auto digit = digit_word(word);
        if (!digit) return std::nullopt;
        digits.push_back(static_cast<char>('0' + *digit));
    }
    return parse_digits(digits);
}

template <typename Map>
std::optional<__int128> lookup(const Map& map, std::string_view word) {
    const auto it = map.find(word);
    if (it == map.end()) return std::nullopt;
    return static_cast<__int128>(it->second);
}

// "nineteen hundred eighty four": a teen or tens word before "hundred" and a remainder.
std::optional<__int128> teen_or_tens_hundreds(const std::vector<std::string_view>& words) {
    if (words.size() < 3 || words[1] != "hundred") return std::nullopt;
    std::optional<__int128> first = lookup(ONES_VALUES(), words[0]);
    if (!first || *first < 11 || *first > 19) first = lookup(TENS_VALUES(), words[0]);
    if (!first) return std::nullopt;
    std::vector<std::string_view> rest(words.begin() + 2, words.end());
    const auto remainder = words_to_number(join(rest, " "));
    if (!remainder) return std::nullopt;
    __int128 value = 0;
    if (__builtin_mul_overflow(*first, 100, &value) || __builtin_add_overflow(value, *remainder, &value)) {
        return std::nullopt;
    }
    return value;
}

std::vector<std::string_view> lower_words(const std::string& lower) { return number_words(lower); }

bool starts_with_upper_case(std::string_view text) {
    if (text.empty()) return false;
    std::size_t pos = 0;
    const char32_t first = next_scalar(text, pos);
    if (first >= U'A' && first <= U'Z') return true;
    return first >= 0xC0 && u_isupper(static_cast<UChar32>(first));
}

}  // namespace

std::optional<int> digit_word(std::string_view word) {
    if (word == "o" || word == "oh" || word == "zero") return 0;
    static constexpr std::string_view kDigits[] = {"one", "two", "three", "four", "five",
                                                   "six", "seven", "eight", "nine"};
    for (int i = 0; i < 9; ++i) {
        if (word == kDigits[i]) return i + 1;
    }
    return std::nullopt;
}

std::optional<__int128> parse_number_words(const std::vector<std::string_view>& words) {
    if (words.size() >= 2) {
        if (const auto value = teen_or_tens_hundreds(words)) return value;
    }
    __int128 group = 0;
    __int128 total = 0;
    for (std::string_view word : words) {
        if (const auto ones = lookup(ONES_VALUES(), word)) {
            if (__builtin_add_overflow(group, *ones, &group)) return std::nullopt;
        } else if (const auto tens = lookup(TENS_VALUES(), word)) {
            if (__builtin_add_overflow(group, *tens, &group)) return std::nullopt;
        } else if (word == "hundred") {
            if (__builtin_mul_overflow(group == 0 ? 1 : group, 100, &group)) return std::nullopt;
        } else if (const auto scale = lookup(SCALE_VALUES(), word); scale && *scale > 999) {
            __int128 product = 0;
            if (__builtin_mul_overflow(group == 0 ? 1 : group, *scale, &product) ||
                __builtin_add_overflow(total, product, &total)) {
                return std::nullopt;
            }
            group = 0;
        } else {
            return std::nullopt;
        }
    }
    __int128 result = 0;
    if (__builtin_add_overflow(total, group, &result)) return std::nullopt;
    return result;
}

std::optional<__int128> words_to_number(std::string_view text) {
    const std::string lower = unicode_lowercase(text);
    const std::vector<std::string_view> words = lower_words(lower);
    if (words.empty()) return std::nullopt;
    if (const auto digits = digit_by_digit(words)) return *digits;
    return parse_number_words(words);
}

std::optional<__int128> words_to_number_aviation(std::string_view text) {
    const std::string lower = unicode_lowercase(text);
    const std::vector<std::string_view> words = lower_words(lower);
    if (words.empty()) return std::nullopt;
    if (const auto digits = digit_by_digit(words)) return *digits;
    for (std::string_view word : words) {
        if (SCALE_VALUES().contains(word)) return parse_number_words(words);
    }
    std::vector<__int128> groups;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (const auto tens = lookup(TENS_VALUES(), words[i])) {
            const auto ones = i + 1 < words.size() ? lookup(ONES_VALUES(), words[i + 1]) : std::nullopt;
            if (ones && *ones >= 1 && *ones <= 9) {
                groups.push_back(*tens + *ones);
                ++i;
            } else {
                groups.push_back(*tens);
            }
        } else if (const auto ones = lookup(ONES_VALUES(), words[i])) {
            groups.push_back(*ones);
        } else {
            return parse_number_words(words);
        }
    }
    if (groups.size() == 1) return parse_number_words(words);
    return parse_digits(concat_numbers(groups));
}

std::optional<std::string> parse_with(std::string_view text, NumberReader reader) {
    const std::string_view trimmed = trim(text);
    const std::string lower = unicode_lowercase(trimmed);
    if (lower == "zero") return std::string(trimmed);
    if (lower == "twelve" && starts_with_upper_case(trimmed) && trimmed.find(' ') == std::string_view::npos) {
        return std::string(trimmed);
    }
    std::string_view rest = lower;
    bool negative = false;
    if (rest.starts_with("minus ")) {
        negative = true;
        rest.remove_prefix(6);
    } else if (rest.starts_with("negative ")) {
        negative = true;
        rest.remove_prefix(9);
    }
    const auto n = reader(rest);
    if (!n) return std::nullopt;
    return negative ? "-" + int128_to_string(*n) : int128_to_string(*n);
}

}  // namespace textproc::itn::en::cardinal
