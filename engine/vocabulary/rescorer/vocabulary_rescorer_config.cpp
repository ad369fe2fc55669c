/*
 * Builds the tuning values of the rescorer and turns a base context-biasing weight into one suited
 * to the length of a term. The environment is read while a Config is built, after which the weight
 * depends on the stored fields and the arguments alone. Terms shorter than the pivot are weakened,
 * terms longer than the reference count are strengthened, and the taper is tested first.
 */
#include <algorithm>
#include <cmath>

#include "engine/vocabulary/rescorer/vocabulary_rescorer.h"
#include "engine/vocabulary/terms/context_biasing_constants.h"

namespace coravox {

VocabularyRescorer::Config::Config(bool useAdaptiveThresholds, std::int64_t referenceTokenCount,
                                   std::int64_t shortTermCbwTaperPivot, float shortTermCbwTaperExponent,
                                   float spotterRescueMinSimilarity, float spotterRescueMultiWordMinSimilarity,
                                   bool spotterRescueEnabled)
    : useAdaptiveThresholds_(useAdaptiveThresholds),
      referenceTokenCount_(referenceTokenCount),
      shortTermCbwTaperPivot_(shortTermCbwTaperPivot),
      shortTermCbwTaperExponent_(shortTermCbwTaperExponent),
      spotterRescueMinSimilarity_(spotterRescueMinSimilarity),
      spotterRescueMultiWordMinSimilarity_(spotterRescueMultiWordMinSimilarity),
      spotterRescueEnabled_(spotterRescueEnabled) {}

VocabularyRescorer::Config VocabularyRescorer::Config::fromEnvironment(const Environment& environment) {
    // The first two values are constants; the other five are looked up in the environment.
    return Config(ContextBiasingConstants::defaultUseAdaptiveThresholds,
                  ContextBiasingConstants::defaultReferenceTokenCount,
                  ContextBiasingConstants::defaultShortTermCbwTaperPivot(environment),
                  ContextBiasingConstants::defaultShortTermCbwTaperExponent(environment),
                  ContextBiasingConstants::defaultSpotterRescueMinSimilarity(environment),
                  ContextBiasingConstants::defaultSpotterRescueMultiWordMinSimilarity(environment),
                  ContextBiasingConstants::defaultSpotterRescueEnabled(environment));
}

const VocabularyRescorer::Config& VocabularyRescorer::Config::defaultConfig() {
    // Built once, so later changes of the environment do not reach it.
    static const Config config = fromEnvironment(processEnvironment());
    return config;
}

float VocabularyRescorer::Config::adaptiveCbw(float baseCbw, std::int64_t tokenCount) const {
    if (!useAdaptiveThresholds_) return baseCbw;
    // A pivot below 2 switches the taper off, which also keeps zero out of the division.
    if (shortTermCbwTaperPivot_ >= 2 && tokenCount < shortTermCbwTaperPivot_) {
        // Counts below 1 are treated as 1: with pivot 4 and exponent 2 they give (1/4)^2 = 0.0625.
        const float ratio = static_cast<float>(std::max<std::int64_t>(tokenCount, 1)) /
                            static_cast<float>(shortTermCbwTaperPivot_);
        return baseCbw * std::pow(ratio, shortTermCbwTaperExponent_);
    }
    if (tokenCount <= referenceTokenCount_) return baseCbw;
    // Each doubling over the reference adds 0.3: with reference 3, 6 tokens give 1.3 and 12 give
    // 1.6.
    const float growth =
        1.0f + 0.3f * std::log2(static_cast<float>(tokenCount) / static_cast<float>(referenceTokenCount_));
    return baseCbw * growth;
}

}  // namespace coravox
