#pragma once

#include <exception>
#include <filesystem>
#include <string>

namespace coravox {

// The failures of fetching, checking and loading a model set; what() is the description.
class AsrModelsError : public std::exception {
public:
    enum class Kind { modelNotFound, downloadFailed, loadingFailed, modelCompilationFailed };

    static AsrModelsError modelNotFound(std::string fileName, std::filesystem::path location);
    static AsrModelsError downloadFailed(std::string message);
    static AsrModelsError loadingFailed(std::string message);
    static AsrModelsError modelCompilationFailed(std::string message);

    Kind kind() const { return kind_; }
    // The file name of modelNotFound, the message of the other cases.
    const std::string& fileName() const { return text_; }
    const std::string& message() const { return text_; }
    const std::filesystem::path& location() const { return location_; }

    const std::string& errorDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    AsrModelsError(Kind kind, std::string text, std::filesystem::path location);

    Kind kind_;
    std::string text_;
    std::filesystem::path location_;
    std::string description_;
};

}  // namespace coravox
