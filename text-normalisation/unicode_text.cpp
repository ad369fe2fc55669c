/*
 * Decodes, checks, repairs, trims and lower- or upper-cases UTF-8 held in byte strings.
 * decode_scalar is the core: the validity check, the repair and both trims walk text through it,
 * directly or through next_scalar, passing a byte position that it moves forward. No state is kept
 * between calls. The trims return views into the caller's buffer, so that buffer must outlive
 * them, while the case and repair functions build new strings. ICU is used only to lower-case text
 * that holds a non-ASCII byte.
 */
#include "text-normalisation/unicode_text.h"

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace textproc {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// `pos` must be below text.size(), since the lead byte is read before any bounds check; the loops
// here test that first.
std::optional<char32_t> decode_scalar(std::string_view text, std::size_t& pos) {
    const unsigned char lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    std::size_t length = 0;
    char32_t value = 0;
    // The second byte's range rules out overlong forms, surrogates and values past U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // Leads 0x80 to 0xC1 and 0xF5 to 0xFF match no branch, so length stays 0 and that single byte
    // is consumed as ill-formed.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    }
    if (length == 0) {
        ++pos;
        return std::nullopt;
    }
    std::size_t taken = 1;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC. A byte that doesn't
    // fit is left unread, so E2 82 41 fails with `pos` on 41, which the next call decodes as "A".
    while (taken < length && pos + taken < text.size()) {
        const unsigned char next = static_cast<unsigned char>(text[pos + taken]);
        const bool fits = taken == 1 ? (next >= low && next <= high) : (next & 0xC0) == 0x80;
        if (!fits) break;
        value = (value << 6) | (next & 0x3F);
        ++taken;
    }
    pos += taken;
    if (taken < length) return std::nullopt;
    return value;
}

char32_t next_scalar(std::string_view text, std::size_t& pos) { return decode_scalar(text, pos).value_or(0xFFFD); }

bool is_valid_utf8(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (!decode_scalar(text, pos)) return false;
    }
    return true;
}

std::string to_valid_utf8(std::string_view bytes) {
    std::string out;
    // Only a starting size: a one-byte ill-formed part grows to the three bytes of U+FFFD.
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t start = pos;
        if (decode_scalar(bytes, pos)) {
            out.append(bytes, start, pos - start);
        } else {
            out += "\xEF\xBF\xBD";
        }
    }
    return out;
}

// `c` must be a scalar value; surrogates and values past U+10FFFF are not rejected here.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string_view trim_start(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const unsigned char byte = static_cast<unsigned char>(text[begin]);
        if (byte < 0x80) {
            if (!is_white_space(byte)) break;
            ++begin;
            continue;
        }
        std::size_t next = begin;
        if (!is_white_space(next_scalar(text, next))) break;
        begin = next;
    }
    return text.substr(begin);
}

std::string_view trim_end(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        const unsigned char last = static_cast<unsigned char>(text[end - 1]);
        if (last < 0x80) {
            if (!is_white_space(last)) break;
            --end;
            continue;
        }
        // Back to the lead byte of the last sequence; a broken one is no white space.
        std::size_t start = end - 1;
        while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t pos = start;
        const char32_t c = next_scalar(text, pos);
        // Decoding must end exactly at `end`. For C2 A0 A0 the step back reaches C2, which decodes
        // to the white space U+00A0 but stops one byte short, so the stray A0 and all before it
        // stay.
        if (pos != end || !is_white_space(c)) break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::string ascii_lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string ascii_uppercase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string unicode_lowercase(std::string_view text) {
    // ASCII lowers as ASCII in the root locale.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return ascii_lowercase(text);
    }
    // The length is narrowed to int32_t, so the text must fit in that range. ICU turns ill-formed
    // sequences into U+FFFD.
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale keeps the result independent of the machine's language settings, such as
    // Turkish rules for "I".
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

}  // namespace textproc
