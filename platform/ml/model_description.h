#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ml/feature_value.h"
#include "platform/ml/multi_array.h"

namespace platform::ml {

// Sizes a flexible dimension may take; no upper bound means unbounded.
struct DimensionRange {
    std::int64_t lowerBound = 0;
    std::optional<std::int64_t> upperBound;

    bool contains(std::int64_t size) const { return size >= lowerBound && (!upperBound || size <= *upperBound); }
    friend bool operator==(const DimensionRange&, const DimensionRange&) = default;
};

enum class ShapeConstraintType {
    unspecified,  // only the declared shape (any shape when none is declared)
    enumerated,   // one of `enumeratedShapes`
    range,        // the declared rank, each dimension within its range
};

struct MultiArrayShapeConstraint {
    ShapeConstraintType type = ShapeConstraintType::unspecified;
    std::vector<MultiArray::Shape> enumeratedShapes;
    std::vector<DimensionRange> sizeRangeForDimension;

    friend bool operator==(const MultiArrayShapeConstraint&, const MultiArrayShapeConstraint&) = default;
};

// What a multi-array feature (or a state buffer) looks like. `shape` is the
// declared shape; for a flexible feature it is the default one, and it may be
// empty or hold zeros when the model declares none.
struct MultiArrayConstraint {
    MultiArray::Shape shape;
    MultiArrayDataType dataType = MultiArrayDataType::float32;
    MultiArrayShapeConstraint shapeConstraint;

    // True when an array of this shape fits the constraint.
    bool allows(const MultiArray::Shape& candidate) const;
    // True when every declared dimension is fixed and greater than 0.
    bool hasFixedShape() const;

    friend bool operator==(const MultiArrayConstraint&, const MultiArrayConstraint&) = default;
};

struct FeatureDescription {
    std::string name;
    FeatureType type = FeatureType::multiArray;
    bool isOptional = false;
    // Set for multi-array features.
    std::optional<MultiArrayConstraint> multiArrayConstraint;
    // Set for state features: the shape and type of the state's buffer.
    std::optional<MultiArrayConstraint> stateConstraint;
};

using FeatureDescriptions = std::map<std::string, FeatureDescription, std::less<>>;

// The inputs, outputs and states a model declares.
struct ModelDescription {
    FeatureDescriptions inputDescriptionsByName;
    FeatureDescriptions outputDescriptionsByName;
    FeatureDescriptions stateDescriptionsByName;
    std::map<std::string, std::string> metadata;
};

// A multi-array feature of a fixed shape.
FeatureDescription multiArrayFeature(std::string name, MultiArray::Shape shape, MultiArrayDataType dataType);
// A multi-array feature whose dimensions each lie within a range.
FeatureDescription flexibleMultiArrayFeature(std::string name, std::vector<DimensionRange> ranges,
                                             MultiArrayDataType dataType);
// A state buffer of a fixed shape.
FeatureDescription stateFeature(std::string name, MultiArray::Shape shape, MultiArrayDataType dataType);
// A scalar feature (int64, double or string).
FeatureDescription scalarFeature(std::string name, FeatureType type);

// A name → description map from a list of descriptions.
FeatureDescriptions describe(std::vector<FeatureDescription> features);

}  // namespace platform::ml
