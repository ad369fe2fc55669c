/*
 * Holds the facts of the streaming model variants in one table and builds the matching manager
 * from them. The accessors look up a row by the variant's numeric value, so the table and the
 * enumeration must keep the same order. The factory reads the same rows, picks the manager class
 * by family and hands over the configuration with the chunk setting or the window layout.
 */
#include "engine/asr/manager/streaming_model_variant.h"

#include <cstddef>

#include "engine/asr/unified/streaming_unified_asr_manager.h"
#include "engine/asr/unified/unified_asr_manager.h"
#include "engine/streaming/nemotron/streaming_nemotron_asr_manager.h"

namespace coravox {

namespace {

struct VariantFacts {
    std::string_view displayName;
    EngineFamily family;
    Repo repo;
    // Set only in rows of the matching family; the public accessors pass the empty value straight
    // on.
    std::optional<StreamingChunkSize> eouChunkSize;
    std::optional<NemotronChunkSize> nemotronChunkSize;
    std::int64_t chunkFrames;  // unified only
    std::int64_t rightFrames;  // unified only
};

using Variant = StreamingModelVariant;
using Family = EngineFamily;

// In declaration order of the variants.
const std::array<VariantFacts, 11>& facts() {
    // Built once, on the first call. The size is fixed at 11: an extra row does not compile, but a
    // missing one leaves an empty entry at the end without an error.
    static const std::array<VariantFacts, 11> table{{
        {"Parakeet EOU 120M (160ms)", Family::parakeetEou, Repo::parakeetEou160, StreamingChunkSize::ms160, {}, 0, 0},
        {"Parakeet EOU 120M (320ms)", Family::parakeetEou, Repo::parakeetEou320, StreamingChunkSize::ms320, {}, 0, 0},
        {"Parakeet EOU 120M (1280ms)", Family::parakeetEou, Repo::parakeetEou1280, StreamingChunkSize::ms1280, {}, 0, 0},
        {"Nemotron 0.6B (2240ms)", Family::nemotron, Repo::nemotronStreaming2240, {}, NemotronChunkSize::ms2240, 0, 0},
        {"Nemotron 0.6B (1120ms)", Family::nemotron, Repo::nemotronStreaming1120, {}, NemotronChunkSize::ms1120, 0, 0},
        {"Nemotron 0.6B (560ms)", Family::nemotron, Repo::nemotronStreaming560, {}, NemotronChunkSize::ms560, 0, 0},
        {"Parakeet Unified 0.6B (2080ms)", Family::parakeetUnified, Repo::parakeetUnified, {}, {}, 13, 13},
        {"Parakeet Unified 0.6B (1120ms)", Family::parakeetUnified, Repo::parakeetUnified, {}, {}, 7, 7},
        {"Parakeet Unified 0.6B (320ms)", Family::parakeetUnified, Repo::parakeetUnified, {}, {}, 2, 2},
        {"Parakeet Unified 0.6B (640ms)", Family::parakeetUnified, Repo::parakeetUnified, {}, {}, 7, 1},
        {"Parakeet Unified 0.6B (offline 15s batch)", Family::parakeetUnified, Repo::parakeetUnified, {}, {}, 13, 13},
    }};
    return table;
}

// Requires a variant whose value is 0 to 10. A variant added in the middle of the enumeration
// needs its row at the same place, or the later ones read their neighbour's facts.
const VariantFacts& factsOf(Variant variant) { return facts()[static_cast<std::size_t>(variant)]; }

UnifiedConfig unifiedLayout(std::int64_t chunkFrames, std::int64_t rightFrames) {
    UnifiedConfig config{};
    config.leftFrames = 70;
    config.chunkFrames = chunkFrames;
    config.rightFrames = rightFrames;
    config.sampleRate = 16000;
    // At 16000 samples a second, 1280 samples make a frame of 80 ms. The 2080 ms variant is thus
    // 13 + 13 = 26 frames, and the 640 ms one 7 + 1 = 8.
    config.frameSamples = 1280;
    config.melFeatures = 128;
    config.decoderLayers = 2;
    config.decoderHidden = 640;
    config.blankIdx = 1024;
    config.maxSymbolsPerFrame = 10;
    return config;
}

}  // namespace

std::string_view displayName(StreamingModelVariant variant) { return factsOf(variant).displayName; }

Repo repo(StreamingModelVariant variant) { return factsOf(variant).repo; }

EngineFamily engineFamily(StreamingModelVariant variant) { return factsOf(variant).family; }

std::optional<StreamingChunkSize> eouChunkSize(StreamingModelVariant variant) { return factsOf(variant).eouChunkSize; }

std::optional<NemotronChunkSize> nemotronChunkSize(StreamingModelVariant variant) {
    return factsOf(variant).nemotronChunkSize;
}

std::optional<UnifiedConfig> unifiedConfig(StreamingModelVariant variant) {
    const VariantFacts& f = factsOf(variant);
    // The offline variant is of the same family and has frames in its row, so it has to be
    // excluded by name.
    if (f.family != Family::parakeetUnified || variant == Variant::parakeetUnifiedOffline15s) return std::nullopt;
    return unifiedLayout(f.chunkFrames, f.rightFrames);
}

std::shared_ptr<StreamingAsrManager> createManager(StreamingModelVariant variant,
                                                   std::optional<platform::ml::ModelConfiguration> configuration) {
    // A plain configuration, so the managers' own fallbacks never apply on this path.
    const platform::ml::ModelConfiguration given = configuration.value_or(platform::ml::ModelConfiguration{});
    const VariantFacts& f = factsOf(variant);
    switch (f.family) {
        case Family::parakeetEou:
            // The dereference relies on every parakeetEou row having a chunk size. The 1280 is the
            // debounce in ms, and false leaves debug features off.
            return std::make_shared<StreamingEouAsrManager>(given, *f.eouChunkSize, 1280, false);
        case Family::nemotron:
            return std::make_shared<StreamingNemotronAsrManager>(given, f.nemotronChunkSize);
        case Family::parakeetUnified:
            // Leaves the switch for the code below, because both unified managers need a layout
            // first.
            break;
    }
    // Made from the row directly: unifiedConfig() would give nothing for the offline variant.
    const UnifiedConfig layout = unifiedLayout(f.chunkFrames, f.rightFrames);
    if (variant == Variant::parakeetUnifiedOffline15s) {
        return std::make_shared<UnifiedAsrManager>(given, layout, UnifiedEncoderPrecision::int8);
    }
    return std::make_shared<StreamingUnifiedAsrManager>(given, layout, UnifiedEncoderPrecision::int8);
}

}  // namespace coravox
