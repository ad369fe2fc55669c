#include "text-normalisation/itn/en/electronic.h"

#include <algorithm>
#include <iterator>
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

namespace {

// An address as read: the written text, whether it took every word, and whether each name
// between its symbols was one word, spelled characters, or a letter and a word.
struct Address {
    std::string written;
    bool whole = true;
    bool names_sound = true;
};

// Tracks the words of one name between two symbols.
struct NameShape {
    int words = 0;    // words of two or more characters, a letter joined to a word counting as one
    int spelled = 0;  // single characters and digit words

    bool sound() const { return words == 0 || (words == 1 && spelled == 0); }
};

Address read_address(std::string_view text) {
    const std::vector<std::string_view> words = split_whitespace(text);
    Address address;
    std::string& out = address.written;
    NameShape name;
    const auto close_name = [&] {
        address.names_sound = address.names_sound && name.sound();
        name = NameShape{};
    };
    const auto finish_with_rest = [&](std::size_t from) {
        close_name();
        std::vector<std::string_view> rest(words.begin() + static_cast<std::ptrdiff_t>(from), words.end());
        if (!out.empty()) out += ' ';
        out += join(rest, " ");
        address.whole = false;
    };
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view word = words[i];
        const std::string lower = ascii_lowercase(word);
        if (is_stop_word(word, lower)) {
            finish_with_rest(i);
            return address;
        }
        if (const auto symbol = symbol_of(lower)) {
            out += *symbol;
            close_name();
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
                // "c dot d is down" keeps "d" and "is" apart. The two make one name only before
                // a symbol ("g mail dot com"), so "c dot d please" does not end in "dplease".
                const bool symbol_after =
                    i + 2 < words.size() && symbol_of(ascii_lowercase(words[i + 2])).has_value();
                if (next.size() >= 2 && all_ascii_letters(next) && !symbol_of(next_lower) &&
                    !is_stop_word(next, next_lower) && symbol_after) {
                    out += static_cast<char>(*c >= 'A' && *c <= 'Z' ? *c - 'A' + 'a' : *c);
                    out += next;
                    ++name.words;
                    ++i;
                    continue;
                }
            }
            out += *c;
            ++name.spelled;
            continue;
        }
        if (word.size() >= 2 && all_ascii_letters(word)) {
            out += word;
            ++name.words;
            continue;
        }
        finish_with_rest(i);
        return address;
    }
    close_name();
    return address;
}

// Words before " at " that are no name of a mailbox: "email me at", "look at", "meet at".
constexpr std::string_view kNoLocalPart[] = {
    "i",      "me",      "you",     "he",     "him",    "she",     "her",    "we",      "us",
    "they",   "them",    "it",      "look",   "looks",  "looking", "looked", "meet",    "meeting",
    "see",    "stay",    "staying", "arrive", "arrived", "live",   "lives",  "work",    "works",
    "stare",  "aim",     "point",   "laugh",  "reach",  "find",    "found",  "visit",   "email",
    "call",   "text",    "write",   "contact", "here",  "there",   "home",   "once",    "least",
};

// The words before " at " say one local part: a word, perhaps with digits after it ("user one
// two"), or spelled characters ("j o h n"), with symbols between such names ("john dot smith").
bool is_local_part(std::string_view text) {
    const std::vector<std::string_view> words = split_whitespace(text);
    if (words.empty()) return false;
    bool expect_name = true;  // at the start and after a symbol
    bool had_word = false;    // the current name has its word: only digits may follow
    bool spelled = false;     // the current name is spelled
    for (std::string_view word : words) {
        const std::string lower = ascii_lowercase(word);
        if (lower == "dot" || lower == "dash" || lower == "hyphen" || lower == "underscore") {
            if (expect_name) return false;
            expect_name = true;
            had_word = spelled = false;
            continue;
        }
        const bool no_mailbox =
            std::find(std::begin(kNoLocalPart), std::end(kNoLocalPart), lower) != std::end(kNoLocalPart);
        if (words.size() == 1 && (is_stop_word(word, lower) || no_mailbox)) return false;
        const bool digit = lower == "o" || address_digit(lower).has_value();
        const bool single = word.size() == 1;
        if (digit || (single && !had_word)) {
            spelled = spelled || !had_word;
        } else if (had_word || spelled) {
            return false;
        } else {
            had_word = true;
        }
        expect_name = false;
    }
    return !expect_name;
}

}  // namespace

std::string convert_address_words(std::string_view text) { return read_address(text).written; }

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

namespace {

std::optional<Address> parse_address(std::string_view text) {
    const std::string_view t = trim(text);
    // Byte-length-preserving folding: positions found here cut `t` itself, and a full
    // lower-case mapping ("İ" → "i̇") would shift them into the middle of a character.
    const std::string lower = ascii_lowercase(t);
    const auto sound = [](Address address) -> std::optional<Address> {
        if (!address.names_sound) return std::nullopt;
        return address;
    };

    const std::size_t at = lower.find(" at ");
    if (at != std::string::npos && lower.find(" dot ", at + 4) != std::string::npos) {
        if (!is_local_part(t.substr(0, at))) return std::nullopt;
        Address domain = read_address(t.substr(at + 4));
        domain.written = email_local_part(t.substr(0, at)) + "@" + domain.written;
        return sound(std::move(domain));
    }
    for (const auto& scheme : kSchemes) {
        if (starts_with(lower, scheme.spoken)) {
            Address rest = read_address(t.substr(scheme.spoken.size()));
            rest.written.insert(0, scheme.written);
            return sound(std::move(rest));
        }
    }
    for (std::string_view prefix : kWebPrefixes) {
        if (starts_with(lower, prefix)) {
            Address rest = read_address(t.substr(prefix.size()));
            rest.written.insert(0, "www.");
            return sound(std::move(rest));
        }
    }
    if (lower.find(" dot ") != std::string::npos) {
        Address name = read_address(t);
        if (name.written.find('.') != std::string::npos) return sound(std::move(name));
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> parse(std::string_view text) {
    auto address = parse_address(text);
    if (!address) return std::nullopt;
    return std::move(address->written);
}

std::optional<std::string> parse_whole(std::string_view text) {
    auto address = parse_address(text);
    if (!address || !address->whole) return std::nullopt;
    return std::move(address->written);
}

}  // namespace textproc::itn::en::electronic
