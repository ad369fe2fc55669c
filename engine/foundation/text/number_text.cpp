/*
 * Formats numbers for messages through std::to_chars, which ignores the process locale. NaN and
 * infinity are answered before the conversion, so the digit handling sees finite values only.
 */
#include "engine/foundation/text/number_text.h"

#include <charconv>
#include <cmath>

namespace coravox {

namespace {

template <typename Number>
std::string shortestDigits(Number value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    // 48000 becomes "48000.0", while "0.5" and "1e+16" already show that they are floating point.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

std::string doubleText(double value) { return shortestDigits(value); }

std::string floatTextWithPoint(float value) { return shortestDigits(value); }

std::string fixedText(double value, int decimals) {
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[400];  // room for every finite double in fixed notation
    // The largest doubles have 309 integer digits, so a sign and the point leave 89 characters for
    // decimals.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return std::string(buffer, result.ptr);
}
std::string countMapText(const std::map<std::int64_t, std::int64_t>& counts) {
    if (counts.empty()) return "[:]";
    std::string text = "[";
    for (const auto& [key, count] : counts) {
        // Text longer than the opening bracket means an entry precedes this one.
        if (text.size() > 1) text += ", ";
        text += std::to_string(key) + ": " + std::to_string(count);
    }
    return text + "]";
}

}  // namespace coravox
