#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace coravox {

// The speech enhancer's error; what() is the English description.
class LocalVqeError : public std::exception {
public:
    enum class Kind { modelLoadingFailed, lengthMismatch, modelProcessingFailed, notInitialized };

    // "Failed to load LocalVQE model: <message>"
    static LocalVqeError modelLoadingFailed(std::string message);
    // "LocalVQE mic (<mic>) and reference (<reference>) sample counts differ"
    static LocalVqeError lengthMismatch(std::int64_t mic, std::int64_t reference);
    // "LocalVQE processing failed: <message>"
    static LocalVqeError modelProcessingFailed(std::string message);
    // "LocalVQE not initialized"
    static LocalVqeError notInitialized();

    Kind kind() const { return kind_; }
    // The message of the two cases that carry one; empty otherwise.
    const std::string& message() const { return message_; }
    // The sample counts of lengthMismatch; 0 otherwise.
    std::int64_t mic() const { return mic_; }
    std::int64_t reference() const { return reference_; }

    const std::string& errorDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    LocalVqeError(Kind kind, std::string message, std::int64_t mic, std::int64_t reference, std::string description);

    Kind kind_;
    std::string message_;
    std::int64_t mic_;
    std::int64_t reference_;
    std::string description_;
};

}  // namespace coravox
