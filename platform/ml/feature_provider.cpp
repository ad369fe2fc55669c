/*
 * Looks up feature values by name, preferring a pointer to a value the provider holds and falling
 * back to one made on request.
 */
#include "platform/ml/feature_provider.h"

namespace platform::ml {

// The result points either into the provider or into scratch, so scratch must outlive its use. A
// held value leaves scratch untouched; a miss empties it.
const FeatureValue* FeatureProvider::findFeatureValue(std::string_view name,
                                                      std::optional<FeatureValue>& scratch) const {
    if (const FeatureValue* held = heldFeatureValue(name)) return held;
    scratch = featureValue(name);
    return scratch ? &*scratch : nullptr;
}

std::optional<MultiArray> FeatureProvider::multiArrayValue(std::string_view name) const {
    std::optional<FeatureValue> scratch;
    const FeatureValue* value = findFeatureValue(name, scratch);
    if (value == nullptr) return std::nullopt;
    // Returns a handle by value, since scratch, which may own the value, ends with this call.
    if (const MultiArray* array = value->multiArrayPointer()) return *array;
    return std::nullopt;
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
