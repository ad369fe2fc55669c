/*
 * Builds and reads a value that holds one of four kinds; asking for a kind it does not hold gives
 * a zero or empty answer, not an error.
 */
#include "platform/ml/feature_value.h"

namespace platform::ml {

std::string_view featureTypeName(FeatureType type) {
    switch (type) {
    case FeatureType::int64: return "int64";
    case FeatureType::float64: return "double";
    case FeatureType::string: return "string";
    case FeatureType::multiArray: return "multi-array";
    case FeatureType::state: return "state";
    }
    return "unknown";
}

// The kind is named explicitly, so the variant picks its alternative without any conversion.
FeatureValue FeatureValue::fromInt64(std::int64_t value) { return {std::in_place_type<std::int64_t>, value}; }
FeatureValue FeatureValue::fromDouble(double value) { return {std::in_place_type<double>, value}; }
FeatureValue FeatureValue::fromString(std::string value) {
    return {std::in_place_type<std::string>, std::move(value)};
}

// The cases follow the order of the alternatives in Value, so a change there must be made here
// too. FeatureType::state is not returned from here.
FeatureType FeatureValue::type() const {
    switch (value_.index()) {
    case 0: return FeatureType::int64;
    case 1: return FeatureType::float64;
    case 2: return FeatureType::string;
    default: return FeatureType::multiArray;
    }
}

// Nothing is converted between kinds: a value holding the double 3.5 gives 0 here, not 3. To tell
// a real 0 from a mismatch, ask type() first.
std::int64_t FeatureValue::int64Value() const {
    const auto* v = std::get_if<std::int64_t>(&value_);
    return v ? *v : 0;
}

double FeatureValue::doubleValue() const {
    const auto* v = std::get_if<double>(&value_);
    return v ? *v : 0.0;
}

std::string FeatureValue::stringValue() const {
    const auto* v = std::get_if<std::string>(&value_);
    return v ? *v : std::string();
}

std::optional<MultiArray> FeatureValue::multiArrayValue() const {
    const MultiArray* v = multiArrayPointer();
    if (!v) return std::nullopt;
    return *v;
}

}  // namespace platform::ml
