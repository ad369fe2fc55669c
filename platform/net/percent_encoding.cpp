/*
 * Escapes a string byte by byte, so a multi-byte UTF-8 character becomes several escapes; the
 * query variant runs the same loop with a fixed set of allowed characters.
 */
#include "platform/net/percent_encoding.h"

namespace platform {

std::string percentEncoded(std::string_view text, std::string_view allowed) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Being unsigned keeps c >> 4 within 0 to 15; a negative char would index outside digits.
        const auto c = static_cast<unsigned char>(ch);
        const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (alphanumeric || (c < 0x80 && allowed.find(ch) != std::string_view::npos)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0x0F]);
        }
    }
    return out;
}

std::string percentEncodedQueryComponent(std::string_view text) {
    // "%" is not in the set, so text that is already encoded gets encoded again: "%20" becomes
    // "%2520".
    return percentEncoded(text, "-._~!$'()*,;:@/?");
}

}  // namespace platform
