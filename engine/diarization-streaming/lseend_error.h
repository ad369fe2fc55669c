#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace coravox {

// The error of the whole LS-EEND family (model, input, feature provider, diarizer). It carries
// no localized texts of its own: the message travels only as the case's payload, and what()
// names the case with its payload, as a debugger would print it.
class LSEENDError : public std::exception {
public:
    enum class Kind { initializationFailed, inferenceFailed, invalidInputSize, notInitialized };

    static LSEENDError initializationFailed(std::string message) {
        return {Kind::initializationFailed, std::move(message)};
    }
    static LSEENDError inferenceFailed(std::string message) { return {Kind::inferenceFailed, std::move(message)}; }
    static LSEENDError invalidInputSize(std::string message) { return {Kind::invalidInputSize, std::move(message)}; }
    static LSEENDError notInitialized() { return {Kind::notInitialized, {}}; }

    Kind kind() const { return kind_; }
    // The payload; empty for notInitialized.
    const std::string& message() const { return message_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const LSEENDError& a, const LSEENDError& b) {
        return a.kind_ == b.kind_ && a.message_ == b.message_;
    }

private:
    LSEENDError(Kind kind, std::string message);

    Kind kind_;
    std::string message_;
    std::string description_;
};

// "initializationFailed", "inferenceFailed", "invalidInputSize" or "notInitialized".
std::string_view caseName(LSEENDError::Kind kind);

}  // namespace coravox
