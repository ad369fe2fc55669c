#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::text {

// A whole number written as an optional "+" or "-" and one or more ASCII digits, nothing else,
// within the signed 64-bit range; none otherwise. Names in model files carry such numbers (layer
// and bucket numbers, configuration values), so no locale or white space is accepted.
inline std::optional<std::int64_t> signedDecimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Accumulated as a negative number, whose range also holds the most negative value.
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        if (__builtin_mul_overflow(value, 10, &value) || __builtin_sub_overflow(value, c - '0', &value)) {
            return std::nullopt;
        }
    }
    if (negative) return value;
    if (value == INT64_MIN) return std::nullopt;
    return -value;
}

}  // namespace platform::text
