#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

namespace coravox {

// JSON numbers as the engine's coded records write and read them.

// A 32-bit float written with its own shortest digits (0.1f as 0.1, not as
// the digits of the double nearest to it).
nlohmann::json floatToJson(float value);

// JSON has no NaN or infinity and nlohmann would quietly write null, a record
// that cannot be read back. These throw nlohmann::json::out_of_range (406)
// naming `key` (and the index) for the first value that is not finite.
void requireFiniteForJson(std::span<const float> values, std::string_view key);
void requireFiniteForJson(std::span<const double> values, std::string_view key);
void requireFiniteForJson(double value, std::string_view key);

// The member `key` of `object` as a number; a missing member throws
// nlohmann::json::out_of_range, another type nlohmann::json::type_error.
double requiredNumber(const nlohmann::json& object, std::string_view key);
float requiredFloat(const nlohmann::json& object, std::string_view key);
// An integer, or a float with an integral value in range.
std::int64_t requiredInteger(const nlohmann::json& object, std::string_view key);
const std::string& requiredString(const nlohmann::json& object, std::string_view key);

// True when the member is missing or null.
bool isAbsent(const nlohmann::json& object, std::string_view key);

}  // namespace coravox
