/*
 * Reads required members out of JSON objects with strict type checks and readies floating-point
 * values to be stored in JSON. The required readers share one lookup that yields a reference, test
 * the stored type and only then convert, so a missing key or a wrong type surfaces as an nlohmann
 * exception. On the writing side the finite checks have to run before floatToJson, which passes
 * NaN and infinity through.
 */
#include "engine/foundation/text/json_number.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace coravox {

namespace {

// The result refers into `object` and is not a copy, so it holds only while that object lives
// unchanged.
const nlohmann::json& member(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) {
        throw nlohmann::json::type_error::create(302, "expected an object, found " + std::string(object.type_name()),
                                                 &object);
    }
    auto it = object.find(key);
    if (it == object.end()) {
        throw nlohmann::json::out_of_range::create(403, "key '" + std::string(key) + "' not found", &object);
    }
    return *it;
}

[[noreturn]] void wrongType(const nlohmann::json& value, std::string_view key, const char* expected) {
    throw nlohmann::json::type_error::create(
        302, "'" + std::string(key) + "' must be " + expected + ", found " + std::string(value.type_name()), &value);
}

template <typename Value>
void requireFiniteValues(std::span<const Value> values, std::string_view key, bool indexed) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (std::isfinite(values[i])) continue;
        // A span element is named with its index, such as gains[2], a single value by the bare
        // key.
        const std::string where = indexed ? std::string(key) + "[" + std::to_string(i) + "]" : std::string(key);
        throw nlohmann::json::out_of_range::create(
            406, "cannot write the non-finite value " + std::string(std::isnan(values[i]) ? "nan" : "inf") + " at " +
                     where + " in JSON",
            static_cast<const nlohmann::json*>(nullptr));
    }
}

}  // namespace

void requireFiniteForJson(std::span<const float> values, std::string_view key) {
    requireFiniteValues(values, key, true);
}

void requireFiniteForJson(std::span<const double> values, std::string_view key) {
    requireFiniteValues(values, key, true);
}

void requireFiniteForJson(double value, std::string_view key) {
    requireFiniteValues(std::span<const double>(&value, 1), key, false);
}

nlohmann::json floatToJson(float value) {
    if (!std::isfinite(value)) return static_cast<double>(value);
    char buffer[32];
    // to_chars writes no terminator but strtod needs one; the shortest form of a float, at its
    // longest like -1.17549435e-38, leaves ample room for it.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    *result.ptr = '\0';
    // The shortest digits of the float, read as a double, print back as the same digits.
    return std::strtod(buffer, nullptr);
}

double requiredNumber(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json& value = member(object, key);
    if (!value.is_number()) wrongType(value, key, "a number");
    return value.get<double>();
}

float requiredFloat(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json& value = member(object, key);
    if (!value.is_number()) wrongType(value, key, "a number");
    const double number = value.get<double>();
    // The limit is the largest finite float, so 1e39 is refused here instead of reaching a
    // narrowing cast whose result would be undefined.
    if (std::isfinite(number) && std::fabs(number) > 3.4028234663852886e38) wrongType(value, key, "a 32-bit float");
    return static_cast<float>(number);
}

std::int64_t requiredInteger(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json& value = member(object, key);
    if (value.is_number_integer()) {
        // nlohmann parses non-negative integers as unsigned, so 9223372036854775808 arrives intact
        // and must be refused before the signed conversion wraps it to a negative number.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
            wrongType(value, key, "a 64-bit integer");
        }
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // 3.0 passes and 3.5 does not; NaN fails the equality and infinity the range. The upper
        // bound is exclusive because the literal is 2^63, one more than the largest int64.
        if (std::trunc(number) == number && number >= -9.2233720368547758e18 && number < 9.2233720368547758e18) {
            return static_cast<std::int64_t>(number);
        }
    }
    wrongType(value, key, "an integer");
}

const std::string& requiredString(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json& value = member(object, key);
    if (!value.is_string()) wrongType(value, key, "a string");
    return value.get_ref<const std::string&>();
}

bool isAbsent(const nlohmann::json& object, std::string_view key) {
    // find gives end() on a value that is not an object, so such a value counts as absent here,
    // where the required readers throw.
    auto it = object.find(key);
    return it == object.end() || it->is_null();
}

}  // namespace coravox
