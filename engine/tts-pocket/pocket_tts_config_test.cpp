/*
 * These tests fix the values that the Pocket TTS configuration promises to the rest of the engine:
 * raw strings of languages and placements, folder and layer rules, compute unit choices, labels,
 * error texts and constants. Tables of cases drive most of them, with expectations written out as
 * literals, so changing a value in the configuration means changing it here as well. The tests
 * share no state and can run in whatever order.
 */
#include "engine/tts-pocket/pocket_tts_config.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace coravox {
namespace {

using platform::ml::ComputeUnits;
using PocketPlacement = PocketTtsModelPlacement;
using PocketResolvedUnits = PocketTtsComputeUnits::Resolved;

// Lookup compares the whole string. "french" is refused although "french_24l" is known, and the
// enumerator's own spelling "french24L" is not a raw value.
TEST(PocketTtsLanguageTest, RawValuesAreExactAndCaseSensitive) {
    struct Case {
        std::string raw;
        std::optional<PocketTtsLanguage> language;
    };
    const std::vector<Case> cases{
        {"french_24l", PocketTtsLanguage::french24L}, {"english", PocketTtsLanguage::english},
        {"spanish_24l", PocketTtsLanguage::spanish24L}, {"English", std::nullopt},
        {"french", std::nullopt},                     {"french24L", std::nullopt},
        {"", std::nullopt},
    };
    // The raw text is streamed so that a failure names its row; for the empty string the message
    // adds nothing.
    for (const auto& c : cases) EXPECT_EQ(fromRaw<PocketTtsLanguage>(c.raw), c.language) << c.raw;
}

TEST(PocketTtsLanguageTest, FolderAndLayersFollowTheRawValue) {
    EXPECT_EQ(repoSubdirectory(PocketTtsLanguage::english), "v2.1/english");
    EXPECT_EQ(repoSubdirectory(PocketTtsLanguage::portuguese24L), "v2.1/portuguese_24l");
    EXPECT_EQ(transformerLayers(PocketTtsLanguage::spanish), 6);
    EXPECT_EQ(transformerLayers(PocketTtsLanguage::spanish24L), 24);
    const auto languages = allCases<PocketTtsLanguage>();
    // A new language must be added to this count, and to the count of deep ones below if its raw
    // value ends in "_24l".
    ASSERT_EQ(languages.size(), 10u);
    int deep = 0;
    for (const auto language : languages) {
        const std::string raw(rawValue(language));
        EXPECT_EQ(repoSubdirectory(language), "v2.1/" + raw);
        // The suffix alone decides the depth: "portuguese_24l" gives 24 layers, "english" gives 6.
        // The size test demands at least one character before the four of the suffix.
        const bool is24 = raw.size() > 4 && raw.ends_with("_24l");
        EXPECT_EQ(transformerLayers(language), is24 ? 24 : 6) << raw;
        deep += is24 ? 1 : 0;
    }
    // Five of ten shows that the loop met both depths; without it, a list holding just one kind
    // would pass.
    EXPECT_EQ(deep, 5);
}

TEST(PocketTtsModelPlacementTest, RawValues) {
    struct Case {
        std::string raw;
        std::optional<PocketPlacement> placement;
    };
    // The raw value is "ane-state" with a hyphen, so the enumerator's name "aneState" must not
    // parse.
    const std::vector<Case> cases{
        {"gpu", PocketPlacement::gpu}, {"ane", PocketPlacement::ane}, {"ane-state", PocketPlacement::aneState},
        {"aneState", std::nullopt}, {"GPU", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(fromRaw<PocketPlacement>(c.raw), c.placement) << c.raw;
}

TEST(PocketTtsComputeUnitsTest, ResolvesAbsentValuesPerPlacement) {
    using U = ComputeUnits;
    // Setting one field and leaving the others absent shows that resolution works field by field:
    // on ane the given cpuOnly replaces cpuAndNeuralEngine, and the rest still get their
    // fallbacks.
    PocketTtsComputeUnits flowOnly;
    flowOnly.flowLM = U::cpuOnly;
    struct Case {
        const char* name;
        PocketTtsComputeUnits units;
        PocketPlacement placement;
        PocketResolvedUnits expected;
    };
    // Placement matters only for an absent flowLM, the second value: ane makes it
    // cpuAndNeuralEngine, gpu and aneState make it all. Values that are given win, which is why
    // the three "avoid" rows expect the same result and the uniform row keeps cpuAndNeuralEngine
    // on gpu.
    const std::vector<Case> cases{
        {"default ane", PocketTtsComputeUnits::defaultUnits(), PocketPlacement::ane, {U::all, U::cpuAndNeuralEngine, U::all, U::cpuOnly}},
        {"default gpu", PocketTtsComputeUnits::defaultUnits(), PocketPlacement::gpu, {U::all, U::all, U::all, U::cpuOnly}},
        {"default aneState", PocketTtsComputeUnits::defaultUnits(), PocketPlacement::aneState, {U::all, U::all, U::all, U::cpuOnly}},
        {"avoid ane", PocketTtsComputeUnits::avoidNeuralEngine(), PocketPlacement::ane, {U::cpuAndGPU, U::cpuAndGPU, U::cpuAndGPU, U::cpuOnly}},
        {"avoid gpu", PocketTtsComputeUnits::avoidNeuralEngine(), PocketPlacement::gpu, {U::cpuAndGPU, U::cpuAndGPU, U::cpuAndGPU, U::cpuOnly}},
        {"avoid aneState", PocketTtsComputeUnits::avoidNeuralEngine(), PocketPlacement::aneState, {U::cpuAndGPU, U::cpuAndGPU, U::cpuAndGPU, U::cpuOnly}},
        {"uniform gpu", PocketTtsComputeUnits::uniform(U::cpuAndNeuralEngine), PocketPlacement::gpu, {U::cpuAndNeuralEngine, U::cpuAndNeuralEngine, U::cpuAndNeuralEngine, U::cpuAndNeuralEngine}},
        {"flowLM given on ane", flowOnly, PocketPlacement::ane, {U::all, U::cpuOnly, U::all, U::cpuOnly}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.units.resolved(c.placement), c.expected) << c.name;

    // The encoder is resolved apart from the other four and takes no placement. When absent it
    // becomes cpuAndGPU, not all; when given it is kept.
    EXPECT_EQ(PocketTtsComputeUnits::defaultUnits().resolvedMimiEncoder(), U::cpuAndGPU);
    EXPECT_EQ(PocketTtsComputeUnits::uniform(U::cpuOnly).resolvedMimiEncoder(), U::cpuOnly);
}

TEST(PocketTtsComputeUnitsTest, PresetsEqualityAndHashing) {
    using U = ComputeUnits;
    const auto avoid = PocketTtsComputeUnits::avoidNeuralEngine();
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments. The values are positional, so reordering the struct's fields changes what this
    // line checks.
    EXPECT_EQ(avoid, (PocketTtsComputeUnits{U::cpuAndGPU, U::cpuAndGPU, U::cpuAndGPU, U::cpuOnly, U::cpuAndGPU}));
    EXPECT_EQ(PocketTtsComputeUnits::uniform(U::all), (PocketTtsComputeUnits{U::all, U::all, U::all, U::all, U::all}));
    EXPECT_EQ(PocketTtsComputeUnits::defaultUnits(), PocketTtsComputeUnits{});

    // Fields are writable; absent differs from cpuOnly (raw 0), and position matters.
    PocketTtsComputeUnits encoderCpu;
    encoderCpu.mimiEncoder = U::cpuOnly;
    PocketTtsComputeUnits conditionerCpu;
    conditionerCpu.conditioner = U::cpuOnly;
    EXPECT_NE(encoderCpu, PocketTtsComputeUnits{});
    EXPECT_NE(encoderCpu, conditionerCpu);

    // These five differ pairwise, which the size check below relies on.
    const std::vector<PocketTtsComputeUnits> values{PocketTtsComputeUnits{}, avoid, encoderCpu, conditionerCpu,
                                                    PocketTtsComputeUnits::uniform(U::cpuOnly)};
    std::unordered_set<PocketTtsComputeUnits> set(values.begin(), values.end());
    // This and the next insert repeat values already in the set, so its size must stay at five.
    // That needs equality and hash to agree.
    set.insert(PocketTtsComputeUnits::avoidNeuralEngine());
    set.insert(PocketTtsComputeUnits::defaultUnits());
    EXPECT_EQ(set.size(), values.size());
    // Equal values must hash alike, or the unordered set could hold duplicates.
    EXPECT_EQ(hashValue(avoid), hashValue(PocketTtsComputeUnits::avoidNeuralEngine()));
    // A hash may collide in general, so this pins one chosen pair: an absent field must not be
    // hashed as if it were cpuOnly, whose raw value is 0.
    EXPECT_NE(hashValue(encoderCpu), hashValue(PocketTtsComputeUnits{}));
}

TEST(PocketTtsComputeUnitsTest, Labels) {
    struct Case {
        ComputeUnits units;
        std::string label;
    };
    // The casts make values that no enumerator has. The label must still come out, with the number
    // signed: 7 gives "unknown(7)" and -1 gives "unknown(-1)".
    const std::vector<Case> cases{
        {ComputeUnits::cpuOnly, "cpuOnly"},
        {ComputeUnits::cpuAndGPU, "cpuAndGPU"},
        {ComputeUnits::all, "all"},
        {ComputeUnits::cpuAndNeuralEngine, "cpuAndNeuralEngine"},
        {static_cast<ComputeUnits>(7), "unknown(7)"},
        {static_cast<ComputeUnits>(-1), "unknown(-1)"},
    };
    for (const auto& c : cases) EXPECT_EQ(computeUnitsLabel(c.units), c.label);
}

TEST(PocketTTSErrorTest, DescriptionsMatchTheSharedTexts) {
    struct Case {
        PocketTTSError error;
        TTSError shared;
        std::string description;
    };
    // Each row builds both error types from the same text, so a wording changed in only one of
    // them fails against the other as well as against the literal.
    const std::vector<Case> cases{
        {PocketTTSError::downloadFailed("HTTP 404"), TTSError::downloadFailed("HTTP 404"), "Download failed: HTTP 404"},
        {PocketTTSError::corruptedModel("flowlm_step"), TTSError::corruptedModel("flowlm_step"),
         "Model flowlm_step is corrupted"},
        {PocketTTSError::modelNotFound("mimi_decoder"), TTSError::modelNotFound("mimi_decoder"),
         "Model mimi_decoder not found"},
        {PocketTTSError::processingFailed("no frames"), TTSError::processingFailed("no frames"),
         "Processing failed: no frames"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.errorDescription(), c.description);
        // EXPECT_STREQ compares the characters; comparing the two pointers would say nothing about
        // the text.
        EXPECT_STREQ(c.error.what(), c.description.c_str());
        EXPECT_EQ(c.error.errorDescription(), c.shared.errorDescription());
        EXPECT_EQ(c.error.kind(), c.shared.kind());
        EXPECT_EQ(c.error.message(), c.shared.message());
    }
    // Equality needs both kind and message: the second line varies the kind alone, the third the
    // message alone.
    EXPECT_EQ(PocketTTSError::modelNotFound("a"), PocketTTSError::modelNotFound("a"));
    EXPECT_FALSE(PocketTTSError::modelNotFound("a") == PocketTTSError::corruptedModel("a"));
    EXPECT_FALSE(PocketTTSError::modelNotFound("a") == PocketTTSError::modelNotFound("b"));
}

TEST(PocketTtsConstantsTest, FrameGeometry) {
    // 80 ms frames at 24 kHz; a full prompt of 125 frames is 10 s.
    EXPECT_EQ(PocketTtsConstants::samplesPerFrame * 1000 / PocketTtsConstants::audioSampleRate, 80);
    // With 24000 samples a second, 80 ms is 1920 samples, and 125 × 1920 = 240000 = 10 × 24000.
    EXPECT_EQ(PocketTtsConstants::voicePromptLength * PocketTtsConstants::samplesPerFrame,
              10 * PocketTtsConstants::audioSampleRate);
    // The longest prefill fills half of the cache, so the two limits have to be changed together.
    EXPECT_EQ(PocketTtsConstants::kvCacheMaxLen, 2 * PocketTtsConstants::condPrefillMaxTokens);
    EXPECT_EQ(PocketTtsConstants::defaultVoice, "alba");
    EXPECT_EQ(PocketTtsConstants::defaultModelsSubdirectory, "Models");
    // EXPECT_FLOAT_EQ allows a few units of rounding in the last place.
    EXPECT_FLOAT_EQ(PocketTtsConstants::temperature, 0.7f);
    EXPECT_FLOAT_EQ(PocketTtsConstants::eosThreshold, -4.0f);
}

}  // namespace
}  // namespace coravox
