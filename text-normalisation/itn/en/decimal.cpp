#include "text-normalisation/itn/en/decimal.h"

#include <array>

#include "text-normalisation/itn/en/cardinal.h"
#include "text-normalisation/text_routines.h"
#include "text-normalisation/unicode_text.h"

namespace textproc::itn::en::decimal {

namespace {

constexpr std::array<std::string_view, 4> kScaleSuffixes = {"trillion", "billion", "million", "thousand"};

// Digit words add their digit; any other word must be a cardinal of its own and adds all its digits.
std::optional<std::string> fraction_digits(std::string_view words) {
    std::string digits;
    for (std::string_view word : split_whitespace(words)) {
        if (const auto digit = cardinal::digit_word(word)) {
            digits.push_back(static_cast<char>('0' + *digit));
        } else if (const auto value = cardinal::words_to_number(word)) {
            digits += int128_to_string(*value);
        } else {
            return std::nullopt;
        }
    }
    if (digits.empty()) return std::nullopt;
    return digits;
}

}  // namespace

std::optional<std::string> decimal_words_to_string(std::string_view words) {
    const std::string lower = ascii_lowercase(words);
    std::string_view rest = lower;
    bool negative = false;
    if (rest.size() >= 6 && rest.starts_with("minus ")) {
        negative = true;
        rest.remove_prefix(6);
    } else if (rest.size() > 8 && rest.starts_with("negative ")) {
        negative = true;
        rest.remove_prefix(9);
    }
    std::string whole;
    std::string_view fraction_words;
    if (rest.size() >= 6 && rest.starts_with("point ")) {
        fraction_words = rest.substr(6);
    } else {
        const std::size_t at = rest.find(" point ");
        if (at == std::string_view::npos) return std::nullopt;
        const std::string_view whole_words = rest.substr(0, at);
        fraction_words = rest.substr(at + 7);
        if (!whole_words.empty()) {
            const auto value = cardinal::words_to_number(whole_words);
            if (!value) return std::nullopt;
            whole = int128_to_string(*value);
        }
    }
    const auto digits = fraction_digits(fraction_words);
    if (!digits) return std::nullopt;
    // A number is written with its whole part, "0.25" rather than ".25".
    if (whole.empty()) whole = "0";
    return (negative ? "-" : "") + whole + "." + *digits;
}

std::optional<std::string> parse(std::string_view text) {
    const std::string_view written = trim(text);
    // ASCII folding keeps byte positions, so the scale word can be cut from the text as written.
    const std::string lower = ascii_lowercase(written);
    const std::string_view l = lower;
    for (std::string_view suffix : kScaleSuffixes) {
        if (!l.ends_with(suffix)) continue;
        const std::string_view scale = written.substr(written.size() - suffix.size());
        const std::string_view number_words = trim(l.substr(0, l.size() - suffix.size()));
        std::optional<std::string> number;
        if (number_words.find(" point ") != std::string_view::npos) {
            number = decimal_words_to_string(number_words);
        } else if (const auto value = cardinal::read_number_phrase(number_words); value && *value < 1000) {
            // The scale word multiplies only a count below a thousand: "one million two hundred
            // thousand" is one number, not "1000200 thousand".
            number = int128_to_string(*value);
        }
        if (number) return *number + " " + std::string(scale);
        break;
    }
    return decimal_words_to_string(l);
}

}  // namespace textproc::itn::en::decimal
