/*
 * Supplies the language code sets and builds the engine's error values. Each factory fixes a kind
 * and passes its details to the constructor, which composes the full description at once, so the
 * text is ready before the error is used. The unsupported-language text reads the supported set,
 * so adding a code there changes the message as well.
 */
#include "engine/tts-chatterbox/chatterbox_constants.h"

#include <array>
#include <charconv>
#include <utility>

namespace coravox {

namespace ChatterboxConstants {

// The set is built on the first call and shared by later ones, so the reference stays valid until
// static objects are destroyed at exit. std::less<> allows lookups by string view or literal
// without building a std::string.
const std::set<std::string, std::less<>>& supportedLanguages() {
    static const std::set<std::string, std::less<>> codes{
        "ar", "da", "de", "el", "en", "es", "fi", "fr", "hi", "it", "ms", "nl", "no", "pl", "pt", "sv", "sw", "tr",
    };
    return codes;
}

// Shares no code with the supported set; move a code rather than copy it when its support changes.
const std::set<std::string, std::less<>>& unsupportedLanguages() {
    static const std::set<std::string, std::less<>> codes{"zh", "ja", "he", "ko", "ru"};
    return codes;
}

}  // namespace ChatterboxConstants

namespace {

// Speech tokens per second of audio: each token is two 20 ms mel frames.
constexpr double chatterboxSpeechTokensPerSecond = 25.0;

// "%.1f" without the process locale's decimal separator.
std::string chatterboxOneDecimal(double value) {
    std::array<char, 64> buffer{};
    // to_chars writes no terminating null, so the string is cut at end. If the text did not fit
    // the buffer, the result would be "0.0".
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 1);
    if (ec != std::errc{}) return "0.0";
    return std::string(buffer.data(), end);
}

// What message holds depends on the kind: for unsupportedLanguage it is the bare language code.
// tokens and max are read only by the two length errors.
std::string chatterboxDescription(ChatterboxError::Kind kind, const std::string& message, std::int64_t tokens,
                                  std::int64_t max) {
    using Kind = ChatterboxError::Kind;
    switch (kind) {
        case Kind::downloadFailed:
            return "Chatterbox download failed: " + message;
        case Kind::modelNotFound:
            return "Chatterbox model not found: " + message;
        case Kind::malformedAsset:
            return "Chatterbox asset is malformed: " + message;
        case Kind::unsupportedLanguage: {
            std::string text = "Chatterbox language '" + message +
                               "' is not supported by the Coravox text frontend yet "
                               "(needs language-specific text preprocessing). Supported: ";
            bool first = true;
            // The set iterates in sorted order, so the list reads the same each time, starting
            // "ar, da, de".
            for (const auto& code : ChatterboxConstants::supportedLanguages()) {
                if (!first) text += ", ";
                text += code;
                first = false;
            }
            return text;
        }
        case Kind::textTooLong:
            return "Text tokenizes to " + std::to_string(tokens) + " BPE tokens but the usable budget is " +
                   std::to_string(max) + " (the prefill window minus the voice's conditioning); split the text";
        case Kind::generationTooLong:
            // The budget is also given as time: a max of 300 tokens is 300 / 25 = 12.0 s.
            return "Generated " + std::to_string(tokens) + " speech tokens but the usable budget is " +
                   std::to_string(max) + " \u2248 " +
                   chatterboxOneDecimal(static_cast<double>(max) / chatterboxSpeechTokensPerSecond) +
                   " s of audio (the flow bucket minus the voice's prompt tokens); split the text "
                   "or load ChatterboxNanoOutputCapacity.extended (Nano only)";
        case Kind::processingFailed:
            return "Chatterbox synthesis failed: " + message;
    }
    // Reached only if kind holds a value outside the listed cases. With no default label,
    // compilers can warn when a new kind is left out of the switch.
    return "Chatterbox synthesis failed: " + message;
}

}  // namespace

// The description is built from message_, because the message parameter has already been moved
// from. Members initialise in declaration order, not in the order of this list, so description_
// must stay declared after the four it reads.
ChatterboxError::ChatterboxError(Kind kind, std::string message, std::int64_t tokens, std::int64_t max)
    : kind_(kind), message_(std::move(message)), tokens_(tokens), max_(max),
      description_(chatterboxDescription(kind_, message_, tokens_, max_)) {}

ChatterboxError ChatterboxError::downloadFailed(std::string message) {
    return ChatterboxError(Kind::downloadFailed, std::move(message), 0, 0);
}

ChatterboxError ChatterboxError::modelNotFound(std::string message) {
    return ChatterboxError(Kind::modelNotFound, std::move(message), 0, 0);
}

ChatterboxError ChatterboxError::malformedAsset(std::string message) {
    return ChatterboxError(Kind::malformedAsset, std::move(message), 0, 0);
}

// The code travels in the message slot and is quoted inside the composed description.
ChatterboxError ChatterboxError::unsupportedLanguage(std::string code) {
    return ChatterboxError(Kind::unsupportedLanguage, std::move(code), 0, 0);
}

// Carries counts instead of a message, so message_ stays empty and the details are in tokens_ and
// max_.
ChatterboxError ChatterboxError::textTooLong(std::int64_t tokens, std::int64_t max) {
    return ChatterboxError(Kind::textTooLong, std::string(), tokens, max);
}

ChatterboxError ChatterboxError::generationTooLong(std::int64_t tokens, std::int64_t max) {
    return ChatterboxError(Kind::generationTooLong, std::string(), tokens, max);
}

ChatterboxError ChatterboxError::processingFailed(std::string message) {
    return ChatterboxError(Kind::processingFailed, std::move(message), 0, 0);
}

}  // namespace coravox
