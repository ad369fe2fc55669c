/*
 * Turns PocketTTS settings into concrete values: a language into its folder and layer count,
 * optional compute-unit overrides into the units to load with, and a failure kind with its message
 * into an error carrying a finished description. Overrides stay optional until resolved or
 * resolvedMimiEncoder fills the gaps, so an unset field remains distinguishable from one set to
 * the default.
 */
#include "engine/tts-pocket/pocket_tts_config.h"

#include <utility>

namespace coravox {

std::string repoSubdirectory(PocketTtsLanguage language) {
    return "v2.1/" + std::string(rawValue(language));
}

std::int64_t transformerLayers(PocketTtsLanguage language) {
    switch (language) {
    case PocketTtsLanguage::french24L:
    case PocketTtsLanguage::german24L:
    case PocketTtsLanguage::italian24L:
    case PocketTtsLanguage::portuguese24L:
    case PocketTtsLanguage::spanish24L: return 24;
    case PocketTtsLanguage::english:
    case PocketTtsLanguage::german:
    case PocketTtsLanguage::italian:
    case PocketTtsLanguage::portuguese:
    case PocketTtsLanguage::spanish: return 6;
    }
    // Reached only by a value that matches no case above; it gets the smaller layer count.
    return 6;
}

std::string computeUnitsLabel(platform::ml::ComputeUnits units) {
    // A value without a known name still gets a label showing its raw number, such as "unknown(9)"
    // for a raw 9.
    if (const auto name = platform::ml::knownComputeUnitsName(units)) return std::string(*name);
    return "unknown(" + std::to_string(platform::ml::rawValue(units)) + ")";
}

PocketTtsComputeUnits PocketTtsComputeUnits::defaultUnits() { return PocketTtsComputeUnits{}; }

PocketTtsComputeUnits PocketTtsComputeUnits::uniform(Units units) {
    return PocketTtsComputeUnits{units, units, units, units, units};
}

PocketTtsComputeUnits PocketTtsComputeUnits::avoidNeuralEngine() {
    // The values are positional, in field order: conditioner, flowLM, flowDecoder, mimiDecoder,
    // mimiEncoder. All share one type, so reordering the fields would compile and silently move
    // cpuOnly to another model.
    return PocketTtsComputeUnits{Units::cpuAndGPU, Units::cpuAndGPU, Units::cpuAndGPU, Units::cpuOnly,
                                 Units::cpuAndGPU};
}

PocketTtsComputeUnits::Resolved PocketTtsComputeUnits::resolved(PocketTtsModelPlacement placement) const {
    // Only flowLM depends on the placement, and an explicit override still wins: flowLM set to
    // cpuOnly stays cpuOnly under `ane`.
    const Units flowDefault = placement == PocketTtsModelPlacement::ane ? Units::cpuAndNeuralEngine : Units::all;
    return Resolved{
        conditioner.value_or(Units::all),
        flowLM.value_or(flowDefault),
        flowDecoder.value_or(Units::all),
        mimiDecoder.value_or(Units::cpuOnly),
    };
}

PocketTtsComputeUnits::Units PocketTtsComputeUnits::resolvedMimiEncoder() const {
    return mimiEncoder.value_or(Units::cpuAndGPU);
}

std::size_t hashValue(const PocketTtsComputeUnits& units) {
    // An absent field hashes apart from every raw value (0 to 3 and beyond).
    std::size_t seed = 0;
    // These are the same five fields that operator== compares, so equal values hash alike. A field
    // added to the struct belongs here too, or values differing only in it will collide.
    for (const auto& field : {units.conditioner, units.flowLM, units.flowDecoder, units.mimiDecoder, units.mimiEncoder}) {
        // The + 1 keeps a raw value of 0 apart from an absent field where std::hash returns the
        // integer itself.
        const std::size_t h = field ? std::hash<std::int64_t>{}(platform::ml::rawValue(*field)) + 1 : 0;
        // Mixing in the shifted seed makes the order count, so the same unit set on a different
        // field generally gives a different hash.
        seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    }
    return seed;
}

namespace {

// TTSError owns the description texts; build one to read them.
TTSError sharedDescription(TTSError::Kind kind, const std::string& message) {
    switch (kind) {
    case TTSError::Kind::downloadFailed: return TTSError::downloadFailed(message);
    case TTSError::Kind::corruptedModel: return TTSError::corruptedModel(message);
    case TTSError::Kind::modelNotFound: return TTSError::modelNotFound(message);
    case TTSError::Kind::processingFailed: return TTSError::processingFailed(message);
    }
    return TTSError::processingFailed(message);
}

}  // namespace

// Members initialize in declaration order, and description_ reads kind_ and message_, so it must
// stay declared after both. It uses the member because the parameter has already been moved from.
PocketTTSError::PocketTTSError(Kind kind, std::string message)
    : kind_(kind),
      message_(std::move(message)),
      description_(sharedDescription(kind_, message_).errorDescription()) {}

// The constructor is private, so new errors are made through these four functions, each fixing one
// kind.
PocketTTSError PocketTTSError::downloadFailed(std::string message) {
    return PocketTTSError(Kind::downloadFailed, std::move(message));
}
PocketTTSError PocketTTSError::corruptedModel(std::string name) {
    return PocketTTSError(Kind::corruptedModel, std::move(name));
}
PocketTTSError PocketTTSError::modelNotFound(std::string name) {
    return PocketTTSError(Kind::modelNotFound, std::move(name));
}
PocketTTSError PocketTTSError::processingFailed(std::string message) {
    return PocketTTSError(Kind::processingFailed, std::move(message));
}

}  // namespace coravox
