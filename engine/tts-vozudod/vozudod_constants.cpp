/*
 * Creates the Vozudod errors through named factories that share one sequence: the private
 * constructor sets the kind, the factory stores the payload, and describe() turns both into the
 * final text. The text is built up front because what() is noexcept and hands out a pointer into
 * the stored string. A new kind needs a factory and a branch in describe().
 */
#include "engine/tts-vozudod/vozudod_constants.h"

#include <utility>

namespace coravox {

// Leaves the payload empty or zero and the description empty; an error is complete only once
// describe() has run.
VozudodError::VozudodError(Kind kind) : kind_(kind) {}

// Reads the payload members, so it has to run after they are set; a value stored later would be
// missing from the text. Each kind returns from its own branch, and a kind without one would keep
// an empty description.
void VozudodError::describe() {
    switch (kind_) {
        case Kind::downloadFailed:
            description_ = "Vozudod model download failed: " + message_;
            return;
        case Kind::modelFileNotFound:
            description_ = "Vozudod model file not found: " + fileName_;
            return;
        case Kind::corruptedModel:
            description_ = "Vozudod model " + fileName_ + " failed to load: " + underlying_;
            return;
        case Kind::phonemizationFailed:
            description_ = "Vozudod phonemization failed: " + message_;
            return;
        case Kind::inputProcessingFailed:
            description_ = "Vozudod input processing failed: " + message_;
            return;
        case Kind::durationOverflow:
            // The numbers are printed as stored: 2100 and 2048 read "Predicted duration 2100
            // frames exceeds the largest bucket (2048)".
            description_ = "Predicted duration " + std::to_string(frames_) + " frames exceeds the largest bucket (" +
                           std::to_string(maxFrames_) + "); shorten the input chunk.";
            return;
        case Kind::predictionFailed:
            description_ = "Vozudod CoreML prediction failed: " + message_;
            return;
        case Kind::notInitialized:
            description_ = "Vozudod backend is not initialized; call initialize() first.";
            return;
    }
}

VozudodError VozudodError::downloadFailed(std::string message) {
    VozudodError error(Kind::downloadFailed);
    error.message_ = std::move(message);
    error.describe();
    return error;
}

VozudodError VozudodError::modelFileNotFound(std::string fileName) {
    VozudodError error(Kind::modelFileNotFound);
    error.fileName_ = std::move(fileName);
    error.describe();
    return error;
}

// File name and cause are kept apart, so two failures of one file with different causes compare
// unequal.
VozudodError VozudodError::corruptedModel(std::string fileName, std::string underlying) {
    VozudodError error(Kind::corruptedModel);
    error.fileName_ = std::move(fileName);
    error.underlying_ = std::move(underlying);
    error.describe();
    return error;
}

VozudodError VozudodError::phonemizationFailed(std::string message) {
    VozudodError error(Kind::phonemizationFailed);
    error.message_ = std::move(message);
    error.describe();
    return error;
}

VozudodError VozudodError::inputProcessingFailed(std::string message) {
    VozudodError error(Kind::inputProcessingFailed);
    error.message_ = std::move(message);
    error.describe();
    return error;
}

// Stores both counts as given, without checking that frames is above maxFrames; that decision
// belongs to the caller.
VozudodError VozudodError::durationOverflow(std::int64_t frames, std::int64_t maxFrames) {
    VozudodError error(Kind::durationOverflow);
    error.frames_ = frames;
    error.maxFrames_ = maxFrames;
    error.describe();
    return error;
}

VozudodError VozudodError::predictionFailed(std::string message) {
    VozudodError error(Kind::predictionFailed);
    error.message_ = std::move(message);
    error.describe();
    return error;
}

// Has no payload, so any two of these errors compare equal.
VozudodError VozudodError::notInitialized() {
    VozudodError error(Kind::notInitialized);
    error.describe();
    return error;
}

}  // namespace coravox
