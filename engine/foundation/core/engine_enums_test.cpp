/*
 * Checks the raw-value tables from two sides. A template helper takes an enumeration through
 * allCases, rawValue and fromRaw and compares the number of cases with a count written by hand,
 * while a second test pins chosen texts and numbers that a round trip alone would not notice
 * changing. A last test covers the compute units for the three Canary precisions.
 */
#include "engine/foundation/core/engine_enums.h"

#include <set>

#include <gtest/gtest.h>

#include "engine/foundation/core/repo.h"

namespace coravox {
namespace {

// The count is a separate statement of the expected size. A case added to an enumeration and its
// table fails here until the number in the call is raised as well.
template <class E>
void expectRoundTrips(std::size_t count) {
    const auto cases = allCases<E>();
    EXPECT_EQ(cases.size(), count);
    // A set drops duplicates, so two cases with the same raw value leave it smaller than the list
    // of cases.
    std::set<RawValueType<E>> raws;
    for (E value : cases) {
        EXPECT_EQ(fromRaw<E>(rawValue(value)), value);
        raws.insert(rawValue(value));
    }
    EXPECT_EQ(raws.size(), cases.size()) << "raw values are distinct";
}

TEST(EngineEnumsTest, EveryCaseRoundTripsThroughItsRawValue) {
    expectRoundTrips<CanaryPrecision>(3);
    expectRoundTrips<CohereAsrConfig::Language>(14);
    expectRoundTrips<ParaformerPrecision>(2);
    expectRoundTrips<CtcModelVariant>(2);
    expectRoundTrips<NemotronChunkSize>(3);
    expectRoundTrips<StreamingModelVariantEngineFamily>(3);
    expectRoundTrips<StreamingModelVariant>(11);
    expectRoundTrips<UnifiedEncoderPrecision>(2);
    expectRoundTrips<SenseVoiceEncoderPrecision>(3);
    expectRoundTrips<ParakeetEncoderPrecision>(3);
    expectRoundTrips<LocalVqeVariant>(2);
    expectRoundTrips<LocalVqeChunk>(2);
    expectRoundTrips<ModelNames::Sortformer::ModelPrecision>(2);
    expectRoundTrips<ModelNames::LSEEND::StepSize>(5);
    // Repo is not declared in engine_enums.h, hence the include of repo.h.
    expectRoundTrips<Repo>(49);
    expectRoundTrips<VocabularyRescorerCandidateOrigin>(4);
    expectRoundTrips<VocabularyRescorerLegacyApplicationOutcome>(4);
    expectRoundTrips<CustomVocabularyTermCodingKeys>(6);
    expectRoundTrips<MultilingualG2PLanguage>(9);
    expectRoundTrips<GrammarTextNormalizerLanguage>(7);
    expectRoundTrips<TtsComputeUnitPreset>(5);
    expectRoundTrips<KokoroAneVariant>(5);
    expectRoundTrips<KokoroAneStage>(7);
    expectRoundTrips<KokoroAneVersion>(2);
    expectRoundTrips<KokoroAneV3AssetsManifestCodingKeys>(4);
    expectRoundTrips<KokoroAneV3AssetsManifestBaseCodingKeys>(4);
    expectRoundTrips<KokoroAneV3NativeSourceParametersCodingKeys>(4);
    expectRoundTrips<RuradirVariant>(2);
    expectRoundTrips<VozudodVariant>(2);
    expectRoundTrips<PocketTtsLanguage>(10);
    expectRoundTrips<PocketTtsModelPlacement>(3);
    expectRoundTrips<ChatterboxNanoOutputCapacity>(2);
    expectRoundTrips<Supertonic3Quantization>(3);
    expectRoundTrips<Supertonic3Voice>(10);
    expectRoundTrips<Supertonic3ConfigAEConfigCodingKeys>(2);
    expectRoundTrips<Supertonic3ConfigTTLConfigCodingKeys>(2);
    expectRoundTrips<Supertonic3VoiceStyleDataCodingKeys>(2);
}

TEST(EngineEnumsTest, RawValuesMatchExactly) {
    EXPECT_EQ(fromRaw<LocalVqeVariant>("v1.3"), LocalVqeVariant::v13);
    // The enumerator's own name is not accepted in place of its raw value.
    EXPECT_FALSE(fromRaw<LocalVqeVariant>("v13"));
    EXPECT_EQ(fromRaw<StreamingModelVariant>("parakeet-unified-offline-15s"),
              StreamingModelVariant::parakeetUnifiedOffline15s);
    EXPECT_EQ(fromRaw<ModelNames::LSEEND::StepSize>(3), ModelNames::LSEEND::StepSize::step300ms);
    // The raw value counts units of 100 ms, so 3 is step300ms and 300 is no case at all.
    EXPECT_FALSE(fromRaw<ModelNames::LSEEND::StepSize>(300));
    EXPECT_EQ(rawValue(NemotronChunkSize::ms560), 560);
    EXPECT_EQ(rawValue(Supertonic3Voice::m2), "M2");
    // Lower case must fail, which shows that the lookup does not fold case.
    EXPECT_FALSE(fromRaw<Supertonic3Voice>("m2"));
    EXPECT_EQ(rawValue(TtsComputeUnitPreset::default_), "default");
    EXPECT_EQ(rawValue(PocketTtsModelPlacement::aneState), "ane-state");
    EXPECT_EQ(rawValue(KokoroAneV3AssetsManifestBaseCodingKeys::repoId), "repo_id");
    EXPECT_EQ(rawValue(CanaryPrecision::fp16), "fp16");
    // Pins the order of the cases as well as their number.
    EXPECT_EQ(allCases<KokoroAneStage>().back(), KokoroAneStage::tail);
}

// All three precisions are listed, so a change to either branch of computeUnits() shows up.
TEST(EngineEnumsTest, CanaryComputeUnits) {
    EXPECT_EQ(computeUnits(CanaryPrecision::int8), platform::ml::ComputeUnits::cpuOnly);
    EXPECT_EQ(computeUnits(CanaryPrecision::int4), platform::ml::ComputeUnits::cpuAndNeuralEngine);
    EXPECT_EQ(computeUnits(CanaryPrecision::fp16), platform::ml::ComputeUnits::cpuAndNeuralEngine);
}

}  // namespace
}  // namespace coravox
