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

std::optional<__int128> scale_above_999(std::string_view word) {
    const auto scale = lookup(SCALE_VALUES(), word);
    if (!scale || *scale <= 999) return std::nullopt;
    return scale;
}

bool is_unit(std::string_view word) {
    const auto value = lookup(ONES_VALUES(), word);
    return value && *value >= 1 && *value <= 9;
}

// The words of a number below one hundred at `i` ("seven", "fifteen", "forty two"): how many.
std::size_t below_hundred(const std::vector<std::string_view>& words, std::size_t i) {
    if (i >= words.size()) return 0;
    if (const auto ones = lookup(ONES_VALUES(), words[i]); ones && *ones >= 1) return 1;
    if (!TENS_VALUES().contains(words[i])) return 0;
    return i + 1 < words.size() && is_unit(words[i + 1]) ? 2 : 1;
}

// "a" stands only first, before "hundred" or a scale ("a thousand"); "and" only after
// "hundred" or a scale ("two thousand and five"), and neither ends the phrase.
bool joiners_in_place(const std::vector<std::string_view>& words) {
    if (words.empty() || words.front() == "and" || words.back() == "and" || words.back() == "a") return false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] == "a") {
            if (i != 0 || (words[1] != "hundred" && !scale_above_999(words[1]))) return false;
        } else if (words[i] == "and") {
            if (words[i - 1] != "hundred" && !scale_above_999(words[i - 1])) return false;
        }
    }
    return true;
}

bool is_number_phrase_words(const std::vector<std::string_view>& words) {
    if (!joiners_in_place(words)) return false;
    const std::size_t n = words.size();
    if (n == 1 && words[0] == "zero") return true;
    // Digits read one by one; a leading zero would be lost from the value.
    if (n >= 2 && digit_word(words[0]).value_or(0) != 0) {
        bool digits = true;
        for (std::string_view word : words) digits = digits && digit_word(word).has_value();
        if (digits) return true;
    }
    // Groups below a thousand, each but the last closed by a scale smaller than the one before.
    std::size_t i = 0;
    __int128 last_scale = -1;
    bool after_and = false;
    while (i < n) {
        const bool article = i == 0 && words[0] == "a";
        if (article) ++i;
        const std::size_t count = below_hundred(words, i);
        i += count;
        bool group = count > 0;
        if (i < n && words[i] == "hundred") {
            ++i;
            group = true;
            if (i < n && words[i] == "and") {
                const std::size_t rest = below_hundred(words, i + 1);
                if (rest == 0) return false;
                i += 1 + rest;
            } else if (i + 1 < n && (words[i] == "oh" || words[i] == "o") && is_unit(words[i + 1])) {
                i += 2;  // "nineteen hundred oh five"
            } else {
                i += below_hundred(words, i);
            }
        }
        if (i == n) return group;
        if (after_and) return false;
        const auto scale = scale_above_999(words[i]);
        if (!scale || (last_scale > 0 && *scale >= last_scale)) return false;
        // A bare scale word counts one of itself only at the start: "thousand", not "million thousand".
        if (!group && !article && last_scale > 0) return false;
        last_scale = *scale;
        ++i;
        if (i < n && words[i] == "and") {
            after_and = true;
            ++i;
        }
    }
    return true;
}

}  // namespace

bool is_number_phrase(std::string_view text) {
    const std::string lower = unicode_lowercase(text);
    return is_number_phrase_words(split_whitespace(lower));
}

bool is_number_word(std::string_view word) {
    const std::string lower = unicode_lowercase(word);
    return ONES_VALUES().contains(lower) || TENS_VALUES().contains(lower) || SCALE_VALUES().contains(lower);
}

std::optional<int> digit_word(std::string_view word) {
    if (word == "o" || word == "oh" || word == "zero") return 0;
    static constexpr std::string_view kDigits[] = {"one", "two", "three", "four", "five",
                                                   "six", "seven", "eight", "nine"};
    for (int i = 0; i < 9; ++i) {
        if (word == kDigits[i]) return i + 1;
    }
    return std::nullopt;
}

namespace {

// Ones and tens add to the group, "hundred" multiplies it, a larger scale closes it.
std::optional<__int128> scale_loop(const std::vector<std::string_view>& words) {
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

// The value of words that are a number phrase: digits one by one, or the scale loop without
// its joiners, which for such words is exact ("nineteen hundred five thousand" is 1905000).
std::optional<__int128> phrase_value(const std::vector<std::string_view>& words) {
    if (const auto digits = digit_by_digit(words)) return *digits;
    std::vector<std::string_view> counted;
    for (std::string_view word : words) {
        if (word != "a" && word != "and" && word != "oh" && word != "o") counted.push_back(word);
    }
    return scale_loop(counted);
}

}  // namespace

std::optional<__int128> parse_number_words(const std::vector<std::string_view>& words) {
    if (words.size() >= 2) {
        if (const auto value = teen_or_tens_hundreds(words)) return value;
    }
    return scale_loop(words);
}

std::optional<__int128> read_number_phrase(std::string_view text) {
    const std::string lower = unicode_lowercase(text);
    const std::vector<std::string_view> words = split_whitespace(lower);
    if (!is_number_phrase_words(words)) return std::nullopt;
    return phrase_value(words);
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
    // Words that say no single number are no cardinal: "five and ten" is not 15, nor "twenty
    // twenty" 40. The pilots' reading runs groups together, so only its joiners are checked.
    const std::vector<std::string_view> words = split_whitespace(rest);
    if (reader == words_to_number_aviation ? !joiners_in_place(words) : !is_number_phrase_words(words)) {
        return std::nullopt;
    }
    const auto n = reader == words_to_number_aviation ? reader(rest) : phrase_value(words);
    if (!n) return std::nullopt;
    return negative ? "-" + int128_to_string(*n) : int128_to_string(*n);
}

}  // namespace textproc::itn::en::cardinal
