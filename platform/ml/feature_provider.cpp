#include "platform/ml/feature_provider.h"

namespace platform::ml {

const FeatureValue* FeatureProvider::findFeatureValue(std::string_view name,
                                                      std::optional<FeatureValue>& scratch) const {
    if (const FeatureValue* held = heldFeatureValue(name)) return held;
    scratch = featureValue(name);
    return scratch ? &*scratch : nullptr;
}

std::set<std::string> DictionaryFeatureProvider::featureNames() const {
    std::set<std::string> names;
    for (const auto& [name, value] : features_) names.insert(name);
    return names;
}

std::optional<FeatureValue> DictionaryFeatureProvider::featureValue(std::string_view name) const {
    if (const FeatureValue* value = heldFeatureValue(name)) return *value;
    return std::nullopt;
}

const FeatureValue* DictionaryFeatureProvider::heldFeatureValue(std::string_view name) const {
    auto it = features_.find(name);
    return it == features_.end() ? nullptr : &it->second;
}

}  // namespace platform::ml
