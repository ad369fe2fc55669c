#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/foundation/system/environment.h"

namespace coravox {

// The tuning values of vocabulary boosting in one place. Five of them may be overridden through
// the environment without rebuilding; those are read anew at every call.
struct ContextBiasingConstants {
    static constexpr std::int64_t wildcardTokenId = -1;
    static constexpr std::int64_t defaultBlankId = 1024;
    static constexpr float defaultMinSpotterScore = -15.0f;
    static constexpr float defaultMinVocabCtcScore = -12.0f;
    static constexpr float ctcTemperature = 1.0f;
    static constexpr float blankBias = 0.0f;
    static constexpr float minSimilarityFloor = 0.5f;
    static constexpr float defaultMinSimilarity = 0.52f;
    static constexpr float defaultMinCombinedConfidence = 0.54f;
    static constexpr float lengthRatioThreshold = 0.75f;
    static constexpr float shortWordSimilarity = 0.8f;
    static constexpr float stopwordSpanSimilarity = 0.85f;
    static constexpr float defaultCbw = 3.0f;
    static constexpr float defaultAlpha = 0.5f;
    static constexpr double defaultMarginSeconds = 0.1;
    static constexpr std::int64_t largeVocabThreshold = 10;
    static constexpr std::int64_t extraLargeVocabThreshold = 100;
    static constexpr std::int64_t baselineTokenCountForThreshold = 3;
    static constexpr float thresholdRelaxationPerToken = 1.0f;
    static constexpr std::int64_t defaultReferenceTokenCount = 3;
    static constexpr bool defaultUseAdaptiveThresholds = true;
    static constexpr std::int64_t shortWordMaxLength = 4;
    // Off: the engine's rescorer scans the vocabulary instead of building a tree.
    static constexpr bool useBkTree = false;
    static constexpr std::int64_t bkTreeMaxDistance = 3;

    // The environment variables behind the overridable values.
    static constexpr std::string_view cbwTaperPivotVariable = "VANTREL_CBW_TAPER_PIVOT";
    static constexpr std::string_view cbwTaperExponentVariable = "VANTREL_CBW_TAPER_EXP";
    static constexpr std::string_view spotterRescueMinSimilarityVariable = "VANTREL_SPOTTER_MIN_SIM";
    static constexpr std::string_view spotterRescueMultiWordMinSimilarityVariable = "VANTREL_SPOTTER_MIN_SIM_MULTI";
    static constexpr std::string_view spotterRescueEnabledVariable = "VANTREL_SPOTTER_RESCUE";

    // Defaults of the rescorer's configuration, each overridable by its variable: 1, 2.0, 0.0,
    // 0.0 and true when the variable is unset or its value is not accepted.
    static std::int64_t defaultShortTermCbwTaperPivot(const Environment& environment = processEnvironment());
    static float defaultShortTermCbwTaperExponent(const Environment& environment = processEnvironment());
    static float defaultSpotterRescueMinSimilarity(const Environment& environment = processEnvironment());
    static float defaultSpotterRescueMultiWordMinSimilarity(const Environment& environment = processEnvironment());
    static bool defaultSpotterRescueEnabled(const Environment& environment = processEnvironment());

    struct VocabSizeConfig {
        float minSimilarity = 0.0f;
        float cbw = 0.0f;  // context-biasing weight
        friend bool operator==(const VocabSizeConfig&, const VocabSizeConfig&) = default;
    };

    // Larger vocabularies ask for closer matches: 0.50 up to 10 terms, 0.55 up to 100, 0.60
    // beyond; the weight is 4.5 throughout.
    static VocabSizeConfig rescorerConfig(std::int64_t vocabSize);
};

// Overrides as the environment spells them. Each is absent when the variable is unset or its
// value is not accepted; values are taken as they stand, never trimmed.

// An optional "+" or "-" and one or more ASCII digits, nothing else, within 64 bits.
std::optional<std::int64_t> environmentInteger(std::string_view name, const Environment& environment = processEnvironment());
// The whole value one number as strtof reads it in the C locale; no leading white space.
std::optional<float> environmentFloat(std::string_view name, const Environment& environment = processEnvironment());
// Lower-cased first: "1", "true", "yes", "on" are true; "0", "false", "no", "off" are false.
std::optional<bool> environmentSwitch(std::string_view name, const Environment& environment = processEnvironment());

}  // namespace coravox
