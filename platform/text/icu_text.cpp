/*
 * Decomposes UTF-8 text by way of ICU's UTF-16 strings.
 */
#include "platform/text/icu_text.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace platform::text {

std::string normalizedNFKD(std::string_view s) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    // A failure is not reported: the caller gets the input back undecomposed.
    if (U_FAILURE(status)) return std::string(s);
    // Malformed UTF-8 does not fail; it becomes U+FFFD.
    icu::UnicodeString decomposed = nfkd->normalize(
        icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size()))), status);
    if (U_FAILURE(status)) return std::string(s);
    std::string out;
    decomposed.toUTF8String(out);
    return out;
}

}  // namespace platform::text
