#pragma once

#include <cmath>
#include <concepts>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

// Reading members of a JSON object with the tolerance the stored files need.
//
//   requiredValue        missing, null or wrong type: throws
//   strictValueOr        missing or null: the fallback; wrong type: throws
//   strictOptionalValue  missing or null: nullopt; wrong type: throws
//   valueOr              missing, null or wrong type: the fallback
//   optionalValue        missing, null or wrong type: nullopt
//
// Errors are nlohmann::json::type_error (wrong type) and out_of_range (missing
// member) whose text names the member. Numbers are checked, not truncated: an
// integer member takes only a whole number that fits the type (3.0 is 3, 3.5
// is wrong, 300 does not fit a uint8_t); a floating member takes any number; a
// boolean member only true or false. Other types go through their from_json.
// Not being an object counts as every member missing for the tolerant
// helpers and throws for the strict ones.
namespace platform {

// The deepest nesting of arrays and objects a stored file may have. Writing, comparing or copying a
// document recurses once per level, so a deeper file would overflow the stack at the first save.
inline constexpr std::size_t maxJsonDepth = 256;

// Parses like nlohmann::json::parse, and refuses documents whose arrays and objects nest deeper than
// `maxDepth` (the outermost container is level 1) with nlohmann::json::out_of_range. Syntax errors
// throw nlohmann::json::parse_error. Every reader of a stored file goes through here.
nlohmann::json parseBoundedJson(std::string_view text, std::size_t maxDepth = maxJsonDepth);

namespace json_detail {

[[noreturn]] void throwWrongType(std::string_view key, std::string_view expected, const nlohmann::json& value);
[[noreturn]] void throwOutOfRange(std::string_view key, const nlohmann::json& value);
[[noreturn]] void throwMissing(std::string_view key);
[[noreturn]] void throwNotObject(const nlohmann::json& object);
[[noreturn]] void throwNested(std::string_view key, const nlohmann::json::exception& error);

// Whether a double holds a whole number inside the range of T.
template <std::integral T>
bool wholeNumberFits(double d) {
    if (!std::isfinite(d) || d != std::trunc(d)) return false;
    constexpr int bits = std::numeric_limits<T>::digits;  // without the sign bit
    const double limit = std::ldexp(1.0, bits);
    if constexpr (std::is_signed_v<T>) return d >= -limit && d < limit;
    else return d >= 0 && d < limit;
}

template <class T>
T decode(const nlohmann::json& value, std::string_view key) {
    if constexpr (std::same_as<T, bool>) {
        if (!value.is_boolean()) throwWrongType(key, "a boolean", value);
        return value.get<bool>();
    } else if constexpr (std::integral<T>) {
        if (value.is_number_unsigned()) {
            auto v = value.get<std::uint64_t>();
            if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) throwOutOfRange(key, value);
            return static_cast<T>(v);
        }
        if (value.is_number_integer()) {
            auto v = value.get<std::int64_t>();
            if constexpr (std::is_signed_v<T>) {
                if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
                    throwOutOfRange(key, value);
            } else {
                if (v < 0 || static_cast<std::uint64_t>(v) > std::numeric_limits<T>::max())
                    throwOutOfRange(key, value);
            }
            return static_cast<T>(v);
        }
        if (value.is_number_float()) {
            if (!wholeNumberFits<T>(value.get<double>())) throwOutOfRange(key, value);
            return static_cast<T>(value.get<double>());
        }
        throwWrongType(key, "an integer", value);
    } else if constexpr (std::floating_point<T>) {
        if (!value.is_number()) throwWrongType(key, "a number", value);
        return value.get<T>();
    } else if constexpr (std::same_as<T, std::string>) {
        if (!value.is_string()) throwWrongType(key, "a string", value);
        return value.get<std::string>();
    } else {
        try {
            return value.get<T>();
        } catch (const nlohmann::json::exception& error) {
            throwNested(key, error);
        }
    }
}

}  // namespace json_detail

// A JSON number holding a whole number within T's range: 3.0 counts; 3.5, 1e30, text and booleans
// do not. None otherwise, so an outside value is never cast out of range.
template <std::integral T>
std::optional<T> wholeJsonNumber(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::nullopt;
        return static_cast<T>(v);
    }
    if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        if constexpr (std::is_signed_v<T>) {
            if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) return std::nullopt;
        } else {
            if (v < 0 || static_cast<std::uint64_t>(v) > std::numeric_limits<T>::max()) return std::nullopt;
        }
        return static_cast<T>(v);
    }
    if (value.is_number_float() && json_detail::wholeNumberFits<T>(value.get<double>())) {
        return static_cast<T>(value.get<double>());
    }
    return std::nullopt;
}

namespace json_detail {

// The member, or null when absent (or `object` is no object and `strict` is off).
inline const nlohmann::json* member(const nlohmann::json& object, std::string_view key, bool strict) {
    if (!object.is_object()) {
        if (strict) throwNotObject(object);
        return nullptr;
    }
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

}  // namespace json_detail

template <class T>
T requiredValue(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) json_detail::throwNotObject(object);
    auto it = object.find(key);
    if (it == object.end()) json_detail::throwMissing(key);
    return json_detail::decode<T>(*it, key);
}

template <class T>
std::optional<T> strictOptionalValue(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json* value = json_detail::member(object, key, true);
    if (!value) return std::nullopt;
    return json_detail::decode<T>(*value, key);
}

template <class T>
T strictValueOr(const nlohmann::json& object, std::string_view key, T fallback) {
    std::optional<T> value = strictOptionalValue<T>(object, key);
    return value ? std::move(*value) : std::move(fallback);
}

template <class T>
std::optional<T> optionalValue(const nlohmann::json& object, std::string_view key) {
    try {
        const nlohmann::json* value = json_detail::member(object, key, false);
        if (!value) return std::nullopt;
        return json_detail::decode<T>(*value, key);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

template <class T>
T valueOr(const nlohmann::json& object, std::string_view key, T fallback) {
    std::optional<T> value = optionalValue<T>(object, key);
    return value ? std::move(*value) : std::move(fallback);
}

}  // namespace platform
