/*
 * Builds the family's errors and their texts. Each factory sets a kind, fills the fields that
 * belong to it and then calls describe(), which composes the description once from those fields.
 * The order matters, because a field set after describe() would be missing from what().
 */
#include "engine/tts-styletts2/styletts2_constants.h"

#include <utility>

namespace coravox {

// Leaves the description empty; a factory has to call describe() before it returns the error.
StyleTTS2Error::StyleTTS2Error(Kind kind) : kind_(kind) {}

// There is no default case, so a new Kind needs its own case here or its description stays empty.
void StyleTTS2Error::describe() {
    switch (kind_) {
        case Kind::modelFileNotFound:
            description_ = "StyleTTS2 model file not found: " + fileName_;
            return;
        case Kind::corruptedModel:
            description_ = "StyleTTS2 model appears corrupted: " + fileName_ + " (" + underlying_ + ")";
            return;
        case Kind::downloadFailed:
            description_ = "StyleTTS2 download failed: " + message_;
            return;
        case Kind::unsupportedReferenceAudio:
            description_ = "StyleTTS2 reference audio could not be loaded: " + message_;
            return;
        case Kind::textTooLong:
            // Prints the limit the caller passed in: 300 tokens against 256 reads "Text produced
            // 300 tokens; StyleTTS2 max bucket holds 256."
            description_ = "Text produced " + std::to_string(tokenCount_) + " tokens; StyleTTS2 max bucket holds " +
                           std::to_string(maxLength_) + ".";
            return;
        case Kind::noBucketAvailable:
            // The limit comes from the bucket table, 256 at present, and not from maxLength_,
            // which stays 0 for this kind.
            description_ = "No StyleTTS2 token-axis bucket fits " + std::to_string(tokenCount_) +
                           " tokens (max bucket = " +
                           std::to_string(StyleTTS2Constants::largestBucket(StyleTTS2Constants::bucketTokenSizes)) +
                           ").";
            return;
        case Kind::phonemizationFailed:
            description_ = "StyleTTS2 phonemization failed: " + message_;
            return;
        case Kind::inferenceFailed:
            // The stage goes in the middle of the sentence, so it should read as a bare name, such
            // as "decoder".
            description_ = "StyleTTS2 " + stage_ + " inference failed: " + underlying_;
            return;
        case Kind::invalidTensorShape:
            description_ = "StyleTTS2 " + stage_ + " tensor shape mismatch: expected " + expected_ + ", got " + got_;
            return;
        case Kind::notInitialized:
            description_ = "StyleTTS2 manager has not been initialized. Call initialize() first.";
            return;
    }
}

StyleTTS2Error StyleTTS2Error::modelFileNotFound(std::string fileName) {
    StyleTTS2Error error(Kind::modelFileNotFound);
    error.fileName_ = std::move(fileName);
    error.describe();
    return error;
}

StyleTTS2Error StyleTTS2Error::corruptedModel(std::string fileName, std::string underlying) {
    StyleTTS2Error error(Kind::corruptedModel);
    error.fileName_ = std::move(fileName);
    error.underlying_ = std::move(underlying);
    error.describe();
    return error;
}

StyleTTS2Error StyleTTS2Error::downloadFailed(std::string message) {
    StyleTTS2Error error(Kind::downloadFailed);
    error.message_ = std::move(message);
    error.describe();
    return error;
}

StyleTTS2Error StyleTTS2Error::unsupportedReferenceAudio(std::string message) {
    StyleTTS2Error error(Kind::unsupportedReferenceAudio);
    error.message_ = std::move(message);
    error.describe();
    return error;
}

// Compares nothing: the caller has already decided that the count is over the limit.
StyleTTS2Error StyleTTS2Error::textTooLong(std::int64_t tokenCount, std::int64_t maxLength) {
    StyleTTS2Error error(Kind::textTooLong);
    error.tokenCount_ = tokenCount;
    error.maxLength_ = maxLength;
    error.describe();
    return error;
}

StyleTTS2Error StyleTTS2Error::noBucketAvailable(std::int64_t tokenCount) {
    StyleTTS2Error error(Kind::noBucketAvailable);
    error.tokenCount_ = tokenCount;
    error.describe();
    return error;
}

StyleTTS2Error StyleTTS2Error::phonemizationFailed(std::string message) {
    StyleTTS2Error error(Kind::phonemizationFailed);
    error.message_ = std::move(message);
    error.describe();
    return error;
}

StyleTTS2Error StyleTTS2Error::inferenceFailed(std::string stage, std::string underlying) {
    StyleTTS2Error error(Kind::inferenceFailed);
    error.stage_ = std::move(stage);
    error.underlying_ = std::move(underlying);
    error.describe();
    return error;
}

// Both shapes arrive as finished text and are quoted unchanged.
StyleTTS2Error StyleTTS2Error::invalidTensorShape(std::string stage, std::string expected, std::string got) {
    StyleTTS2Error error(Kind::invalidTensorShape);
    error.stage_ = std::move(stage);
    error.expected_ = std::move(expected);
    error.got_ = std::move(got);
    error.describe();
    return error;
}

// Has no fields to fill, so any two of these errors compare equal; describe() is still needed for
// what() to have text.
StyleTTS2Error StyleTTS2Error::notInitialized() {
    StyleTTS2Error error(Kind::notInitialized);
    error.describe();
    return error;
}

}  // namespace coravox
