#include "text-normalisation/tn/en/roman.h"

#include <array>
#include <cstdint>

#include "text-normalisation/tn/en/number_words.h"
#include "text-normalisation/unicode_text.h"

namespace textproc::tn::en::roman {

namespace {

constexpr std::array<std::string_view, 6> CONTEXT_WORDS = {"part",    "class",   "chapter",
                                                           "article", "section", "paragraph"};

std::optional<std::uint16_t> letter_value(char c) {
    switch (c) {
        case 'I': case 'i': return 1;
        case 'V': case 'v': return 5;
        case 'X': case 'x': return 10;
        case 'L': case 'l': return 50;
        case 'C': case 'c': return 100;
        case 'D': case 'd': return 500;
        case 'M': case 'm': return 1000;
        default: return std::nullopt;
    }
}

// Read right to left; a letter below the largest one seen after it counts negative. Non-canonical
// numerals are taken as they come ("IIII" is 4, "IC" is 99). Any byte outside the seven letters,
// including every byte of a multi-byte character, declines.
std::optional<std::int64_t> numeral_value(std::string_view numeral) {
    std::int64_t total = 0;
    std::uint16_t largest = 0;
    for (auto it = numeral.rbegin(); it != numeral.rend(); ++it) {
        const auto value = letter_value(*it);
        if (!value) return std::nullopt;
        if (*value < largest) {
            total -= *value;
        } else {
            total += *value;
            largest = *value;
        }
    }
    return total;
}

bool is_context_word(std::string_view word) {
    const std::string lower = ascii_lowercase(word);
    for (std::string_view context : CONTEXT_WORDS)
        if (lower == context) return true;
    return false;
}

// "Talmar": an ASCII capital, then one or more ASCII small letters.
bool is_name(std::string_view word) {
    if (word.size() < 2 || word[0] < 'A' || word[0] > 'Z') return false;
    for (char c : word.substr(1))
        if (c < 'a' || c > 'z') return false;
    return true;
}

}  // namespace

std::optional<std::string> parse(std::string_view text) {
    text = trim(text);
    const std::size_t space = text.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::string_view word = text.substr(0, space);
    const std::string_view numeral = trim(text.substr(space + 1));
    if (numeral.empty()) return std::nullopt;

    const auto value = numeral_value(numeral);
    if (!value) return std::nullopt;

    if (is_context_word(word)) return std::string(word) + ' ' + number_to_words(*value);
    // A lone letter after a name is more often a word or an initial ("Talmar I") than a number.
    if (numeral.size() > 1 && is_name(word)) return std::string(word) + ' ' + ordinal_words(*value);
    return std::nullopt;
}

}  // namespace textproc::tn::en::roman
