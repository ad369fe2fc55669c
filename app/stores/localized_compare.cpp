/*
 * Compares two UTF-8 texts with a Czech collator that is built on the first call and shared by
 * later ones; where it can't be built, Unicode case folding decides instead.
 */
#include "app/stores/localized_compare.h"

#include <memory>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace velmar {

namespace {

const icu::Collator* czechCollator() {
    // A failed creation is kept as null, so it isn't tried again.
    static const std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(icu::Locale("cs_CZ"), status));
        if (U_FAILURE(status)) return std::unique_ptr<icu::Collator>();
        made->setStrength(icu::Collator::SECONDARY);
        // Decomposed and composed spellings compare equal.
        made->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
        return made;
    }();
    return collator.get();
}

icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

}  // namespace

bool localizedCaseInsensitiveEquals(std::string_view a, std::string_view b) {
    const icu::UnicodeString left = unicode(a);
    const icu::UnicodeString right = unicode(b);
    const icu::Collator* collator = czechCollator();
    // Folding doesn't normalise: here a composed and a decomposed "é" differ.
    if (!collator) return left.caseCompare(right, U_FOLD_CASE_DEFAULT) == 0;
    UErrorCode status = U_ZERO_ERROR;
    // A comparison that fails counts as unequal.
    return collator->compare(left, right, status) == UCOL_EQUAL && U_SUCCESS(status);
}

}  // namespace velmar
