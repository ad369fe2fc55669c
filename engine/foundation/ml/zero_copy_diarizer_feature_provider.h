#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/ml/feature_provider.h"
#include "platform/ml/multi_array.h"

namespace coravox {

// The diarizers' provider over existing feature values, held without copying.
class ZeroCopyDiarizerFeatureProvider : public platform::ml::DictionaryFeatureProvider {
public:
    explicit ZeroCopyDiarizerFeatureProvider(platform::ml::FeatureMap features)
        : DictionaryFeatureProvider(std::move(features)) {}

    // `additionalFeatures` with `provider`'s output `outputName` stored under
    // `inputName` (replacing an additional feature of that name); none when the
    // provider has no such output.
    static std::shared_ptr<ZeroCopyDiarizerFeatureProvider> chain(const platform::ml::FeatureProvider& provider,
                                                                  std::string_view outputName,
                                                                  std::string_view inputName,
                                                                  platform::ml::FeatureMap additionalFeatures);

    // One provider per pair, up to the shorter list: "waveform" and "mask".
    static std::vector<std::shared_ptr<ZeroCopyDiarizerFeatureProvider>> batchProvider(
        const std::vector<platform::ml::MultiArray>& waveforms, const std::vector<platform::ml::MultiArray>& masks);
};

}  // namespace coravox
