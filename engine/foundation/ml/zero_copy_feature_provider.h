#pragma once

#include <memory>
#include <string_view>

#include "platform/ml/feature_provider.h"

namespace coravox {

// A provider over a map of feature values that lets one model's output feed
// the next model without copying: the values, and their arrays, are held.
class ZeroCopyFeatureProvider : public platform::ml::DictionaryFeatureProvider {
public:
    explicit ZeroCopyFeatureProvider(platform::ml::FeatureMap features)
        : DictionaryFeatureProvider(std::move(features)) {}

    // A provider whose only feature is `provider`'s output `outputName`, under
    // `inputName`; none when the provider has no such output.
    static std::shared_ptr<ZeroCopyFeatureProvider> chain(const platform::ml::FeatureProvider& provider,
                                                          std::string_view outputName, std::string_view inputName);
};

}  // namespace coravox
