/*
 * Builds the feature providers that link the diarizer models, either by renaming one model's
 * output as the next one's input or by pairing waveforms with masks. Both routes put existing
 * values in a FeatureMap and hand it to a new provider.
 */
#include "engine/foundation/ml/zero_copy_diarizer_feature_provider.h"

#include <algorithm>

namespace coravox {

std::shared_ptr<ZeroCopyDiarizerFeatureProvider> ZeroCopyDiarizerFeatureProvider::chain(
    const platform::ml::FeatureProvider& provider, std::string_view outputName, std::string_view inputName,
    platform::ml::FeatureMap additionalFeatures) {
    auto value = provider.featureValue(outputName);
    // A missing output gives a null pointer, not an exception, so callers must test the result.
    if (!value) return nullptr;
    // Plain insert would keep an additional feature already stored under this name; here the
    // model's output has to win.
    additionalFeatures.insert_or_assign(std::string(inputName), std::move(*value));
    return std::make_shared<ZeroCopyDiarizerFeatureProvider>(std::move(additionalFeatures));
}

std::vector<std::shared_ptr<ZeroCopyDiarizerFeatureProvider>> ZeroCopyDiarizerFeatureProvider::batchProvider(
    const std::vector<platform::ml::MultiArray>& waveforms, const std::vector<platform::ml::MultiArray>& masks) {
    std::vector<std::shared_ptr<ZeroCopyDiarizerFeatureProvider>> providers;
    // Surplus entries of the longer list are ignored: 3 waveforms and 2 masks give 2 providers,
    // and an empty list gives none.
    const std::size_t n = std::min(waveforms.size(), masks.size());
    for (std::size_t i = 0; i < n; ++i) {
        providers.push_back(std::make_shared<ZeroCopyDiarizerFeatureProvider>(
            platform::ml::FeatureMap{{"waveform", waveforms[i]}, {"mask", masks[i]}}));
    }
    return providers;
}

}  // namespace coravox
