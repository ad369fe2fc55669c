#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace platform {

// One typed argument of a log format. Text is held by reference: a LogArg lives
// only for the call that formats it, so the text it names must outlive that call.
class LogArg {
public:
    enum class Kind { string, signedInteger, unsignedInteger, floating, boolean };

    LogArg(std::string_view text) : value_(text) {}
    LogArg(const std::string& text) : value_(std::string_view(text)) {}
    // A null C string is written as "(null)" rather than read.
    LogArg(const char* text) : value_(text ? std::string_view(text) : std::string_view("(null)")) {}
    LogArg(bool value) : value_(value) {}
    template <std::signed_integral T>
        requires(!std::same_as<T, bool>)
    LogArg(T value) : value_(static_cast<std::int64_t>(value)) {}
    template <std::unsigned_integral T>
        requires(!std::same_as<T, bool>)
    LogArg(T value) : value_(static_cast<std::uint64_t>(value)) {}
    template <std::floating_point T>
    LogArg(T value) : value_(static_cast<double>(value)) {}

    // Pointers other than C strings have no meaning in a message.
    template <class T>
    LogArg(const T*) = delete;
    LogArg(std::nullptr_t) = delete;

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    std::string_view text() const { return std::get<std::string_view>(value_); }
    std::int64_t signedInteger() const { return std::get<std::int64_t>(value_); }
    std::uint64_t unsignedInteger() const { return std::get<std::uint64_t>(value_); }
    double floating() const { return std::get<double>(value_); }
    bool boolean() const { return std::get<bool>(value_); }

private:
    // The order matches Kind.
    std::variant<std::string_view, std::int64_t, std::uint64_t, double, bool> value_;
};

}  // namespace platform
