/*
 * Decodes in one pass into a byte string and checks the UTF-8 only at the end, because one
 * character may be spread over several escapes; one bad escape discards the whole result.
 */
#include "platform/net/percent_decoding.h"

#include "platform/text/text.h"

namespace platform {

namespace {

// Returns -1 for anything else, since 0 is a real digit value.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexDigit(text[i + 1]);
        const int low = hexDigit(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // For "%C5" the digits are 12 and 5, giving byte 197.
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // The repair leaves well-formed text unchanged, so any change marks ill-formed bytes.
    if (text::wellFormedUtf8(out) != out) return std::nullopt;
    return out;
}

}  // namespace platform
