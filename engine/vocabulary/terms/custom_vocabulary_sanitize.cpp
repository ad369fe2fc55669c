#include <algorithm>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "engine/vocabulary/terms/custom_vocabulary.h"
#include "platform/text/text.h"

namespace coravox {

namespace {

bool isControlScalar(char32_t c) {
    const std::int8_t type = u_charType(static_cast<UChar32>(c));
    return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

// Diacritic folding would change the text exactly when its canonical decomposition holds a
// non-spacing mark, whatever normalisation form the text came in.
bool hasDiacritics(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return false;
    const icu::UnicodeString decomposed =
        nfd->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))),
                       status);
    if (U_FAILURE(status)) return false;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) == U_NON_SPACING_MARK) return true;
        i += U16_LENGTH(c);
    }
    return false;
}

bool isDecimalDigitScalar(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER; }

// Letters and marks (L*, M*), spaces (Zs), the tab, the hyphen and the apostrophe.
bool isUsualScalar(char32_t c) {
    if (c == U'\t' || c == U'-' || c == U'\'') return true;
    const std::uint32_t mask = U_GET_GC_MASK(static_cast<UChar32>(c));
    return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_ZS_MASK)) != 0;
}

// Every white space (spaces of any width, the tab, line and paragraph breaks) parts words:
// pasted text brings no-break and thin spaces, and a doubled break would give the tokenizer a
// lone word boundary. Each run becomes one plain space, and a run at either end goes.
std::u32string withPlainWordBreaks(const std::u32string& scalars) {
    std::u32string mended;
    mended.reserve(scalars.size());
    for (std::size_t i = 0; i < scalars.size();) {
        if (!platform::text::isTrimWhitespaceOrNewline(scalars[i])) {
            mended.push_back(scalars[i++]);
            continue;
        }
        const bool atStart = i == 0;
        while (i < scalars.size() && platform::text::isTrimWhitespaceOrNewline(scalars[i])) ++i;
        if (!atStart && i < scalars.size()) mended.push_back(U' ');
    }
    return mended;
}

}  // namespace

SanitizedTerm CustomVocabularyContext::sanitizeTerm(std::string_view text) {
    SanitizedTerm result;
    const std::u32string given = platform::text::scalars(text);
    if (std::any_of(given.begin(), given.end(), isControlScalar)) {
        result.issues.emplace_back("contains control characters");
    }
    const std::u32string scalars = withPlainWordBreaks(given);
    result.text = scalars == given ? std::string(text) : platform::text::fromScalars(scalars);
    if (hasDiacritics(result.text)) result.issues.emplace_back("contains diacritics - consider adding ASCII alias");
    bool digits = false;
    bool unusual = false;
    for (const char32_t c : scalars) {
        digits = digits || isDecimalDigitScalar(c);
        unusual = unusual || !isUsualScalar(c);
    }
    if (digits) result.issues.emplace_back("contains numbers");
    if (unusual) result.issues.emplace_back("contains unusual characters");
    return result;
}

}  // namespace coravox
