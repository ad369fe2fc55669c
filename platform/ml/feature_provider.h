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
};

using FeatureMap = std::map<std::string, FeatureValue, std::less<>>;

// A provider over a fixed map of values; the values are held, not copied, so a
// multi-array in it is the caller's array.
class DictionaryFeatureProvider : public FeatureProvider {
public:
    explicit DictionaryFeatureProvider(FeatureMap features) : features_(std::move(features)) {}

    std::set<std::string> featureNames() const override;
    std::optional<FeatureValue> featureValue(std::string_view name) const override;

    const FeatureMap& dictionary() const { return features_; }

private:
    FeatureMap features_;
};

}  // namespace platform::ml
