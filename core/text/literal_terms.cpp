/*
 * Finds literal terms as whole words in a text, ignoring case, and avoids a regex search where
 * plain string search gives the same answer. A Text is prepared once and can then be asked about
 * many terms. The search first rules out terms that cannot occur, then compares lower-cased copies
 * and checks the neighbouring characters. The regex built by pattern is the fallback when a
 * character's case folding makes the lower-cased comparison unreliable.
 */
#include "core/text/literal_terms.h"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include "core/text/regex_cache.h"
#include "core/text/word_borders.h"
#include "platform/text/text.h"
#include "platform/text/utf16_range.h"

namespace velmar::LiteralTerms {
namespace {

// Characters whose full case folding is exactly their lower-case mapping, so
// that a case-insensitive match implies a match of the lower-cased texts.
// Latin letters without the few that fold to something else (µ, ß, İ, ŉ, ſ,
// ǰ), combining accents (without the Greek iota below), and the caseless
// punctuation, symbols and emoji.
bool foldsLikeLowercaseScalar(char32_t c) {
    if (c < 0x250) return c != 0xB5 && c != 0xDF && c != 0x130 && c != 0x149 && c != 0x17F && c != 0x1F0;
    if (c >= 0x300 && c < 0x370) return c != 0x345;
    if (c >= 0x2000 && c < 0x2C00) return true;
    if (c >= 0x3000 && c < 0x3040) return true;
    if (c >= 0xFE00 && c < 0xFE10) return true;
    return c >= 0x1F000 && c < 0x1FB00;
}

bool foldsLikeLowercase(std::string_view text) {
    // Pure ASCII is settled on the bytes, without decoding scalars.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return true;
    }
    for (char32_t c : platform::text::scalars(text)) {
        if (!foldsLikeLowercaseScalar(c)) return false;
    }
    return true;
}

// What the word borders take for a word character.
bool isWordCharacter(char32_t c, bool underscore) {
    // Letters and numbers of any script count; the underscore counts only on request.
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0 || (underscore && c == U'_');
}

}  // namespace

// The term is escaped, so the plus signs of ‹C++› are matched as characters and not as operators.
std::string pattern(std::string_view term) {
    std::string out(WordBorders::beforeOrUnderscore);
    out += platform::text::escapedRegexLiteral(term);
    out += WordBorders::afterOrUnderscore;
    return out;
}

// Prepares the lower-cased copies and a bitmap with one bit for each possible pair of neighbouring
// bytes, 65536 in all.
Text::Text(std::string_view text)
    : utf16_(platform::toUtf16(text)),
      lowered_(platform::text::lowercased(text)),
      foldsLikeLowercase_(foldsLikeLowercase(text)),
      pairs_(65536 / 64, 0) {
    // Such characters lower-case one unit to one unit, so that positions in
    // the lower-cased text are positions in the text.
    if (foldsLikeLowercase_) {
        lowered16_ = platform::toUtf16(lowered_);
        // If the lengths differ, positions would not carry over, and wholeWords declines to
        // answer.
        searchable_ = lowered16_.size() == utf16_.size();
    }
    for (std::size_t i = 1; i < lowered_.size(); ++i) {
        // The first byte is the high half: ‹ab› gives 97 * 256 + 98 = 24930, which is bit 34 of
        // element 389. The casts keep bytes from 0x80 up from turning negative.
        const unsigned index = (unsigned{static_cast<unsigned char>(lowered_[i - 1])} << 8) |
                               static_cast<unsigned char>(lowered_[i]);
        pairs_[index / 64] |= uint64_t{1} << (index % 64);
    }
}

// False is certain; true only means that the term may occur, perhaps inside a longer word.
bool Text::mayContain(std::string_view term) const {
    if (!foldsLikeLowercase_ || !foldsLikeLowercase(term)) return true;
    return mayContainLowered(platform::text::lowercased(term));
}

// Expects a term that is already lower-cased.
bool Text::mayContainLowered(std::string_view loweredTerm) const {
    if (!foldsLikeLowercase_ || !foldsLikeLowercase(loweredTerm)) return true;
    for (std::size_t i = 1; i < loweredTerm.size(); ++i) {
        // One missing pair proves that the term is absent, without a scan of the text.
        if (!hasPair(static_cast<unsigned char>(loweredTerm[i - 1]), static_cast<unsigned char>(loweredTerm[i]))) {
            return false;
        }
    }
    // Still needed, as all pairs can occur apart: ‹ab bc› holds both pairs of ‹abc› but not the
    // term. Terms of one byte are decided here alone.
    return lowered_.find(loweredTerm) != std::string::npos;
}

// No value means that this search cannot decide; an empty list means that the term certainly does
// not occur.
std::optional<std::vector<platform::Utf16Range>> Text::wholeWords(std::string_view term, bool underscore) const {
    if (term.empty() || !searchable_ || !foldsLikeLowercase(term)) return std::nullopt;
    const std::u16string needle = platform::toUtf16(platform::text::lowercased(term));
    std::vector<platform::Utf16Range> out;
    if (needle.empty() || !mayContainLowered(platform::text::lowercased(term))) return out;
    const std::u16string_view text(utf16_);
    auto before = [&](std::size_t at) {
        if (at == 0) return false;
        std::size_t i = at;
        UChar32 c = 0;
        // Reads a whole surrogate pair and moves the index, so a letter outside the basic plane is
        // tested as one character.
        U16_PREV(text.data(), 0, i, c);
        return isWordCharacter(static_cast<char32_t>(c), underscore);
    };
    auto after = [&](std::size_t at) {
        if (at >= text.size()) return false;
        std::size_t i = at;
        UChar32 c = 0;
        U16_NEXT(text.data(), i, text.size(), c);
        return isWordCharacter(static_cast<char32_t>(c), underscore);
    };
    for (std::size_t at = lowered16_.find(needle); at != std::u16string::npos;) {
        if (!before(at) && !after(at + needle.size())) {
            out.push_back({static_cast<int64_t>(at), static_cast<int64_t>(needle.size())});
            at = lowered16_.find(needle, at + needle.size());
        } else {
            // Moves on by one unit only, since a match may overlap the failed place: in ‹ba a a›
            // the term ‹a a› fails at 1 and is found at 3.
            at = lowered16_.find(needle, at + 1);
        }
    }
    return out;
}

bool contains(std::string_view term, const Text& text) {
    if (term.empty()) return false;
    if (!text.mayContain(term)) return false;
    // The underscore counts as a word character here because it does in pattern; both paths have
    // to agree.
    if (auto found = text.wholeWords(term, true)) return !found->empty();
    auto re = RegexCache::shared().regex(pattern(term), platform::RegexOptions::caseInsensitive);
    return re && re->found(std::u16string_view(text.utf16()));
}

// Prepares the text anew on each call; for many terms on one text, build a Text once and use the
// other overload.
bool contains(std::string_view term, std::string_view text) {
    if (term.empty()) return false;
    return contains(term, Text(text));
}

}  // namespace velmar::LiteralTerms
