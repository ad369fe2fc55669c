/*
 * Reads integers, floats and on/off words from environment values, puts fixed defaults behind
 * them, and picks the rescorer's thresholds by vocabulary size. The three parsers answer nullopt
 * both for an unset variable and for a value they do not accept, so each default method needs only
 * value_or to fall back. No value is cached: the environment is asked again on each call.
 */
#include "engine/vocabulary/terms/context_biasing_constants.h"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <string>

#include "platform/text/text.h"

namespace coravox {

namespace {

// strtof reads the decimal point of the current locale; the overrides are always C-locale text.
float cLocaleStrtof(const char* text, char** end) {
    // Created once, on the first call, and kept for the life of the process; initialising a local
    // static is thread-safe.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return strtof_l(text, end, cLocale);
}

}  // namespace

std::optional<std::int64_t> environmentInteger(std::string_view name, const Environment& environment) {
    const std::optional<std::string> value = environment(name);
    if (!value) return std::nullopt;
    // This view loses its sign and serves to check the digits. A sign alone leaves it empty, and
    // in "+-3" the second sign fails the digit test.
    std::string_view text = *value;
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '+' || negative)) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // from_chars takes a "-" but not a "+", so the minus goes back in front of the digits.
    std::string_view digits = negative ? std::string_view(value->data(), value->size()) : text;
    std::int64_t result = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), result);
    // Overflow is refused, not clamped: 9223372036854775808 gives nullopt, while the same digits
    // with a minus in front are the smallest 64-bit value and pass.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return result;
}

std::optional<float> environmentFloat(std::string_view name, const Environment& environment) {
    const std::optional<std::string> value = environment(name);
    if (!value || value->empty()) return std::nullopt;
    const unsigned char first = static_cast<unsigned char>(value->front());
    // strtof skips leading white space by itself, so " 1.5" would otherwise pass the end check
    // below.
    if (first == '\0' || first == ' ' || (first >= '\t' && first <= '\r')) return std::nullopt;
    char* end = nullptr;
    const float result = cLocaleStrtof(value->c_str(), &end);
    // The number must reach the end of the value. "1.5x" stops at the x and "abc" never leaves the
    // start, so both are refused; "inf" and "nan" are read in full and accepted.
    if (end != value->c_str() + value->size()) return std::nullopt;
    return result;
}

std::optional<bool> environmentSwitch(std::string_view name, const Environment& environment) {
    const std::optional<std::string> value = environment(name);
    if (!value) return std::nullopt;
    const std::string word = platform::text::lowercased(*value);
    if (word == "1" || word == "true" || word == "yes" || word == "on") return true;
    if (word == "0" || word == "false" || word == "no" || word == "off") return false;
    return std::nullopt;
}

std::int64_t ContextBiasingConstants::defaultShortTermCbwTaperPivot(const Environment& environment) {
    return environmentInteger(cbwTaperPivotVariable, environment).value_or(1);
}

float ContextBiasingConstants::defaultShortTermCbwTaperExponent(const Environment& environment) {
    return environmentFloat(cbwTaperExponentVariable, environment).value_or(2.0f);
}

float ContextBiasingConstants::defaultSpotterRescueMinSimilarity(const Environment& environment) {
    return environmentFloat(spotterRescueMinSimilarityVariable, environment).value_or(0.0f);
}

float ContextBiasingConstants::defaultSpotterRescueMultiWordMinSimilarity(const Environment& environment) {
    return environmentFloat(spotterRescueMultiWordMinSimilarityVariable, environment).value_or(0.0f);
}

bool ContextBiasingConstants::defaultSpotterRescueEnabled(const Environment& environment) {
    return environmentSwitch(spotterRescueEnabledVariable, environment).value_or(true);
}

ContextBiasingConstants::VocabSizeConfig ContextBiasingConstants::rescorerConfig(std::int64_t vocabSize) {
    // Both bounds are inclusive and tested from the smallest up: 10 terms give 0.50, 11 give 0.55.
    // Zero and negative sizes land in the first step.
    if (vocabSize <= largeVocabThreshold) return {.minSimilarity = 0.50f, .cbw = 4.5f};
    if (vocabSize <= extraLargeVocabThreshold) return {.minSimilarity = 0.55f, .cbw = 4.5f};
    return {.minSimilarity = 0.60f, .cbw = 4.5f};
}

}  // namespace coravox
