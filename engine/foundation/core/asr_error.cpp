/*
 * Composes the English text of an ASRError and turns captured exceptions into text. The static
 * factories hand the private constructor just the details their kind uses, and the constructor
 * builds the description once, so what() only returns a stored string. describeError words a
 * nested exception for both the constructor and describeDownloadFailure, which first lets certain
 * errors pass through with their own type.
 */
#include "engine/foundation/core/asr_error.h"

#include "platform/concurrency/cancellation_error.h"
#include "platform/ml/ml_error.h"

namespace coravox {

std::string describeError(std::exception_ptr error) {
    // std::rethrow_exception requires a non-null pointer, so the empty case is answered before it.
    if (!error) return "unknown error";
    try {
        // An exception_ptr gives no direct access to what it holds; throwing it again is how the
        // handlers below get at its type and text.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

std::string describeDownloadFailure(std::exception_ptr error) {
    if (!error) return describeError(error);
    // Has to stay outside the try below, whose catch-all would swallow the cancellation and turn
    // it into a description.
    if (platform::isCancellation(error)) std::rethrow_exception(error);
    try {
        std::rethrow_exception(error);
    } catch (const platform::ml::MLError& refused) {
        // This throw leaves the function, because catch (...) of the same try does not handle what
        // a sibling handler throws. Other MLError kinds fall out of the try and are described like
        // the rest.
        if (refused.kind() == platform::ml::MLError::Kind::unsupportedModel) throw;
    } catch (...) {
    }
    return describeError(error);
}

// The switch reads the members, as the parameters have already been moved from. A null underlying
// error still gives a full sentence, ending in "unknown error".
ASRError::ASRError(Kind kind, std::string message, std::filesystem::path url, std::exception_ptr underlying)
    : kind_(kind), message_(std::move(message)), url_(std::move(url)), underlying_(std::move(underlying)) {
    switch (kind_) {
    case Kind::processingFailed: description_ = "ASR processing failed: " + message_; break;
    case Kind::unsupportedPlatform: description_ = message_; break;
    case Kind::streamingConversionFailed:
        description_ = "Streaming audio conversion failed: " + describeError(underlying_);
        break;
    case Kind::fileAccessFailed:
        description_ = "Failed to access audio file at " + url_.string() + ": " + describeError(underlying_);
        break;
    case Kind::encoderInstantiationFailed:
        description_ = "Encoder ANE program failed to instantiate: " + message_;
        break;
    case Kind::notInitialized: description_ = "AsrManager not initialized. Call initialize() first."; break;
    case Kind::invalidAudioData:
        description_ = "Invalid audio data provided. Must be at least 300ms of 16kHz audio.";
        break;
    case Kind::modelLoadFailed: description_ = "Failed to load Parakeet CoreML models."; break;
    case Kind::modelCompilationFailed:
        description_ = "CoreML model compilation failed after recovery attempts.";
        break;
    }
}

ASRError ASRError::processingFailed(std::string message) { return {Kind::processingFailed, std::move(message), {}, {}}; }
ASRError ASRError::unsupportedPlatform(std::string message) {
    return {Kind::unsupportedPlatform, std::move(message), {}, {}};
}
ASRError ASRError::streamingConversionFailed(std::exception_ptr underlying) {
    return {Kind::streamingConversionFailed, {}, {}, std::move(underlying)};
}
ASRError ASRError::fileAccessFailed(std::filesystem::path url, std::exception_ptr underlying) {
    return {Kind::fileAccessFailed, {}, std::move(url), std::move(underlying)};
}
ASRError ASRError::encoderInstantiationFailed(std::string message) {
    return {Kind::encoderInstantiationFailed, std::move(message), {}, {}};
}
ASRError ASRError::notInitialized() { return {Kind::notInitialized, {}, {}, {}}; }
ASRError ASRError::invalidAudioData() { return {Kind::invalidAudioData, {}, {}, {}}; }
ASRError ASRError::modelLoadFailed() { return {Kind::modelLoadFailed, {}, {}, {}}; }
ASRError ASRError::modelCompilationFailed() { return {Kind::modelCompilationFailed, {}, {}, {}}; }

}  // namespace coravox
