/*
 * Pins down the facts of each streaming variant and what the factory makes of them. The first test
 * compares a full table with the enumeration, the second checks that a chunk setting or layout
 * appears only for the family it belongs to, and the third casts the created managers to their
 * concrete classes and reads their settings back. No model is loaded, so the tests need neither
 * files nor a hub.
 */
#include "engine/asr/manager/streaming_model_variant.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/asr/unified/streaming_unified_asr_manager.h"
#include "engine/asr/unified/unified_asr_manager.h"
#include "engine/streaming/nemotron/streaming_nemotron_asr_manager.h"

namespace coravox {
namespace {

using platform::ml::ComputeUnits;
using platform::ml::ModelConfiguration;
using V = StreamingModelVariant;

TEST(StreamingModelVariant, RawValuesNamesAndRepositories) {
    struct Row {
        V variant;
        std::string_view raw;
        std::string_view display;
        EngineFamily family;
        Repo repo;
    };
    // Must be in the enumeration's order, since the loop below pairs rows[i] with cases[i]. The
    // lookup in the implementation relies on that order as well, so a variant that was moved shows
    // up here.
    const Row rows[] = {
        {V::parakeetEou160ms, "parakeet-eou-160ms", "Parakeet EOU 120M (160ms)", EngineFamily::parakeetEou, Repo::parakeetEou160},
        {V::parakeetEou320ms, "parakeet-eou-320ms", "Parakeet EOU 120M (320ms)", EngineFamily::parakeetEou, Repo::parakeetEou320},
        {V::parakeetEou1280ms, "parakeet-eou-1280ms", "Parakeet EOU 120M (1280ms)", EngineFamily::parakeetEou, Repo::parakeetEou1280},
        {V::nemotron2240ms, "nemotron-2240ms", "Nemotron 0.6B (2240ms)", EngineFamily::nemotron, Repo::nemotronStreaming2240},
        {V::nemotron1120ms, "nemotron-1120ms", "Nemotron 0.6B (1120ms)", EngineFamily::nemotron, Repo::nemotronStreaming1120},
        {V::nemotron560ms, "nemotron-560ms", "Nemotron 0.6B (560ms)", EngineFamily::nemotron, Repo::nemotronStreaming560},
        {V::parakeetUnified2080ms, "parakeet-unified-2080ms", "Parakeet Unified 0.6B (2080ms)", EngineFamily::parakeetUnified, Repo::parakeetUnified},
        {V::parakeetUnified1120ms, "parakeet-unified-1120ms", "Parakeet Unified 0.6B (1120ms)", EngineFamily::parakeetUnified, Repo::parakeetUnified},
        {V::parakeetUnified320ms, "parakeet-unified-320ms", "Parakeet Unified 0.6B (320ms)", EngineFamily::parakeetUnified, Repo::parakeetUnified},
        {V::parakeetUnified640ms, "parakeet-unified-640ms", "Parakeet Unified 0.6B (640ms)", EngineFamily::parakeetUnified, Repo::parakeetUnified},
        {V::parakeetUnifiedOffline15s, "parakeet-unified-offline-15s", "Parakeet Unified 0.6B (offline 15s batch)", EngineFamily::parakeetUnified, Repo::parakeetUnified},
    };
    const auto cases = allCases<V>();
    // An ASSERT and not an EXPECT: with more cases than rows the loop would read past the end of
    // the table.
    ASSERT_EQ(cases.size(), 11u);
    EXPECT_EQ(cases.front(), V::parakeetEou160ms);
    EXPECT_EQ(cases.back(), V::parakeetUnifiedOffline15s);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(std::string(row.raw));
        EXPECT_EQ(cases[i], row.variant);
        EXPECT_EQ(rawValue(row.variant), row.raw);
        // Together with the line above this checks both directions, from variant to text and back.
        EXPECT_EQ(fromRaw<V>(row.raw), row.variant);
        EXPECT_EQ(displayName(row.variant), row.display);
        EXPECT_EQ(engineFamily(row.variant), row.family);
        EXPECT_EQ(repo(row.variant), row.repo);
    }
    // A family's raw value is no variant's; matching is exact.
    EXPECT_EQ(fromRaw<V>("parakeet-eou"), std::nullopt);
    // Differs from a real raw value only in its capital N.
    EXPECT_EQ(fromRaw<V>("Nemotron-560ms"), std::nullopt);
    // The same kind of short name that is refused as a variant is valid for the family
    // enumeration.
    EXPECT_EQ(fromRaw<EngineFamily>("parakeet-unified"), EngineFamily::parakeetUnified);
}

TEST(StreamingModelVariant, EachFamilyHasOnlyItsOwnChunkSetting) {
    EXPECT_EQ(eouChunkSize(V::parakeetEou160ms), StreamingChunkSize::ms160);
    EXPECT_EQ(eouChunkSize(V::parakeetEou320ms), StreamingChunkSize::ms320);
    EXPECT_EQ(eouChunkSize(V::parakeetEou1280ms), StreamingChunkSize::ms1280);
    EXPECT_EQ(nemotronChunkSize(V::nemotron2240ms), NemotronChunkSize::ms2240);
    EXPECT_EQ(nemotronChunkSize(V::nemotron1120ms), NemotronChunkSize::ms1120);
    EXPECT_EQ(nemotronChunkSize(V::nemotron560ms), NemotronChunkSize::ms560);
    for (V variant : allCases<V>()) {
        SCOPED_TRACE(std::string(rawValue(variant)));
        const EngineFamily family = engineFamily(variant);
        // Comparing the two booleans checks both sides at once: the family's own variants must
        // have the setting and the others must not. Going through allCases brings a newly added
        // variant under the rule by itself.
        EXPECT_EQ(eouChunkSize(variant).has_value(), family == EngineFamily::parakeetEou);
        EXPECT_EQ(nemotronChunkSize(variant).has_value(), family == EngineFamily::nemotron);
        // The offline variant is the one member of its family without a public layout.
        EXPECT_EQ(unifiedConfig(variant).has_value(),
                  family == EngineFamily::parakeetUnified && variant != V::parakeetUnifiedOffline15s);
    }

    struct Layout {
        V variant;
        std::int64_t chunk;
        std::int64_t right;
    };
    // A frame is 1280 samples at 16000 Hz, that is 80 ms, which is the factor used in the last
    // check. So 7 and 7 give 14 * 80 = 1120 ms, and 7 and 1 give 640 ms. The two share a chunk
    // length and differ only in look-ahead.
    for (const Layout& row : {Layout{V::parakeetUnified2080ms, 13, 13}, Layout{V::parakeetUnified1120ms, 7, 7},
                              Layout{V::parakeetUnified320ms, 2, 2}, Layout{V::parakeetUnified640ms, 7, 1}}) {
        const UnifiedConfig config = *unifiedConfig(row.variant);
        EXPECT_EQ(config.leftFrames, 70);
        EXPECT_EQ(config.chunkFrames, row.chunk);
        EXPECT_EQ(config.rightFrames, row.right);
        EXPECT_EQ(config.sampleRate, 16000);
        EXPECT_EQ(config.frameSamples, 1280);
        EXPECT_EQ(config.melFeatures, 128);
        EXPECT_EQ(config.decoderLayers, 2);
        EXPECT_EQ(config.decoderHidden, 640);
        EXPECT_EQ(config.blankIdx, 1024);
        EXPECT_EQ(config.maxSymbolsPerFrame, 10);
        // The name's number is the chunk and look-ahead in ms.
        EXPECT_NE(displayName(row.variant).find(std::to_string((row.chunk + row.right) * 80) + "ms"), std::string::npos);
    }
}

TEST(StreamingModelVariant, TheFactoryMakesUnloadedManagersWithAPlainConfiguration) {
    const ModelConfiguration plain{};
    // Passed to one manager further down, to show that a configuration the caller gives arrives
    // unchanged.
    const ModelConfiguration given{ComputeUnits::cpuOnly, true};

    // The cast gives null if the factory chose another class, so the ASSERT after it checks the
    // type and also guards the reads that follow. The other managers are checked in the same way.
    const auto eou = std::dynamic_pointer_cast<StreamingEouAsrManager>(createManager(V::parakeetEou320ms, std::nullopt));
    ASSERT_NE(eou, nullptr);
    EXPECT_EQ(eou->configuration(), plain);
    EXPECT_EQ(eou->chunkSize(), StreamingChunkSize::ms320);
    // The debounce is the same 1280 ms for every chunk size; it only happens to equal the number
    // in another variant's name.
    EXPECT_EQ(eou->eouDebounceMs(), 1280);
    EXPECT_FALSE(eou->debugFeatures());
    // The transcript can be asked for before anything is loaded and is then empty.
    EXPECT_EQ(eou->getPartialTranscript(), "");

    const auto nemotron =
        std::dynamic_pointer_cast<StreamingNemotronAsrManager>(createManager(V::nemotron1120ms, std::nullopt));
    ASSERT_NE(nemotron, nullptr);
    // Not the CPU-and-Neural-Engine fallback the manager makes for itself.
    EXPECT_EQ(nemotron->configuration(), plain);
    // This manager is given the chunk size as a request, so it can be read back before loading.
    EXPECT_EQ(nemotron->requestedChunkSize(), NemotronChunkSize::ms1120);
    const auto nemotronGiven =
        std::dynamic_pointer_cast<StreamingNemotronAsrManager>(createManager(V::nemotron560ms, given));
    ASSERT_NE(nemotronGiven, nullptr);
    EXPECT_EQ(nemotronGiven->configuration(), given);

    // The 640 ms variant is the one whose chunk and look-ahead differ, 7 and 1, so swapping the
    // two on the way to the manager would be noticed here.
    const auto streaming =
        std::dynamic_pointer_cast<StreamingUnifiedAsrManager>(createManager(V::parakeetUnified640ms, std::nullopt));
    ASSERT_NE(streaming, nullptr);
    EXPECT_EQ(streaming->configuration(), plain);
    EXPECT_EQ(streaming->config().chunkFrames, 7);
    EXPECT_EQ(streaming->config().rightFrames, 1);
    EXPECT_EQ(streaming->encoderPrecision(), UnifiedEncoderPrecision::int8);

    // The offline variant has no layout of its own, yet its manager gets 70 / 13 / 13.
    const auto offline =
        std::dynamic_pointer_cast<UnifiedAsrManager>(createManager(V::parakeetUnifiedOffline15s, std::nullopt));
    ASSERT_NE(offline, nullptr);
    EXPECT_EQ(offline->configuration(), plain);
    // With this the frame counts are read back from the manager itself, as unifiedConfig() returns
    // nothing for this variant.
    EXPECT_EQ(offline->config().leftFrames, 70);
    EXPECT_EQ(offline->config().chunkFrames, 13);
    EXPECT_EQ(offline->config().rightFrames, 13);
    EXPECT_EQ(offline->config().blankIdx, 1024);
    EXPECT_EQ(offline->encoderPrecision(), UnifiedEncoderPrecision::int8);
}

}  // namespace
}  // namespace coravox
