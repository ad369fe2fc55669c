#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// A stretch of text as (location, length) in UTF-16 code units: the unit in
// which text positions are handed between stages.
struct Utf16Range {
    int64_t location = 0;
    int64_t length = 0;

    int64_t end() const { return location + length; }
    bool contains(int64_t position) const { return position >= location && position < end(); }
    bool intersects(const Utf16Range& other) const {
        return location < other.end() && other.location < end();
    }
    bool operator==(const Utf16Range&) const = default;
};

// Conversions between UTF-8 (the form text takes between modules) and UTF-16
// (the form positions are counted in). Ill-formed UTF-8 becomes U+FFFD.
std::u16string toUtf16(std::string_view utf8);
// The same conversion onto the end of `out`, for texts gathered in one buffer.
void appendUtf16(std::u16string& out, std::string_view utf8);
std::string toUtf8(std::u16string_view utf16);

// Length of a UTF-8 text in UTF-16 code units.
int64_t utf16Length(std::string_view utf8);

// The part of a UTF-16 text covered by a range, clamped to the text.
std::u16string_view slice(std::u16string_view text, Utf16Range range);
// The same for a UTF-8 text, with the range counted in UTF-16 units.
std::string substringUtf16(std::string_view utf8, Utf16Range range);

}  // namespace platform
