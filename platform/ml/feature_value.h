#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/ml/multi_array.h"

namespace platform::ml {

enum class FeatureType { int64, float64, string, multiArray, state };

std::string_view featureTypeName(FeatureType type);

// One named input or output of a model: an integer, a double, a text or a
// multi-array. A multi-array value holds the array itself, not a copy.
class FeatureValue {
public:
    // Implicit so that a feature map can be written as {{"x", array}}.
    FeatureValue(MultiArray array) : value_(std::move(array)) {}

    static FeatureValue fromInt64(std::int64_t value);
    static FeatureValue fromDouble(double value);
    static FeatureValue fromString(std::string value);

    FeatureType type() const;

    // The value of the matching kind; 0, 0.0, "" or none for another kind.
    std::int64_t int64Value() const;
    double doubleValue() const;
    std::string stringValue() const;
    std::optional<MultiArray> multiArrayValue() const;
    // The held multi-array itself, null for another kind; it lives as long as this value.
    const MultiArray* multiArrayPointer() const { return std::get_if<MultiArray>(&value_); }

private:
    using Value = std::variant<std::int64_t, double, std::string, MultiArray>;
    template <class T>
    FeatureValue(std::in_place_type_t<T> type, T value) : value_(type, std::move(value)) {}
    Value value_;
};

}  // namespace platform::ml
