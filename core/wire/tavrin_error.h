#pragma once

#include <exception>
#include <optional>
#include <string>

namespace velmar {

// The error of the core library and the providers, carrying a user-facing
// Czech message. `message` is definitive; `transport` is a connection failure
// or time-out after which a provider may retry.
class TavrinError : public std::exception {
public:
    enum class Kind { message, transport };

    static TavrinError message(std::string text) { return TavrinError(Kind::message, std::move(text)); }
    static TavrinError transport(std::string text) { return TavrinError(Kind::transport, std::move(text)); }

    Kind kind() const { return kind_; }
    bool isTransport() const { return kind_ == Kind::transport; }
    const std::string& text() const { return text_; }
    // The carried text unchanged, for either case.
    std::optional<std::string> errorDescription() const { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

    bool operator==(const TavrinError& other) const { return kind_ == other.kind_ && text_ == other.text_; }

private:
    TavrinError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
    Kind kind_;
    std::string text_;
};

}  // namespace velmar
