/*
 * Builds feature descriptions and decides whether a concrete array shape satisfies a declared
 * constraint. The builders fill in either the multi-array or the state constraint, or neither for
 * a scalar, and describe() then indexes the results by name. Shape checks read only the constraint
 * itself, so they change nothing.
 */
#include "platform/ml/model_description.h"

#include <algorithm>

namespace platform::ml {

namespace {

// Shapes are a few numbers: a loop in place beats a call to the library's comparison.
bool sameShape(const MultiArray::Shape& a, const MultiArray::Shape& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

}  // namespace

bool MultiArrayConstraint::allows(const MultiArray::Shape& candidate) const {
    switch (shapeConstraint.type) {
    case ShapeConstraintType::unspecified:
        // With {1, 3} declared, only {1, 3} passes; with no shape declared, even an empty
        // candidate does.
        return shape.empty() || sameShape(candidate, shape);
    case ShapeConstraintType::enumerated:
        return std::find(shapeConstraint.enumeratedShapes.begin(), shapeConstraint.enumeratedShapes.end(),
                         candidate) != shapeConstraint.enumeratedShapes.end();
    case ShapeConstraintType::range: {
        const auto& ranges = shapeConstraint.sizeRangeForDimension;
        // The ranks must match before the loop, which indexes the candidate by the position of
        // each range.
        if (candidate.size() != ranges.size()) return false;
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            if (!ranges[i].contains(candidate[i])) return false;
        }
        return true;
    }
    }
    return false;
}

bool MultiArrayConstraint::hasFixedShape() const {
    // all_of is true for an empty list, so emptiness is tested separately. {1, 0} is not fixed,
    // because a zero stands for an undeclared size.
    return !shape.empty() && std::all_of(shape.begin(), shape.end(), [](std::int64_t d) { return d > 0; });
}

FeatureDescription multiArrayFeature(std::string name, MultiArray::Shape shape, MultiArrayDataType dataType) {
    FeatureDescription description;
    description.name = std::move(name);
    description.type = FeatureType::multiArray;
    description.multiArrayConstraint = MultiArrayConstraint{std::move(shape), dataType, {}};
    return description;
}

FeatureDescription flexibleMultiArrayFeature(std::string name, std::vector<DimensionRange> ranges,
                                             MultiArrayDataType dataType) {
    MultiArray::Shape defaultShape;
    // Ranges 1 to 4 and 16 to unbounded give the default shape {1, 16}. This has to run before the
    // ranges are moved into the constraint below.
    for (const auto& range : ranges) defaultShape.push_back(range.lowerBound);
    FeatureDescription description = multiArrayFeature(std::move(name), std::move(defaultShape), dataType);
    description.multiArrayConstraint->shapeConstraint.type = ShapeConstraintType::range;
    description.multiArrayConstraint->shapeConstraint.sizeRangeForDimension = std::move(ranges);
    return description;
}

FeatureDescription stateFeature(std::string name, MultiArray::Shape shape, MultiArrayDataType dataType) {
    FeatureDescription description;
    description.name = std::move(name);
    description.type = FeatureType::state;
    // Only the state constraint is set; multiArrayConstraint stays empty, so readers must choose
    // by type.
    description.stateConstraint = MultiArrayConstraint{std::move(shape), dataType, {}};
    return description;
}

FeatureDescription scalarFeature(std::string name, FeatureType type) {
    FeatureDescription description;
    description.name = std::move(name);
    description.type = type;
    return description;
}

FeatureDescriptions describe(std::vector<FeatureDescription> features) {
    FeatureDescriptions map;
    for (auto& feature : features) {
        // The key is a copy, since the name inside the feature is moved along with it. When two
        // features share a name, the later one replaces the earlier.
        std::string key = feature.name;
        map.insert_or_assign(std::move(key), std::move(feature));
    }
    return map;
}

}  // namespace platform::ml
