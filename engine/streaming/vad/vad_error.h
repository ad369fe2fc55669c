#pragma once

#include <exception>
#include <string>

namespace coravox {

// The error of the Silero voice-activity detector; what() is the English description.
class VadError : public std::exception {
public:
    enum class Kind { modelProcessingFailed, notInitialized, modelLoadingFailed };

    // "Model processing failed: " followed by the message.
    static VadError modelProcessingFailed(std::string message);
    // "VAD system not initialized".
    static VadError notInitialized();
    // "Failed to load VAD model".
    static VadError modelLoadingFailed();

    Kind kind() const { return kind_; }
    // The payload of modelProcessingFailed; empty otherwise.
    const std::string& message() const { return message_; }
    const std::string& errorDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const VadError& a, const VadError& b) {
        return a.kind_ == b.kind_ && a.message_ == b.message_;
    }

private:
    VadError(Kind kind, std::string message);

    Kind kind_;
    std::string message_;
    std::string description_;
};

}  // namespace coravox
