/*
 * Splits the text into a two-letter suffix and a comma-free digit string, then compares the suffix
 * with the one the number calls for. A match gives the ordinal words; a mismatch gives the
 * number's plain words or single digits, followed by the suffix.
 */
#include "text-normalisation/tn/en/ordinal.h"

#include <cstdint>
#include <limits>

#include "text-normalisation/text_routines.h"
#include "text-normalisation/tn/en/number_words.h"
#include "text-normalisation/unicode_text.h"

namespace textproc::tn::en::ordinal {

namespace {

constexpr std::string_view kSuffixes[] = {"st", "nd", "rd", "th"};

// The teens go first because their last digit would mislead: 111 ends in 1, but 111 % 100 is 11,
// so it takes "th".
std::string_view expected_suffix(std::int64_t value) {
    const std::int64_t last_two = value % 100;
    if (last_two >= 11 && last_two <= 13) return "th";
    switch (value % 10) {
        case 1: return "st";
        case 2: return "nd";
        case 3: return "rd";
        default: return "th";
    }
}

}  // namespace

std::optional<std::string> parse(std::string_view text) {
    const std::string_view trimmed = trim(text);
    if (trimmed.size() < 2) return std::nullopt;
    // "2ND" and "3Rd" are ordinals as much as "2nd": the suffix is matched in any case.
    const std::string_view suffix = trimmed.substr(trimmed.size() - 2);
    const std::string lower_suffix = ascii_lowercase(suffix);
    bool known = false;
    for (std::string_view s : kSuffixes) known = known || s == lower_suffix;
    if (!known) return std::nullopt;

    const std::string digits = strip_commas(trimmed.substr(0, trimmed.size() - 2));
    // Digits alone rule out a sign, so the value is never negative and the remainders in
    // `expected_suffix` stay within 0..99.
    if (!all_ascii_digits(digits)) return std::nullopt;
    const auto value = parse_i64(digits);
    if (!value) return std::nullopt;

    if (lower_suffix == expected_suffix(*value)) return ordinal_words(*value);
    // A mismatched suffix is kept as written rather than corrected.
    std::string spoken = *value < 100 ? number_to_words(*value) : join(digit_words(digits), " ");
    spoken += ' ';
    // Appends the original spelling, not the lower-cased copy: "12ND" gives "twelve ND".
    spoken += suffix;
    return spoken;
}

}  // namespace textproc::tn::en::ordinal
