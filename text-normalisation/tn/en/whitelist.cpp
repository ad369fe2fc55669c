/*
 * Turns a text into speech when the whole of it is a table entry or a run of dotted capitals, and
 * gives nothing otherwise. parse tries the table first, then cuts the text with split_dot_space
 * and tests each piece as an initial. is_abbreviation_word uses a set derived once from the same
 * table, so a new table row reaches both lookups.
 */
#include "text-normalisation/tn/en/whitelist.h"

#include <unordered_map>
#include <unordered_set>

#include "text-normalisation/unicode_text.h"

namespace textproc::tn::en::whitelist {

namespace {

// Keys and values are views of string literals, which last as long as the program; a row built
// from a temporary string would dangle. Spellings with and without the dot need separate rows.
const std::unordered_map<std::string_view, std::string_view>& ABBREVIATIONS() {
    static const std::unordered_map<std::string_view, std::string_view> map = {
        {"Dr.", "doctor"},
        {"Dr", "doctor"},
        {"Mrs.", "misses"},
        {"Mrs", "misses"},
        {"Mr.", "mister"},
        {"Mr", "mister"},
        {"Ms.", "miss"},
        {"Ms", "miss"},
        {"St.", "saint"},
        {"St", "saint"},
        {"Prof.", "professor"},
        {"Jr.", "junior"},
        {"Sr.", "senior"},
        {"Gen.", "general"},
        {"Gov.", "governor"},
        {"Sgt.", "sergeant"},
        {"Capt.", "captain"},
        {"Lt.", "lieutenant"},
        {"Rev.", "reverend"},
        {"tv", "TV"},
        {"401(k)", "four oh one k"},
        {"e.g.", "for example"},
        {"i.e.", "that is"},
        {"etc.", "et cetera"},
        {"vs.", "versus"},
        {"vs", "versus"},
        {"ft.", "feet"},
        {"in.", "inches"},
        {"oz.", "ounces"},
        {"lb.", "pounds"},
        {"lbs.", "pounds"},
        {"Ave.", "avenue"},
        {"Blvd.", "boulevard"},
        {"Dept.", "department"},
        {"Inc.", "incorporated"},
        {"Corp.", "corporation"},
        {"Ltd.", "limited"},
        {"Co.", "company"},
        {"No.", "number"},
        {"approx.", "approximately"},
        {"ssn", "SSN"},
    };
    return map;
}

}  // namespace

bool is_abbreviation_word(std::string_view word) {
    static const std::unordered_set<std::string> words = [] {
        std::unordered_set<std::string> letters;
        for (const auto& [key, spoken] : ABBREVIATIONS()) {
            std::string lowered = ascii_lowercase(key);
            // "Dr." and "Dr" both end as "dr", which the set keeps once.
            std::erase(lowered, '.');
            letters.insert(std::move(lowered));
        }
        return letters;
    }();
    // Dots in `word` itself stay, so "etc" is found and "etc." is not.
    return words.contains(ascii_lowercase(word));
}

std::vector<std::string_view> split_dot_space(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        // The extra round at text.size() closes the last piece, and testing for it first keeps
        // text[i] in range.
        if (i == text.size() || text[i] == '.' || text[i] == ' ') {
            if (i > start) pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return pieces;
}

std::optional<std::string> parse(std::string_view text) {
    const std::string_view trimmed = trim(text);
    const auto& map = ABBREVIATIONS();
    if (const auto it = map.find(trimmed); it != map.end()) return std::string(it->second);
    if (trimmed.find('.') == std::string_view::npos) return std::nullopt;

    const auto pieces = split_dot_space(trimmed);
    // One initial is not enough: "A." gives a single piece and is refused.
    if (pieces.size() < 2) return std::nullopt;
    std::string initials;
    for (std::string_view piece : pieces) {
        // The size is in bytes, so "É", two bytes in UTF-8, fails here.
        if (piece.size() != 1 || piece[0] < 'A' || piece[0] > 'Z') return std::nullopt;
        initials += piece[0];
    }
    return initials;
}

}  // namespace textproc::tn::en::whitelist
