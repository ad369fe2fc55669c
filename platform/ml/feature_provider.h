#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/ml/feature_value.h"

namespace platform::ml {

// A set of named feature values: the input of a prediction, or its output.
class FeatureProvider {
public:
    virtual ~FeatureProvider() = default;
    virtual std::set<std::string> featureNames() const = 0;
    // The value under `name`, none when the provider has no such feature.
    virtual std::optional<FeatureValue> featureValue(std::string_view name) const = 0;

    // The value under `name` as the provider keeps it, without a copy; it lives as long as the
    // provider holds it. Null when there is no such feature, or when the provider makes its
    // values on request and only featureValue() gives them.
    virtual const FeatureValue* heldFeatureValue(std::string_view) const { return nullptr; }

    // The value under `name`: the held one when there is one, else the one featureValue() gives,
    // kept in `scratch`. Null when there is no such feature.
    const FeatureValue* findFeatureValue(std::string_view name, std::optional<FeatureValue>& scratch) const;
    // The multi-array under `name` (the provider's own array, not a copy of its elements); none
    // when there is no such feature or it holds another kind of value.
    std::optional<MultiArray> multiArrayValue(std::string_view name) const;
};

using FeatureMap = std::map<std::string, FeatureValue, std::less<>>;

// A provider over a fixed map of values; the values are held, not copied, so a
// multi-array in it is the caller's array.
class DictionaryFeatureProvider : public FeatureProvider {
public:
    explicit DictionaryFeatureProvider(FeatureMap features) : features_(std::move(features)) {}

    std::set<std::string> featureNames() const override;
    std::optional<FeatureValue> featureValue(std::string_view name) const override;
    const FeatureValue* heldFeatureValue(std::string_view name) const override;

    const FeatureMap& dictionary() const { return features_; }

private:
    FeatureMap features_;
};

}  // namespace platform::ml
