#pragma once

#include <exception>
#include <string>
#include <utility>

namespace coravox {

// The error of the V3 back end: a case and its text, which is also what() gives.
class KokoroAneV3Error : public std::exception {
public:
    enum class Kind { invalidInput, missingOutput, missingModel };

    static KokoroAneV3Error invalidInput(std::string message);
    static KokoroAneV3Error missingOutput(std::string message);
    static KokoroAneV3Error missingModel(std::string message);

    Kind kind() const { return kind_; }
    const std::string& message() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    KokoroAneV3Error(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

    Kind kind_;
    std::string message_;
};

}  // namespace coravox
