#pragma once

#include <exception>
#include <filesystem>
#include <string>

namespace coravox {

// The error the engine's recognisers throw; what() is the English description.
class ASRError : public std::exception {
public:
    enum class Kind {
        processingFailed,
        unsupportedPlatform,
        streamingConversionFailed,
        fileAccessFailed,
        encoderInstantiationFailed,
        notInitialized,
        invalidAudioData,
        modelLoadFailed,
        modelCompilationFailed,
    };

    static ASRError processingFailed(std::string message);
    static ASRError unsupportedPlatform(std::string message);
    static ASRError streamingConversionFailed(std::exception_ptr underlying);
    static ASRError fileAccessFailed(std::filesystem::path url, std::exception_ptr underlying);
    static ASRError encoderInstantiationFailed(std::string message);
    static ASRError notInitialized();
    static ASRError invalidAudioData();
    static ASRError modelLoadFailed();
    static ASRError modelCompilationFailed();

    Kind kind() const { return kind_; }
    // The message of the cases that carry one; empty otherwise.
    const std::string& message() const { return message_; }
    const std::filesystem::path& url() const { return url_; }
    std::exception_ptr underlying() const { return underlying_; }

    const std::string& errorDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    ASRError(Kind kind, std::string message, std::filesystem::path url, std::exception_ptr underlying);

    Kind kind_;
    std::string message_;
    std::filesystem::path url_;
    std::exception_ptr underlying_;
    std::string description_;
};

// The description of an error held in an exception_ptr: what() of a
// std::exception, else a generic text.
std::string describeError(std::exception_ptr error);

// The description a family's "download failed" error carries. A stop request is the caller giving
// up, and a model no backend here opens is refused before anything is fetched: neither is a
// failed download, so each is rethrown as it is, keeping its own type.
std::string describeDownloadFailure(std::exception_ptr error);

}  // namespace coravox
