#include "core/text/literal_terms.h"

#include <algorithm>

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
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return true;
    }
    for (char32_t c : platform::text::scalars(text)) {
        if (!foldsLikeLowercaseScalar(c)) return false;
    }
    return true;
}

}  // namespace

std::string pattern(std::string_view term) {
    std::string out(WordBorders::beforeOrUnderscore);
    out += platform::text::escapedRegexLiteral(term);
    out += WordBorders::afterOrUnderscore;
    return out;
}

Text::Text(std::string_view text)
    : utf16_(platform::toUtf16(text)),
      lowered_(platform::text::lowercased(text)),
      foldsLikeLowercase_(foldsLikeLowercase(text)),
      pairs_(65536 / 64, 0) {
    for (std::size_t i = 1; i < lowered_.size(); ++i) {
        const unsigned index = (unsigned{static_cast<unsigned char>(lowered_[i - 1])} << 8) |
                               static_cast<unsigned char>(lowered_[i]);
        pairs_[index / 64] |= uint64_t{1} << (index % 64);
    }
}

bool Text::mayContain(std::string_view term) const {
    if (!foldsLikeLowercase_ || !foldsLikeLowercase(term)) return true;
    return mayContainLowered(platform::text::lowercased(term));
}

bool Text::mayContainLowered(std::string_view loweredTerm) const {
    if (!foldsLikeLowercase_ || !foldsLikeLowercase(loweredTerm)) return true;
    for (std::size_t i = 1; i < loweredTerm.size(); ++i) {
        if (!hasPair(static_cast<unsigned char>(loweredTerm[i - 1]), static_cast<unsigned char>(loweredTerm[i]))) {
            return false;
        }
    }
    return lowered_.find(loweredTerm) != std::string::npos;
}

bool contains(std::string_view term, const Text& text) {
    if (term.empty()) return false;
    if (!text.mayContain(term)) return false;
    auto re = RegexCache::shared().regex(pattern(term), platform::RegexOptions::caseInsensitive);
    return re && re->found(std::u16string_view(text.utf16()));
}

bool contains(std::string_view term, std::string_view text) {
    if (term.empty()) return false;
    return contains(term, Text(text));
}

}  // namespace velmar::LiteralTerms
