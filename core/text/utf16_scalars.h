#pragma once

#include <cstddef>
#include <string_view>

namespace velmar::utf16 {

// The scalar that starts at `i`; a lone surrogate stands for itself.
inline char32_t scalarAt(std::u16string_view s, std::size_t i) {
    const char16_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
        return 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (s[i + 1] - 0xDC00);
    }
    return c;
}

// The scalar that ends just before `end` (above 0).
inline char32_t scalarBefore(std::u16string_view s, std::size_t end) {
    if (end >= 2 && s[end - 1] >= 0xDC00 && s[end - 1] <= 0xDFFF && s[end - 2] >= 0xD800 && s[end - 2] <= 0xDBFF) {
        return scalarAt(s, end - 2);
    }
    return s[end - 1];
}

}  // namespace velmar::utf16
