#include "text-normalisation/itn/en/electronic.h"

#include <vector>

#include "text-normalisation/text_routines.h"
#include "text-normalisation/unicode_text.h"

namespace textproc::itn::en::electronic {

namespace {

struct Prefix {
    std::string_view spoken;
    std::string_view written;
};

constexpr Prefix kSchemes[] = {
    {"h t t p s colon slash slash ", "https://"},
    {"h t t p colon slash slash ", "http://"},
    {"https colon slash slash ", "https://"},
    {"http colon slash slash ", "http://"},
};

constexpr std::string_view kWebPrefixes[] = {"w w w dot ", "w w w. ", "w w w . "};

constexpr Prefix kSymbols[] = {
    {"dot", "."}, {"dash", "-"}, {"hyphen", "-"}, {"slash", "/"}, {"colon", ":"},
};

constexpr std::string_view kDigitWords[] = {"zero", "one", "two",   "three", "four",
                                            "five", "six", "seven", "eight", "nine"};

constexpr std::string_view kStopWords[] = {
    "or",   "an",   "is",   "in",    "on",    "at",    "to",    "of",     "by",    "as",
    "it",   "be",   "do",   "and",   "the",   "for",   "but",   "not",    "are",   "was",
    "has",  "had",  "did",  "may",   "can",   "with",  "from",  "this",   "that",  "were",
    "been", "have", "does", "will",  "would", "could", "might", "shall",  "should",
};

std::optional<std::string_view> symbol_of(std::string_view lower_word) {
    for (const auto& symbol : kSymbols) {
        if (symbol.spoken == lower_word) return symbol.written;
    }
    return std::nullopt;
}

// "oh" and "zero" → '0', "one" .. "nine" → their digit.
std::optional<char> address_digit(std::string_view lower_word) {
    if (lower_word == "oh") return '0';
    for (std::size_t d = 0; d < std::size(kDigitWords); ++d) {
        if (kDigitWords[d] == lower_word) return static_cast<char>('0' + d);
    }
    return std::nullopt;
}

// Only words of two bytes or more can stop an address: "a" and "i" are letters of it.
bool is_stop_word(std::string_view word, std::string_view lower_word) {
    if (word.size() < 2) return false;
    for (std::string_view stop : kStopWords) {
        if (stop == lower_word) return true;
    }
    return false;
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string convert_address_words(std::string_view text) {
    const std::vector<std::string_view> words = split_whitespace(text);
    std::string out;
    const auto finish_with_rest = [&](std::size_t from) {
        std::vector<std::string_view> rest(words.begin() + static_cast<std::ptrdiff_t>(from), words.end());
        if (!out.empty()) out += ' ';
        out += join(rest, " ");
    };
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view word = words[i];
        const std::string lower = ascii_lowercase(word);
        if (is_stop_word(word, lower)) {
            finish_with_rest(i);
            return out;
        }
        if (const auto symbol = symbol_of(lower)) {
            out += *symbol;
            continue;
        }
        std::optional<char> c;
        if (word.size() == 1 && (is_ascii_letter(word[0]) || is_ascii_digit(word[0]))) {
            c = word[0];
        } else {
            c = address_digit(lower);
        }
        if (c) {
            if (is_ascii_letter(*c) && i + 1 < words.size()) {
                const std::string_view next = words[i + 1];
                const std::string next_lower = ascii_lowercase(next);
                // A stop word after the letter ends the address rather than joining it:
                // "c dot d is down" keeps "d" and "is" apart.
                if (next.size() >= 2 && all_ascii_letters(next) && !symbol_of(next_lower) &&
                    !is_stop_word(next, next_lower)) {
                    out += static_cast<char>(*c >= 'A' && *c <= 'Z' ? *c - 'A' + 'a' : *c);
                    out += next;
                    ++i;
                    continue;
                }
            }
            out += *c;
            continue;
        }
        if (word.size() >= 2 && all_ascii_letters(word)) {
            out += word;
            continue;
        }
        finish_with_rest(i);
        return out;
    }
    return out;
}

std::string email_local_part(std::string_view text) {
    const std::vector<std::string_view> words = split_whitespace(text);
    std::string out;
    bool after_dotted = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view word = words[i];
        const std::string lower = ascii_lowercase(word);
        const std::optional<char> digit = lower == "o" ? std::optional<char>('0') : address_digit(lower);
        if (digit) {
            if (after_dotted) out += ' ';
            out += *digit;
            after_dotted = false;
        } else if (lower == "dot") {
            if (i == 0) {
                out += word;
                out += ' ';
            } else {
                out += '.';
            }
            after_dotted = false;
        } else if (lower == "dash" || lower == "hyphen") {
            out += '-';
            after_dotted = false;
        } else if (lower == "underscore") {
            out += '_';
            after_dotted = false;
        } else {
            if (after_dotted) out += ' ';
            out += word;
            after_dotted = word.size() >= 2 && word.find('.') != std::string_view::npos;
        }
    }
    return out;
}

std::optional<std::string> parse(std::string_view text) {
    const std::string_view t = trim(text);
    // Byte-length-preserving folding: positions found here cut `t` itself, and a full
    // lower-case mapping ("İ" → "i̇") would shift them into the middle of a character.
    const std::string lower = ascii_lowercase(t);

    const std::size_t at = lower.find(" at ");
    if (at != std::string::npos && lower.find(" dot ", at + 4) != std::string::npos) {
        return email_local_part(t.substr(0, at)) + "@" + convert_address_words(t.substr(at + 4));
    }
    for (const auto& scheme : kSchemes) {
        if (starts_with(lower, scheme.spoken)) {
            return std::string(scheme.written) + convert_address_words(t.substr(scheme.spoken.size()));
        }
    }
    for (std::string_view prefix : kWebPrefixes) {
        if (starts_with(lower, prefix)) return "www." + convert_address_words(t.substr(prefix.size()));
    }
    if (lower.find(" dot ") != std::string::npos) {
        std::string written = convert_address_words(t);
        if (written.find('.') != std::string::npos) return written;
    }
    return std::nullopt;
}

}  // namespace textproc::itn::en::electronic
