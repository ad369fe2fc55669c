/*
 * Carries a failure as a kind, the caller's text and a ready description. Errors are made through
 * the static functions, one for each kind, because the constructor is private; a handler can
 * branch on kind() and log what().
 */
#pragma once

#include <exception>
#include <string>

namespace coravox {

// The error of the offline diarizer; what() is the English description.
class OfflineDiarizationError : public std::exception {
public:
    enum class Kind {
        modelNotLoaded,
        invalidConfiguration,
        invalidBatchSize,
        processingFailed,
        exportFailed,
        noSpeechDetected,
    };

    static OfflineDiarizationError modelNotLoaded(std::string message) { return {Kind::modelNotLoaded, std::move(message)}; }
    static OfflineDiarizationError invalidConfiguration(std::string message) {
        return {Kind::invalidConfiguration, std::move(message)};
    }
    static OfflineDiarizationError invalidBatchSize(std::string message) {
        return {Kind::invalidBatchSize, std::move(message)};
    }
    static OfflineDiarizationError processingFailed(std::string message) {
        return {Kind::processingFailed, std::move(message)};
    }
    static OfflineDiarizationError exportFailed(std::string message) { return {Kind::exportFailed, std::move(message)}; }
    // Takes no text, and its description is a fixed sentence.
    static OfflineDiarizationError noSpeechDetected() { return {Kind::noSpeechDetected, {}}; }

    Kind kind() const { return kind_; }
    // The associated text, as given; empty for noSpeechDetected.
    const std::string& message() const { return message_; }
    const std::string& errorDescription() const { return description_; }
    // The pointer belongs to this object and is valid only while the object lives unchanged.
    const char* what() const noexcept override { return description_.c_str(); }

private:
    // Must not become explicit: the static functions return a braced list, which needs an implicit
    // constructor.
    OfflineDiarizationError(Kind kind, std::string message);

    Kind kind_;
    std::string message_;
    std::string description_;
};

}  // namespace coravox
