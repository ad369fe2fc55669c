#include "text-normalisation/tn/en/roman.h"

#include <cstdint>

#include "text-normalisation/tn/en/number_words.h"
#include "text-normalisation/unicode_text.h"

namespace textproc::tn::en::roman {

namespace {

// Words after which a numeral is a number: "Chapter XIV", "World War II", "Volume III".
constexpr std::string_view CONTEXT_WORDS[] = {
    "part", "class", "chapter", "article", "section", "paragraph", "war",  "volume",
    "vol",  "book",  "act",     "scene",   "phase",   "stage",     "type", "title",
};

// Names that carry a regnal number, so that even one letter after them is a numeral:
// "Henry V", "Elizabeth I", "Pius X".
constexpr std::string_view REGNAL_NAMES[] = {
    "alexander", "alfonso",   "amenhotep", "anne",      "benedict",  "boniface", "casimir",
    "catherine", "charles",   "christian", "clement",   "constantine", "david",  "edward",
    "elizabeth", "ferdinand", "francis",   "frederick", "george",    "gregory",  "gustav",
    "haakon",    "harald",    "henry",     "innocent",  "ivan",      "james",    "john",
    "joseph",    "leo",       "leopold",   "louis",     "ludwig",    "malcolm",  "mary",
    "napoleon",  "nicholas",  "olaf",      "otto",      "paul",      "peter",    "philip",
    "pius",      "ptolemy",   "ramesses",  "richard",   "robert",    "rudolf",   "sixtus",
    "stephen",   "urban",     "victor",    "wilhelm",   "william",
};

// Words that stand before a noun or for one: a letter after them is never a numeral ("He did",
// "The Civil War", "a mix").
constexpr std::string_view FUNCTION_WORDS[] = {
    "a",    "an",   "the",  "this", "that",  "these", "those", "i",    "me",   "you",  "he",
    "him",  "she",  "her",  "it",   "we",    "us",    "they",  "them", "my",   "your", "his",
    "its",  "our",  "their", "and", "or",    "but",   "to",    "of",   "in",   "on",   "at",
    "is",   "was",  "be",   "not",  "no",    "so",    "if",    "as",   "by",   "with", "for",
};

// Events and editions that are counted, not ruled: "Super Bowl LVII" is the fifty seventh bowl
// but is said "Super Bowl fifty seven"; "Apollo XI", "Rocky II" likewise.
constexpr std::string_view EVENT_NAMES[] = {
    "bowl",   "wrestlemania", "apollo", "gemini", "rocky",   "fantasy", "olympiad",
    "vatican", "mark",        "episode", "season", "series", "round",   "level",
};

// Words and abbreviations spelt only with numeral letters: written in capitals they are still
// words ("MIX", "CIVIL", "CD", "XML"), not numbers.
constexpr std::string_view NUMERAL_LETTER_WORDS[] = {
    "civic", "civil", "dill", "dim",  "did",  "id",   "ill",  "lid",  "livid", "mid",  "mild",
    "mill",  "mimic", "mix",  "vim",  "vivid", "cd",  "dc",   "md",   "dvd",  "lcd",  "cli",
    "xml",   "llm",   "vm",   "cv",   "mc",   "cc",   "cm",   "mm",   "ml",   "dl",   "dm",
    "xxl",   "mic",  "vic",  "mdc",  "civ",  "div",  "ddl",  "mmc",  "vcd",
};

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

template <std::size_t N>
bool listed(const std::string_view (&words)[N], std::string_view word) {
    const std::string lower = ascii_lowercase(word);
    for (std::string_view listed_word : words)
        if (lower == listed_word) return true;
    return false;
}

bool is_context_word(std::string_view word) { return listed(CONTEXT_WORDS, word); }

bool all_upper(std::string_view text) {
    for (char c : text)
        if (c < 'A' || c > 'Z') return false;
    return true;
}

bool all_lower(std::string_view text) {
    for (char c : text)
        if (c < 'a' || c > 'z') return false;
    return true;
}

// One letter is a numeral only as I, V or X: "Class C", "Part D" and "Chapter L" name letters.
bool is_single_numeral_letter(std::string_view numeral) {
    return numeral == "I" || numeral == "V" || numeral == "X";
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
    // "did", "mix", "Civil" and "CD" are words, whatever their letters add up to.
    if (listed(NUMERAL_LETTER_WORDS, numeral) || listed(FUNCTION_WORDS, word)) return std::nullopt;
    const bool single = numeral.size() == 1;
    if (single && !is_single_numeral_letter(numeral)) return std::nullopt;

    // After a context word capitals or small letters serve ("part ii"), but not a mix of both; a
    // lone letter only after a capitalised one ("World War I", not "after the war I left").
    const bool capitalised = word[0] >= 'A' && word[0] <= 'Z';
    const bool context_numeral = single ? capitalised && all_upper(numeral) : all_upper(numeral) || all_lower(numeral);
    if (is_context_word(word) && context_numeral) return std::string(word) + ' ' + number_to_words(*value);
    // An event's numeral counts it, in capitals after a capitalised name ("WrestleMania XL").
    if (capitalised && all_upper(numeral) && listed(EVENT_NAMES, word))
        return std::string(word) + ' ' + number_to_words(*value);
    // After a name only capitals: a word in small letters ("Talmar ii") is a word. A lone letter
    // is more often an initial ("Talmar I") unless the name is a ruler's. A ruler is "the" with
    // the ordinal: "Louis the sixteenth".
    if (is_name(word) && all_upper(numeral) && (!single || listed(REGNAL_NAMES, word)))
        return std::string(word) + " the " + ordinal_words(*value);
    return std::nullopt;
}

}  // namespace textproc::tn::en::roman
