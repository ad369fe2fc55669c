/*
 * Turns one named output of a provider into a new provider that holds just that value under the
 * next model's input name. A missing output yields null, which callers must test before use.
 */
#include "engine/foundation/ml/zero_copy_feature_provider.h"

namespace coravox {

std::shared_ptr<ZeroCopyFeatureProvider> ZeroCopyFeatureProvider::chain(const platform::ml::FeatureProvider& provider,
                                                                         std::string_view outputName,
                                                                         std::string_view inputName) {
    auto value = provider.featureValue(outputName);
    if (!value) return nullptr;
    platform::ml::FeatureMap features;
    features.emplace(std::string(inputName), std::move(*value));
    return std::make_shared<ZeroCopyFeatureProvider>(std::move(features));
}

}  // namespace coravox
