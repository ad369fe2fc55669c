/*
 * Supplies the small text and number helpers that the conversion code builds on: cutting,
 * filtering, parsing with overflow checks, and printing 128-bit values. Most of the splitters
 * share one scalar-wise cutter and then trim, replace or drop pieces. The splitters return views
 * rather than copies, so the caller's text must outlive the result; digit words instead point at a
 * constant table. Parsers report bad input through an empty optional and do not throw for it.
 */
#include "text-normalisation/text_routines.h"

#include <algorithm>

#include "text-normalisation/unicode_text.h"

namespace textproc {

namespace {

// Indexed by digit value, so the order matters. Views of these literals stay valid for the whole
// run.
constexpr std::string_view kDigitWords[10] = {"zero", "one", "two",   "three", "four",
                                              "five", "six", "seven", "eight", "nine"};

// Cuts `text` wherever `is_separator` holds for a scalar; empty pieces stay.
template <typename Predicate>
std::vector<std::string_view> split_where(std::string_view text, Predicate is_separator) {
    // There is one more piece than there are separators: an empty text gives one empty piece, and
    // a separator at the end leaves an empty last piece.
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t at = pos;
        // ASCII needs no decoding.
        const unsigned char byte = static_cast<unsigned char>(text[pos]);
        // Both branches move pos forward, so `at` holds where the separator began and pos where
        // the next piece starts, even for a separator of several bytes.
        const char32_t c = byte < 0x80 ? static_cast<char32_t>(text[pos++]) : next_scalar(text, pos);
        if (is_separator(c)) {
            pieces.push_back(text.substr(start, at - start));
            start = pos;
        }
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

}  // namespace

bool all_ascii_digits(std::string_view text) { return std::all_of(text.begin(), text.end(), is_ascii_digit); }

bool all_ascii_letters(std::string_view text) { return std::all_of(text.begin(), text.end(), is_ascii_letter); }

std::optional<std::int64_t> parse_i64(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // The negative range reaches one further than the positive one, so the limit is 2^63 with a
    // minus sign and 2^63 - 1 without.
    const std::uint64_t limit = (std::uint64_t{1} << 63) - (negative ? 0 : 1);
    std::uint64_t magnitude = 0;
    for (char c : text) {
        if (!is_ascii_digit(c)) return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so the product can't wrap. With limit 9223372036854775807 and
        // magnitude 922337203685477580, a last digit of 7 gives a bound equal to the magnitude and
        // passes, while 8 gives a bound one lower and is refused.
        if (magnitude > (limit - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    // Negating in the unsigned type lets 2^63 become the most negative value.
    return static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude);
}

std::optional<unsigned __int128> parse_u128(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    constexpr auto kMax = ~static_cast<unsigned __int128>(0);
    unsigned __int128 value = 0;
    for (char c : digits) {
        if (!is_ascii_digit(c)) return std::nullopt;
        const auto digit = static_cast<unsigned>(c - '0');
        // The same test as in parse_i64 against 2^128 - 1; no sign is accepted here, because a "+"
        // or "-" is not a digit.
        if (value > (kMax - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::string strip_commas(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != ',') out.push_back(c);
    }
    return out;
}

std::string keep_ascii_digits(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (is_ascii_digit(c)) out.push_back(c);
    }
    return out;
}

std::vector<std::string_view> digit_words(std::string_view text) {
    std::vector<std::string_view> words;
    // Going byte by byte is enough, since the bytes of a multi-byte UTF-8 character are never
    // ASCII digits.
    for (char c : text) {
        if (is_ascii_digit(c)) words.push_back(kDigitWords[c - '0']);
    }
    return words;
}

std::vector<std::string_view> digit_words_or_empty(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t c = next_scalar(text, pos);
        words.push_back(c >= U'0' && c <= U'9' ? kDigitWords[c - U'0'] : std::string_view());
    }
    return words;
}

std::vector<std::string_view> split_and_trim(std::string_view text, char32_t separator) {
    auto pieces = split_where(text, [separator](char32_t c) { return c == separator; });
    for (auto& piece : pieces) piece = trim(piece);
    return pieces;
}

std::vector<std::string_view> split_oh_as_zero(std::string_view text, char32_t separator) {
    auto pieces = split_where(text, [separator](char32_t c) { return c == separator; });
    for (auto& piece : pieces) {
        // The comparison is exact, so "Oh" and "ohm" stay. A replaced piece points at the constant
        // table while the others point into the text.
        if (piece == "oh") piece = kDigitWords[0];
    }
    return pieces;
}

std::vector<std::string_view> split_on_either(std::string_view text, char32_t first, char32_t second) {
    return split_where(text, [first, second](char32_t c) { return c == first || c == second; });
}

std::vector<std::string_view> split_at(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // The search resumes behind the last match, so matches don't overlap: "aaa" cut at "aa" gives
    // an empty piece and "a". An empty separator would never move start forward, hence the rule
    // that it has content.
    for (std::size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator, start)) {
        pieces.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

std::vector<std::string_view> split_whitespace(std::string_view text) {
    std::vector<std::string_view> words;
    for (std::string_view piece : split_where(text, is_white_space)) {
        // Neighbouring white space produces empty pieces in split_where; dropping them makes a run
        // count as one cut.
        if (!piece.empty()) words.push_back(piece);
    }
    return words;
}

std::vector<std::string_view> number_words(std::string_view text) {
    std::vector<std::string_view> words = split_whitespace(text);
    // Case counts here: "And" and "A" are kept as words.
    std::erase_if(words, [](std::string_view word) { return word == "a" || word == "and"; });
    return words;
}

std::string uint128_to_string(unsigned __int128 value) {
    // The loop below produces no digits for zero, so it needs its own answer.
    if (value == 0) return "0";
    std::string digits;
    while (value > 0) {
        // Digits come out lowest first, 205 as "502", and are turned round at the end.
        digits.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    }
    std::reverse(digits.begin(), digits.end());
    return digits;
}

std::string int128_to_string(__int128 value) {
    if (value >= 0) return uint128_to_string(static_cast<unsigned __int128>(value));
    // Negating in the unsigned type also covers the most negative value.
    return "-" + uint128_to_string(-static_cast<unsigned __int128>(value));
}

std::string concat_numbers(const std::vector<__int128>& values) {
    std::string out;
    // No separator goes in, so {20, 5} gives "205" and {-1, 7} gives "-17".
    for (__int128 value : values) out += int128_to_string(value);
    return out;
}

void remove_rules_with_pattern(std::vector<CustomRule>& rules, std::string_view pattern) {
    std::erase_if(rules, [pattern](const CustomRule& rule) { return rule.first == pattern; });
}

}  // namespace textproc
