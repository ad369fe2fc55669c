#include "text-normalisation/itn/en/whitelist.h"

#include <array>
#include <vector>

#include "text-normalisation/text_routines.h"
#include "text-normalisation/unicode_text.h"

namespace textproc::itn::en::whitelist {

namespace {

struct Entry {
    std::string_view spoken;
    std::string_view written;
    bool whole_text_only;
};

// Order matters: the entries are applied one after another to the same text.
constexpr std::array<Entry, 12> ITN_WHITELIST_ENTRIES{{
    {"l g a eleven fifty", "LGA 1150", false},
    {"p c i e x eight", "PCIe x8", true},
    {"s and p five hundred", "S&P 500", false},
    {"seven eleven", "7-eleven", false},
    {"cat five e", "CAT5e", true},
    {"c u d n n", "cuDNN", true},
    {"r t x", "RTX", true},
    {"for example", "e.g.", false},
    {"doctor", "dr.", false},
    {"misses", "mrs.", false},
    {"mister", "mr.", false},
    {"saint", "st.", false},
}};

bool is_title(std::string_view spoken) {
    return spoken == "doctor" || spoken == "misses" || spoken == "mister" || spoken == "saint";
}

// Words that are no name, so a title before them is an ordinary word ("the doctor is in",
// "he misses her").
constexpr std::string_view kNotNames[] = {
    "i",     "me",    "my",    "you",   "your",  "he",    "him",   "his",    "she",   "her",   "it",
    "its",   "we",    "us",    "our",   "they",  "them",  "their", "this",   "that",  "these", "those",
    "who",   "whom",  "which", "what",  "a",     "an",    "the",   "some",   "any",   "no",    "every",
    "each",  "all",   "to",    "of",    "in",    "on",    "at",    "by",     "for",   "with",  "from",
    "about", "into",  "over",  "under", "out",   "up",    "down",  "off",    "after", "before", "and",
    "or",    "but",   "so",    "if",    "than",  "then",  "as",    "is",     "are",   "was",   "were",
    "be",    "been",  "has",   "have",  "had",   "do",    "does",  "did",    "will",  "would", "can",
    "could", "shall", "should", "may",  "might", "must",  "not",   "very",   "too",   "also",  "just",
    "here",  "there", "now",   "home",  "again", "away",  "back",  "said",   "says",  "told",  "thinks",
};

// Words after which a title word is the verb: "she misses", "it really misses".
constexpr std::string_view kSubjects[] = {
    "i",       "you",     "he",       "she",      "it",      "we",       "they",    "who",
    "that",    "which",   "one",      "nobody",   "someone", "somebody", "everyone", "everybody",
    "anyone",  "anybody", "never",    "always",  "really",   "still",   "also",
    "just",    "often",   "sometimes", "rarely",  "barely",  "hardly",   "only",    "truly",
};

template <std::size_t N>
bool is_one_of(const std::string_view (&list)[N], std::string_view word) {
    for (std::string_view entry : list) {
        if (entry == word) return true;
    }
    return false;
}

// A word that can be a name after a title: letters, not a function word.
bool is_name(std::string_view word) {
    if (word.empty()) return false;
    for (char c : word) {
        if (!is_ascii_letter(c) && c != '\'' && c != '-' && static_cast<unsigned char>(c) < 0x80) return false;
    }
    return !is_one_of(kNotNames, ascii_lowercase(word));
}

bool is_subject(std::string_view word) { return is_one_of(kSubjects, ascii_lowercase(trim(word))); }

// A byte that can stand inside a word, so a phrase next to it is part of a longer word.
bool is_word_byte(char c) {
    return is_ascii_letter(c) || is_ascii_digit(c) || static_cast<unsigned char>(c) >= 0x80;
}

// The written form with the capital of the spoken text's first letter.
std::string written_as(const Entry& entry, char first) {
    std::string written(entry.written);
    if (first >= 'A' && first <= 'Z') written = ascii_uppercase(written.substr(0, 1)) + written.substr(1);
    return written;
}

// The first whole-word occurrence of `spoken` in `lower`; for "misses" only one with a name
// after it and no subject before it.
std::size_t find_whole_word(std::string_view lower, std::string_view spoken) {
    for (std::size_t p = lower.find(spoken); p != std::string_view::npos; p = lower.find(spoken, p + 1)) {
        const std::size_t end = p + spoken.size();
        if ((p > 0 && is_word_byte(lower[p - 1])) || (end < lower.size() && is_word_byte(lower[end]))) continue;
        if (spoken != "misses") return p;
        const std::vector<std::string_view> before = split_whitespace(lower.substr(0, p));
        const std::vector<std::string_view> after = split_whitespace(lower.substr(end));
        if (after.empty() || !is_name(after.front())) continue;
        if (!before.empty() && is_subject(before.back())) continue;
        return p;
    }
    return std::string_view::npos;
}

}  // namespace

std::optional<std::string> parse_phrase(std::string_view span, std::string_view previous_word) {
    const std::string_view t = trim(span);
    const std::string lower = ascii_lowercase(t);
    if (lower.empty()) return std::nullopt;
    for (const Entry& entry : ITN_WHITELIST_ENTRIES) {
        if (!is_title(entry.spoken)) {
            if (lower == entry.spoken) return written_as(entry, t[0]);
            continue;
        }
        const std::vector<std::string_view> words = split_whitespace(t);
        if (words.size() != 2 || ascii_lowercase(words[0]) != entry.spoken || !is_name(words[1])) continue;
        if (is_subject(previous_word)) return std::nullopt;
        return written_as(entry, t[0]) + " " + std::string(words[1]);
    }
    return std::nullopt;
}

std::optional<std::string> parse(std::string_view text) {
    // Positions are found in an ASCII-folded copy: full lower-casing can change byte lengths
    // ("İ" grows), and a position taken from it could cut a UTF-8 sequence of the text. Every
    // spoken form is lower-case ASCII, so nothing else would match differently.
    const std::string lower = ascii_lowercase(text);
    const std::string_view whole = trim(lower);
    std::string current(text);
    bool matched = false;
    for (const Entry& entry : ITN_WHITELIST_ENTRIES) {
        if (entry.whole_text_only) {
            if (whole == entry.spoken) return std::string(entry.written);
            continue;
        }
        if (find_whole_word(lower, entry.spoken) == std::string_view::npos) continue;
        matched = true;
        const std::size_t p = find_whole_word(ascii_lowercase(current), entry.spoken);
        if (p == std::string_view::npos) continue;
        // The byte at p folded to an ASCII letter, so it is one itself.
        current.replace(p, entry.spoken.size(), written_as(entry, current[p]));
    }
    if (!matched) return std::nullopt;
    return current;
}

}  // namespace textproc::itn::en::whitelist
