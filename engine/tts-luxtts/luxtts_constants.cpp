/*
 * Builds LuxTtsError values through one factory per kind, each passing a finished English
 * description to the private constructor. Because the text is composed at that point and stored,
 * what() can hand out a pointer to it without allocating or throwing. The payload is kept beside
 * the text, so callers can read the parts without parsing the message.
 */
#include "engine/tts-luxtts/luxtts_constants.h"

#include <utility>

namespace coravox {

LuxTtsError::LuxTtsError(Kind kind, std::string detail, std::string underlying, std::string description)
    : kind_(kind), detail_(std::move(detail)), underlying_(std::move(underlying)), description_(std::move(description)) {}

LuxTtsError LuxTtsError::downloadFailed(std::string detail) {
    // Composed before the return moves detail away; "HTTP 503" gives "LuxTTS model download
    // failed: HTTP 503".
    std::string text = "LuxTTS model download failed: " + detail;
    return {Kind::downloadFailed, std::move(detail), {}, std::move(text)};
}

LuxTtsError LuxTtsError::modelFileNotFound(std::string detail) {
    std::string text = "LuxTTS model file not found: " + detail;
    return {Kind::modelFileNotFound, std::move(detail), {}, std::move(text)};
}

LuxTtsError LuxTtsError::corruptedModel(std::string name, std::string underlying) {
    // Reads both strings while they still hold their text; the return statement then moves name
    // into detail_ and underlying into underlying_.
    std::string text = "LuxTTS model " + name + " failed to load: " + underlying;
    return {Kind::corruptedModel, std::move(name), std::move(underlying), std::move(text)};
}

LuxTtsError LuxTtsError::tokenizerFailed(std::string detail) {
    std::string text = "LuxTTS tokenizer failure: " + detail;
    return {Kind::tokenizerFailed, std::move(detail), {}, std::move(text)};
}

LuxTtsError LuxTtsError::invalidPromptAudio(std::string detail) {
    std::string text = "LuxTTS prompt audio invalid: " + detail;
    return {Kind::invalidPromptAudio, std::move(detail), {}, std::move(text)};
}

LuxTtsError LuxTtsError::inputTooLong(std::string detail) {
    std::string text = "LuxTTS input exceeds the fixed CoreML shape bucket: " + detail;
    return {Kind::inputTooLong, std::move(detail), {}, std::move(text)};
}

LuxTtsError LuxTtsError::degenerateDuration(std::int64_t featuresLength, std::int64_t tokensCount) {
    LuxTtsError error{Kind::degenerateDuration, {}, {},
                      "LuxTTS duration estimate is degenerate: features length " + std::to_string(featuresLength) +
                          " < token count " + std::to_string(tokensCount) +
                          " yields < 1 frame per token, which would collapse every frame onto the pad slot "
                          "(prompt too short or too many tokens)"};
    // The constructor takes no counts, so they are set here. operator== compares these fields and
    // not the description, so without them two errors with different numbers would compare equal.
    error.featuresLength_ = featuresLength;
    error.tokensCount_ = tokensCount;
    return error;
}

LuxTtsError LuxTtsError::inferenceFailed(std::string stage, std::string underlying) {
    std::string text = "LuxTTS inference failed at " + stage + ": " + underlying;
    return {Kind::inferenceFailed, std::move(stage), std::move(underlying), std::move(text)};
}

LuxTtsError LuxTtsError::notInitialized() {
    return {Kind::notInitialized, {}, {}, "LuxTTS is not initialized. Call initialize() first."};
}

}  // namespace coravox
