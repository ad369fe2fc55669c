#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/utf16_range.h"

namespace velmar {

// Whether a term occurs in a text as a whole word: neither a letter, a digit
// nor an underscore may touch it. Letter case is ignored, diacritics are not
// (‹Plzen› does not occur in ‹Plzeň›).
namespace LiteralTerms {

// The term escaped as a literal between the two word borders.
std::string pattern(std::string_view term);

bool contains(std::string_view term, std::string_view text);

// A text prepared once for many `contains` tests: the dictionary checks
// thousands of terms against the same text after every dictation.
class Text {
public:
    explicit Text(std::string_view text);

    const std::u16string& utf16() const { return utf16_; }

    // False only when no case-insensitive occurrence of the term can exist,
    // which keeps the regular expression off the common path. True means
    // "search with the expression".
    bool mayContain(std::string_view term) const;
    // The same for a term that is already lower-cased.
    bool mayContainLowered(std::string_view loweredTerm) const;

    // Every whole-word occurrence of the term in any letter case, left to
    // right and without overlaps, exactly as the term's case-insensitive
    // pattern between word borders finds them (`underscore`: the borders
    // count "_" as a word character, as `pattern` does). Found without
    // compiling that pattern, which costs far more than the search. Nothing
    // when the text or the term holds a character whose case folding is not
    // its lower case; then only the pattern can tell.
    std::optional<std::vector<platform::Utf16Range>> wholeWords(std::string_view term, bool underscore) const;

private:
    bool hasPair(unsigned char a, unsigned char b) const {
        const unsigned index = (unsigned{a} << 8) | b;
        return (pairs_[index / 64] >> (index % 64)) & 1;
    }

    std::u16string utf16_;
    std::string lowered_;
    std::u16string lowered16_;
    bool searchable_ = false;  // lowered16_ is utf16_ lower-cased unit for unit
    // Lower-casing agrees with the regular expressions' case folding only for
    // some characters; elsewhere the cheap test is not trusted.
    bool foldsLikeLowercase_ = false;
    // Which pairs of adjacent bytes the lower-cased text holds: a term with a
    // pair the text lacks cannot occur in it, found without a search.
    std::vector<uint64_t> pairs_;
};

bool contains(std::string_view term, const Text& text);

}  // namespace LiteralTerms
}  // namespace velmar
