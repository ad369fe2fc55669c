#include "text-normalisation/tn/en/cardinal.h"

#include "text-normalisation/text_routines.h"
#include "text-normalisation/tn/en/number_words.h"
#include "text-normalisation/unicode_text.h"

namespace textproc::tn::en::cardinal {

namespace {

constexpr unsigned __int128 kQuintillion = 1'000'000'000'000'000'000ULL;
// From here the quintillion count reaches 2000, which has no reading as one group.
constexpr unsigned __int128 kFirstDeclined = kQuintillion * 2000;
constexpr std::size_t kFirstCodeLength = 10;

}  // namespace

std::optional<std::string> parse(std::string_view text) {
    std::string_view rest = trim(text);
    if (rest.empty()) return std::nullopt;
    const bool minus = rest.front() == '-';
    if (minus) rest.remove_prefix(1);

    bool has_digit = false;
    bool has_comma = false;
    for (char c : rest) {
        if (is_ascii_digit(c)) {
            has_digit = true;
        } else if (c == ',') {
            has_comma = true;
        } else {
            return std::nullopt;
        }
    }
    if (!has_digit) return std::nullopt;

    const std::string digits = strip_commas(rest);
    // A plain run that looks like a code (a leading zero, or ten digits and more, as account and
    // telephone numbers have) is read digit by digit; "10000" is ten thousand.
    if (!minus && !has_comma && digits.size() > 1 && (digits.size() >= kFirstCodeLength || digits.front() == '0')) {
        return join(digit_words(digits), " ");
    }

    const auto value = parse_u128(digits);
    if (!value || *value >= kFirstDeclined) return std::nullopt;
    std::string words = number_to_words_and(*value);
    return minus ? "minus " + words : words;
}

}  // namespace textproc::tn::en::cardinal
