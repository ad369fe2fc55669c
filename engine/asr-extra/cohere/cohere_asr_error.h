/*
 * Carries a failure as a kind, the bare message and a ready-made description, usually made through
 * the factory named after the kind.
 */
#pragma once

#include <exception>
#include <string>

namespace coravox {

// The error of the Cohere recogniser; what() is the English description.
class CohereAsrError : public std::exception {
public:
    enum class Kind { modelNotFound, encodingFailed, decodingFailed, invalidInput, generationFailed };

    // Must stay non-explicit, since the factories return a braced list.
    CohereAsrError(Kind kind, std::string message);

    static CohereAsrError modelNotFound(std::string message) { return {Kind::modelNotFound, std::move(message)}; }
    static CohereAsrError encodingFailed(std::string message) { return {Kind::encodingFailed, std::move(message)}; }
    static CohereAsrError decodingFailed(std::string message) { return {Kind::decodingFailed, std::move(message)}; }
    static CohereAsrError invalidInput(std::string message) { return {Kind::invalidInput, std::move(message)}; }
    static CohereAsrError generationFailed(std::string message) {
        return {Kind::generationFailed, std::move(message)};
    }

    Kind kind() const { return kind_; }
    const std::string& message() const { return message_; }
    const std::string& errorDescription() const { return description_; }
    // Allocates nothing, which fits noexcept; the pointer lives only as long as this object.
    const char* what() const noexcept override { return description_.c_str(); }

private:
    Kind kind_;
    // Declared before description_, because members are initialised in this order and the
    // description is built from this one.
    std::string message_;
    std::string description_;
};

}  // namespace coravox
