/*
 * Reads one token from left to right as runs of ASCII letters, runs of digits and single symbols,
 * and collects a spoken piece for each. Letters are kept as written, digits are said one by one,
 * and a symbol takes its name from WORD_SYMBOLS. A character without a name refuses the whole
 * token. The flags set on the way decide at the end whether the mix deserves a reading at all.
 */
#include "text-normalisation/tn/en/word.h"

#include <unordered_map>
#include <vector>

#include "text-normalisation/text_routines.h"
#include "text-normalisation/unicode_text.h"

namespace textproc::tn::en::word {

namespace {

// Keyed by code point, so symbols of several UTF-8 bytes are looked up like ASCII ones. Adding a
// character here also makes parse accept tokens that hold it.
const std::unordered_map<char32_t, std::string_view>& WORD_SYMBOLS() {
    static const std::unordered_map<char32_t, std::string_view> map = {
        {U'#', "hash"},
        {U'$', "dollar"},
        {U'%', "percent"},
        {U'&', "and"},
        {U'*', "asterisk"},
        {U'+', "plus"},
        {U'/', "slash"},
        {U'=', "equal sign"},
        {U'@', "at"},
        {U'^', "circumflex"},
        {U'_', "underscore"},
        {U'|', "vertical bar"},
        {U'~', "tilde"},
        {U'\u00A3', "pound"},
        {U'\u00A5', "yen"},
        {U'\u00A7', "section"},
        {U'\u00A9', "copyright"},
        {U'\u00AE', "registered trademark"},
        {U'\u00B0', "degree"},
        {U'\u00BA', "degree"},
        {U'\u20A9', "won"},
        {U'\u20AC', "euro"},
        {U'\u2122', "trademark"},
    };
    return map;
}


}  // namespace

std::optional<std::string> parse(std::string_view text) {
    const std::string_view trimmed = trim(text);
    if (trimmed.empty()) return std::nullopt;
    // Without this exit the token would come out as "and slash or", since "/" has a name.
    if (ascii_lowercase(trimmed) == "and/or") return std::nullopt;

    const auto& symbols = WORD_SYMBOLS();
    std::vector<std::string> pieces;
    bool saw_symbol = false;
    bool saw_letters = false;
    bool saw_digits = false;
    bool saw_lower = false;
    std::size_t pos = 0;
    while (pos < trimmed.size()) {
        const std::size_t start = pos;
        if (is_ascii_letter(trimmed[pos])) {
            while (pos < trimmed.size() && is_ascii_letter(trimmed[pos])) {
                if (trimmed[pos] >= 'a' && trimmed[pos] <= 'z') saw_lower = true;
                ++pos;
            }
            pieces.emplace_back(trimmed.substr(start, pos - start));
            saw_letters = true;
            continue;
        }
        if (is_ascii_digit(trimmed[pos])) {
            while (pos < trimmed.size() && is_ascii_digit(trimmed[pos])) ++pos;
            pieces.push_back(join(digit_words(trimmed.substr(start, pos - start)), " "));
            saw_digits = true;
            continue;
        }
        // Moves pos past the whole character, so the test below looks at what follows the "#".
        const char32_t c = next_scalar(trimmed, pos);
        // "#1": a leading "#" before a number is said "number".
        if (start == 0 && c == U'#' && pos < trimmed.size() && is_ascii_digit(trimmed[pos])) {
            // Only the "#" is consumed here; the next round reads the digits, so "#1" becomes
            // "number" and "one". In "A#1" start is 1, and the sign is "hash".
            pieces.emplace_back("number");
            saw_symbol = true;
            continue;
        }
        // Inner white space ends up here too: it is no symbol.
        const auto it = symbols.find(c);
        if (it == symbols.end()) return std::nullopt;
        pieces.emplace_back(it->second);
        saw_symbol = true;
    }

    // One symbol is enough. Without one, the token needs letters, digits and a lowercase letter:
    // "mp3" passes, while "4K", "abc" and "123" are refused.
    if (!saw_symbol && !(saw_letters && saw_digits && saw_lower)) return std::nullopt;
    // The result never equals the token: it holds no digit and no symbol character.
    return join(pieces, " ");
}

}  // namespace textproc::tn::en::word
