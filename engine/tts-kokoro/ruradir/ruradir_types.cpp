/*
 * Maps a model variant to its repository and folder, and builds the backend's error values. Each
 * error factory composes the complete user-facing text first and then stores the separate payload
 * that callers can query.
 */
#include "engine/tts-kokoro/ruradir/ruradir_types.h"

#include <utility>

namespace coravox {

// A two-way choice: any variant other than int8 gets the fp32 repository, so a newly added variant
// needs its own branch here.
Repo repo(RuradirVariant variant) {
    return variant == RuradirVariant::int8 ? Repo::ruradirInt8 : Repo::ruradirFp32;
}

std::string_view subdirectory(RuradirVariant variant) { return rawValue(variant); }

std::optional<RuradirVariant> ruradirVariant(std::string_view raw) { return fromRaw<RuradirVariant>(raw); }

// Sets the kind and text alone; the payload strings stay empty and the frame counts zero until a
// factory fills them in.
RuradirError::RuradirError(Kind kind, std::string description) : kind_(kind), description_(std::move(description)) {}

RuradirError RuradirError::downloadFailed(std::string message) {
    // The description must be built before the message is moved into the payload, or it would be
    // composed from a moved-from string. The other factories that take strings keep the same
    // order.
    RuradirError error(Kind::downloadFailed, "Ruradir model download failed: " + message);
    error.message_ = std::move(message);
    return error;
}

RuradirError RuradirError::modelFileNotFound(std::string message) {
    RuradirError error(Kind::modelFileNotFound, "Ruradir model file not found: " + message);
    error.message_ = std::move(message);
    return error;
}

RuradirError RuradirError::corruptedModel(std::string name, std::string underlying) {
    RuradirError error(Kind::corruptedModel, "Ruradir model " + name + " failed to load: " + underlying);
    // The model name shares the field that holds the message in other kinds, which is why name()
    // and message() return the same string.
    error.message_ = std::move(name);
    error.underlying_ = std::move(underlying);
    return error;
}

RuradirError RuradirError::unsupportedComputeUnits(std::string name) {
    RuradirError error(Kind::unsupportedComputeUnits,
                       "Ruradir does not support compute units " + name +
                           ": the LSTMs abort on the GPU. Use .cpuOnly or .cpuAndNeuralEngine.");
    error.message_ = std::move(name);
    return error;
}

RuradirError RuradirError::inputProcessingFailed(std::string message) {
    RuradirError error(Kind::inputProcessingFailed, "Ruradir input processing failed: " + message);
    error.message_ = std::move(message);
    return error;
}

// Does not compare the two numbers; the caller decides that the limit is exceeded. The counts are
// kept as numbers too, so a handler need not parse them out of the text.
RuradirError RuradirError::durationOverflow(std::int64_t frames, std::int64_t maxFrames) {
    RuradirError error(Kind::durationOverflow, "Predicted duration " + std::to_string(frames) +
                                                   " frames exceeds the model limit (" + std::to_string(maxFrames) +
                                                   "); shorten the input.");
    error.frames_ = frames;
    error.maxFrames_ = maxFrames;
    return error;
}

RuradirError RuradirError::predictionFailed(std::string message) {
    RuradirError error(Kind::predictionFailed, "Ruradir CoreML prediction failed: " + message);
    error.message_ = std::move(message);
    return error;
}

RuradirError RuradirError::notInitialized() {
    return RuradirError(Kind::notInitialized, "Ruradir backend is not initialized; call initialize() first.");
}

}  // namespace coravox
