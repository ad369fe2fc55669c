/*
 * Declares an exception whose kind and text are fixed when it is created. The constructor is
 * private, so errors are made through the static factories, each tied to one kind, and handlers
 * tell them apart with kind().
 */
#pragma once

#include <exception>
#include <string>

namespace coravox {

// The error of the diarizers and of the aligned-buffer pool; what() is the
// English description.
class DiarizerError : public std::exception {
public:
    // A new kind needs a factory below and a case in the constructor's switch.
    enum class Kind {
        processingFailed,
        notInitialized,
        modelDownloadFailed,
        modelCompilationFailed,
        embeddingExtractionFailed,
        invalidAudioData,
        memoryAllocationFailed,
        invalidArrayBounds,
    };

    static DiarizerError processingFailed(std::string message) { return {Kind::processingFailed, std::move(message)}; }
    static DiarizerError notInitialized() { return {Kind::notInitialized, {}}; }
    static DiarizerError modelDownloadFailed() { return {Kind::modelDownloadFailed, {}}; }
    static DiarizerError modelCompilationFailed() { return {Kind::modelCompilationFailed, {}}; }
    static DiarizerError embeddingExtractionFailed() { return {Kind::embeddingExtractionFailed, {}}; }
    static DiarizerError invalidAudioData() { return {Kind::invalidAudioData, {}}; }
    static DiarizerError memoryAllocationFailed() { return {Kind::memoryAllocationFailed, {}}; }
    static DiarizerError invalidArrayBounds() { return {Kind::invalidArrayBounds, {}}; }

    Kind kind() const { return kind_; }
    // Filled only by processingFailed; the other factories pass an empty string.
    const std::string& message() const { return message_; }
    const std::string& errorDescription() const { return description_; }
    // The pointer refers to description_, so it is valid only while this error object lives
    // unchanged. Nothing is built here, which keeps the call noexcept.
    const char* what() const noexcept override { return description_.c_str(); }

private:
    DiarizerError(Kind kind, std::string message);

    Kind kind_;
    std::string message_;
    std::string description_;
};

}  // namespace coravox
