/*
 * Converts between UTF-8 and UTF-16 and cuts text by ranges in UTF-16 units. appendUtf16 does the
 * conversion for toUtf16, and utf16Length counts with the same U+FFFD substitution, so lengths and
 * cuts agree.
 */
#include "platform/text/utf16_range.h"

#include <algorithm>

#include <unicode/unistr.h>
#include <unicode/ustring.h>

namespace platform {

std::u16string toUtf16(std::string_view utf8) {
    std::u16string out;
    appendUtf16(out, utf8);
    return out;
}

void appendUtf16(std::u16string& out, std::string_view utf8) {
    if (utf8.empty()) return;
    const std::size_t before = out.size();
    // No byte of UTF-8, well-formed or not, becomes more than one UTF-16 unit.
    out.resize(before + utf8.size());
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data() + before, static_cast<int32_t>(utf8.size()), &length, utf8.data(),
                         static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
    // For "čau" the buffer grows by 4 and shrinks to 3 units; on failure out returns to its former
    // length.
    out.resize(before + (U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0));
}

std::string toUtf8(std::u16string_view utf16) {
    // u only refers to the caller's buffer without copying it, so it mustn't outlive utf16.
    icu::UnicodeString u(false, utf16.data(), static_cast<int32_t>(utf16.size()));
    std::string out;
    u.toUTF8String(out);
    return out;
}

int64_t utf16Length(std::string_view utf8) {
    if (utf8.empty()) return 0;
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    // Preflight with the same substitution that fromUTF8 uses, so lengths agree
    // with toUtf16 even for ill-formed input.
    u_strFromUTF8WithSub(nullptr, 0, &length, utf8.data(), static_cast<int32_t>(utf8.size()), 0xFFFD,
                         nullptr, &status);
    // With no buffer ICU reports an overflow by design, so status isn't checked; length is still
    // set.
    return length;
}

std::u16string_view slice(std::u16string_view text, Utf16Range range) {
    const auto size = static_cast<int64_t>(text.size());
    int64_t start = std::clamp<int64_t>(range.location, 0, size);
    // The lower bound start keeps the subtraction below from going negative; an end before start
    // gives an empty view.
    int64_t end = std::clamp<int64_t>(range.end(), start, size);
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

std::string substringUtf16(std::string_view utf8, Utf16Range range) {
    // The temporary from toUtf16 lives until the full expression ends, which covers the view that
    // slice returns into it.
    return toUtf8(slice(toUtf16(utf8), range));
}

}  // namespace platform
