/*
 * Exercises the multilingual streaming manager through its public calls, with a probe that reads
 * and plants the state those calls leave out of sight. The first tests use a bare manager or one
 * filled by hand. The language tests load synthetic models through a fixture and follow a language
 * choice into the prompt id, the decoder seeding and the log. Models reach a manager by
 * loadFromShared, and the forced prefix needs both a language and loaded models before it can
 * seed. Log taps are opened just before the calls under test, so the expected lines belong to
 * those calls.
 */
#include "engine/multilingual/streaming_nemotron_multilingual_asr_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/multilingual/multilingual_loading_lines.h"
#include "engine/multilingual/testing/multilingual_manager_models.h"
#include "engine/multilingual/testing/streaming_nemotron_multilingual_asr_manager_probe.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace {

using MultilingualProbe = StreamingNemotronMultilingualAsrManagerProbe;
using MultilingualManager = StreamingNemotronMultilingualAsrManager;
using platform::ml::ComputeUnits;
using platform::ml::ModelConfiguration;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using MultilingualLog = ScopedAppLogTap;
using MultilingualLines = std::vector<MultilingualLog::Line>;
constexpr AppLogger::Level kMultilingualInfo = AppLogger::Level::info;
constexpr AppLogger::Level kMultilingualWarning = AppLogger::Level::warning;
constexpr AppLogger::Level kMultilingualError = AppLogger::Level::error;

// An absent array gives false, so a passing check also proves that the array was allocated. An
// array with no elements would pass, because all_of is true over an empty range.
bool multilingualAllZero(const std::optional<MultiArray>& array) {
    if (!array) return false;
    const std::vector<float> values = array->floatValues();
    return std::all_of(values.begin(), values.end(), [](float v) { return v == 0.0f; });
}

// Unlike the zero check, this one refuses an array without elements, so a decoder state of the
// wrong size cannot pass by being empty. The comparison is exact, which suits the small whole
// numbers expected here.
bool multilingualAllEqual(const std::optional<MultiArray>& array, float expected) {
    if (!array) return false;
    const std::vector<float> values = array->floatValues();
    return !values.empty() && std::all_of(values.begin(), values.end(), [&](float v) { return v == expected; });
}

TEST(StreamingNemotronMultilingualAsrManagerTest, NewManagerStartsWithTheBuiltInDefaults) {
    const MultilingualManager manager;
    EXPECT_EQ(manager.promptId(), 101);
    EXPECT_FALSE(manager.forcedPrefixEnabled());
    EXPECT_EQ(manager.detectedLanguage(), std::nullopt);
    EXPECT_FALSE(manager.appendTerminalPunctuation());
    EXPECT_EQ(manager.lastDecodeStats(), (MultilingualManager::DecodeStats{0, std::nullopt, 0}));
    EXPECT_EQ(manager.config(), NemotronMultilingualStreamingConfig());
    // The nanosecond counters are unsigned while the others are signed, so they are cast to let
    // one vector hold the ten values and one comparison cover them.
    const std::vector<std::int64_t> counters{static_cast<std::int64_t>(manager.prepNanos()),
                                             static_cast<std::int64_t>(manager.encNanos()),
                                             static_cast<std::int64_t>(manager.decNanos()),
                                             manager.chunkCount(),
                                             manager.vadSkipCount(),
                                             manager.specWindowsTotal(),
                                             manager.specWindowsAllBlank(),
                                             manager.specWindowsHitNonBlank(),
                                             manager.detectedBlankSpanCount(),
                                             manager.blankRescueCount()};
    EXPECT_EQ(counters, std::vector<std::int64_t>(10, 0));

    const MultilingualProbe::StreamState state = MultilingualProbe::streamState(manager);
    EXPECT_EQ(state.lastToken, 13087);
    EXPECT_FALSE(state.cacheLen || state.hState || state.encoderState);
    const MultilingualProbe::Models models = MultilingualProbe::models(manager);
    EXPECT_FALSE(models.encoder || models.decoder || models.tokenizer);
    EXPECT_EQ(models.jointNoEncProjBatchedK, 8);
}

// The constructor's optional configuration is taken whole, both compute units and flag. Leaving it
// out selects the CPU and Neural Engine pair with the flag set.
TEST(StreamingNemotronMultilingualAsrManagerTest, ModelConfigurationIsTheGivenOneOrCpuAndNeuralEngine) {
    struct Case {
        std::optional<ModelConfiguration> given;
        ModelConfiguration expected;
    };
    const std::vector<Case> cases{
        {std::nullopt, {ComputeUnits::cpuAndNeuralEngine, true}},
        {ModelConfiguration{ComputeUnits::cpuOnly, false}, {ComputeUnits::cpuOnly, false}},
        {ModelConfiguration{ComputeUnits::all, true}, {ComputeUnits::all, true}},
    };
    for (const Case& c : cases) {
        const MultilingualManager manager(c.given);
        EXPECT_EQ(manager.mlConfiguration(), c.expected);
    }
    // Pins the number behind the default as well as its enumerator, so renumbering the enumeration
    // would show up here.
    EXPECT_EQ(platform::ml::rawValue(MultilingualManager().mlConfiguration().computeUnits), 3);
}

// With no models loaded, reset still allocates caches and decoder states, taking their shapes from
// the built-in configuration. It has no decoder to run, so the last token stays at its starting
// value and the encoder state stays null.
TEST(StreamingNemotronMultilingualAsrManagerTest, ResetWithoutModelsBuildsTheStreamStateFromTheConfiguration) {
    MultilingualLog log{"NemotronMultilingualStreaming"};
    MultilingualManager manager;
    manager.reset();

    const MultilingualProbe::StreamState state = MultilingualProbe::streamState(manager);
    ASSERT_TRUE(state.cacheChannel && state.cacheTime && state.cacheLen);
    EXPECT_EQ(state.cacheChannel->shape(), (MultiArray::Shape{1, 24, 56, 1024}));
    EXPECT_EQ(state.cacheChannel->dataType(), MultiArrayDataType::float32);
    EXPECT_TRUE(multilingualAllZero(state.cacheChannel));
    EXPECT_EQ(state.cacheTime->shape(), (MultiArray::Shape{1, 24, 1024, 8}));
    EXPECT_TRUE(multilingualAllZero(state.cacheTime));
    EXPECT_EQ(state.cacheLen->shape(), (MultiArray::Shape{1}));
    EXPECT_EQ(state.cacheLen->dataType(), MultiArrayDataType::int32);
    EXPECT_EQ(state.cacheLen->value(0), 1);
    for (const auto& decoderState : {state.hState, state.cState}) {
        ASSERT_TRUE(decoderState);
        EXPECT_EQ(decoderState->shape(), (MultiArray::Shape{2, 1, 640}));
        EXPECT_EQ(decoderState->dataType(), MultiArrayDataType::float32);
        EXPECT_TRUE(multilingualAllZero(decoderState));
    }
    // Both states are zero arrays of one shape, so equal contents would not reveal a shared
    // buffer. Were they one buffer, a write to the first would also change the second.
    EXPECT_FALSE(state.hState->sharesStorage(*state.cState));
    EXPECT_EQ(state.lastToken, 13087);
    EXPECT_EQ(state.encoderState, nullptr);
    EXPECT_TRUE(log.lines().empty());
}

// Plants a non-default value in nearly every part of the stream state, resets, and sorts the parts
// into those that must be cleared and those that must survive. A new field needs a place in one of
// the two groups.
TEST(StreamingNemotronMultilingualAsrManagerTest, ResetStartsANewStreamAndKeepsOptionsCountersAndLastFinish) {
    MultilingualManager manager;
    manager.setPromptId(7);
    manager.setLanguage("de");
    manager.setAppendTerminalPunctuation(true);
    manager.setPromptId(9);

    MultiArray running({2, 1, 640}, MultiArrayDataType::float32);
    // One non-zero element is enough to make the later all-zero checks fail if reset kept these
    // arrays instead of making fresh ones.
    running.setValue(0, 5.0);
    const MultiArray parked({1, 4}, MultiArrayDataType::float32);
    MultilingualProbe::StreamState inProgress;
    inProgress.melCache = parked;
    inProgress.prefetchedMel = parked;
    inProgress.prefetchedEncoded = parked;
    inProgress.prefetchedEncoderProj = parked;
    inProgress.prefetchedCacheChannel = parked;
    inProgress.prefetchedCacheTime = parked;
    inProgress.prefetchedCacheLen = parked;
    inProgress.hState = running;
    inProgress.cState = running;
    inProgress.lastToken = 42;
    inProgress.audioBuffer = std::vector<float>(300, 0.5f);
    inProgress.audioBufferOffset = 160;
    inProgress.accumulatedTokenIds = {1, 2, 3};
    inProgress.accumulatedTokenTimings = {TokenTiming{"▁a", 1, 0.0, 0.08, 0.9f}};
    inProgress.absoluteFrameBase = 28;
    inProgress.lastFinishTokenTimings = {TokenTiming{"▁b", 2, 0.08, 0.16, 0.8f}};
    inProgress.processedChunks = 2;
    inProgress.vadConsecutiveLowChunks = 3;
    inProgress.firstDetectedLanguage = "fr";
    // The state is planted through the probe after the option setters have run, so it is exactly
    // what reset finds, with no audio or model needed to produce it.
    MultilingualProbe::setStreamState(manager, inProgress);
    MultilingualProbe::setRescueState(
        manager, MultilingualProbe::RescueState{4, 5, 6, 7, 8, 9, true, true, true, {0.1f}, {0.2f}, 10, 11});
    const MultilingualProbe::Counters counters{100, 200, 300, 4, 1, 5, 2, 3};
    MultilingualProbe::setCounters(manager, counters);
    const MultilingualManager::DecodeStats lastFinish{12, "fr", 2};
    MultilingualProbe::setLastFinish(manager, lastFinish);

    manager.reset();

    const MultilingualProbe::StreamState state = MultilingualProbe::streamState(manager);
    EXPECT_TRUE(state.audioBuffer.empty());
    EXPECT_EQ(state.audioBufferOffset, 0);
    EXPECT_TRUE(state.accumulatedTokenIds.empty());
    EXPECT_TRUE(state.accumulatedTokenTimings.empty());
    EXPECT_EQ(state.absoluteFrameBase, 0);
    EXPECT_TRUE(state.lastFinishTokenTimings.empty());
    EXPECT_EQ(state.processedChunks, 0);
    EXPECT_EQ(state.firstDetectedLanguage, std::nullopt);
    EXPECT_FALSE(state.melCache || state.prefetchedMel || state.prefetchedEncoded || state.prefetchedEncoderProj ||
                 state.prefetchedCacheChannel || state.prefetchedCacheTime || state.prefetchedCacheLen);
    EXPECT_TRUE(multilingualAllZero(state.hState));
    EXPECT_TRUE(multilingualAllZero(state.cState));
    EXPECT_EQ(state.lastToken, 13087);
    // The planted rescue state differs from a default one in each field, so equality with a
    // default-constructed value covers them together. A field added there is compared too if the
    // type's equality includes it.
    EXPECT_EQ(MultilingualProbe::rescueState(manager), MultilingualProbe::RescueState{});
    EXPECT_EQ(manager.detectedBlankSpanCount(), 0);
    EXPECT_EQ(manager.blankRescueCount(), 0);

    // From here on the values must outlive a reset. The run of low chunks keeps its 3 although the
    // stream's other positions return to zero, and the timing and window counters go on adding up
    // over several streams.
    EXPECT_EQ(state.vadConsecutiveLowChunks, 3);
    EXPECT_EQ(manager.prepNanos(), 100u);
    EXPECT_EQ(manager.encNanos(), 200u);
    EXPECT_EQ(manager.decNanos(), 300u);
    EXPECT_EQ(manager.chunkCount(), 4);
    EXPECT_EQ(manager.vadSkipCount(), 1);
    EXPECT_EQ(manager.specWindowsTotal(), 5);
    EXPECT_EQ(manager.specWindowsAllBlank(), 2);
    EXPECT_EQ(manager.specWindowsHitNonBlank(), 3);
    EXPECT_EQ(manager.lastDecodeStats(), lastFinish);
    // The id set last, 9, stays beside the language \"de\". If reset looked the prompt up again
    // from the language, this bare manager would fall back to 101.
    EXPECT_EQ(manager.promptId(), 9);
    EXPECT_EQ(MultilingualProbe::currentLanguageCode(manager), "de");
    EXPECT_TRUE(manager.appendTerminalPunctuation());
}

// Loads a full set of models, cleans up twice and checks what is let go and what stays. The second
// call finds the stream models already gone and must neither throw nor keep silent.
TEST(StreamingNemotronMultilingualAsrManagerTest, CleanupReleasesTheStreamModelsAndLogsEveryTime) {
    testsupport::TempDir folder;
    const NemotronMultilingualStreamingConfig config;
    MultilingualProbe::Models models;
    models.encoder = multilingualmanagertest::makeEncoder(config, false);
    models.decoder =
        multilingualmanagertest::makeDecoder(config, multilingualmanagertest::DecoderOutputs::stateAndDecoderOutput);
    models.joint = testsupport::makeAffineModel(1, 0, {1, 4});
    models.decoderJoint = testsupport::makeAffineModel(2, 0, {1, 4});
    models.jointNoEncProjBatched = multilingualmanagertest::makeBatchedJoint({1, 4, 640});
    models.tokenizer = multilingualmanagertest::writeTaggedTokenizer(folder.path());
    MultilingualManager manager;
    manager.loadFromShared(MultilingualProbe::makeShared(models, false, config));

    // Opened after loading, so that the comparison below sees the two cleanup lines and nothing
    // from loadFromShared.
    MultilingualLog log{"NemotronMultilingualStreaming"};
    EXPECT_NO_THROW(manager.cleanup());
    EXPECT_NO_THROW(manager.cleanup());
    const MultilingualLog::Line cleanedUp{kMultilingualInfo,
                                                   "StreamingNemotronMultilingualAsrManager resources cleaned up"};
    EXPECT_EQ(log.lines(), (MultilingualLines{cleanedUp, cleanedUp}));

    const MultilingualProbe::Models left = MultilingualProbe::models(manager);
    EXPECT_FALSE(left.encoder || left.decoder || left.joint || left.tokenizer);
    // The fused decoder-joint and the batched joint stay loaded through cleanup, and they are the
    // same objects that were handed in, since the comparison is between pointers.
    EXPECT_EQ(left.decoderJoint, models.decoderJoint);
    EXPECT_EQ(left.jointNoEncProjBatched, models.jointNoEncProjBatched);
    const MultilingualProbe::StreamState state = MultilingualProbe::streamState(manager);
    // Caches, decoder states and tokenizer are among the things decodeChunkLocked tests for first,
    // so a chunk sent after cleanup is refused as not initialized until models are loaded again.
    EXPECT_FALSE(state.cacheChannel || state.cacheTime || state.cacheLen || state.melCache || state.hState ||
                 state.cState);
    // The mel extractors go, while the step and token buffers stay allocated. Code that tests for
    // these buffers must not take their presence as a sign that the manager is ready.
    const MultilingualProbe::Plumbing plumbing = MultilingualProbe::plumbing(manager);
    EXPECT_FALSE(plumbing.melExtractor || plumbing.prefetchMelExtractor);
    EXPECT_TRUE(plumbing.encoder && plumbing.decoder && plumbing.joint && plumbing.decoderJoint);
    EXPECT_TRUE(plumbing.encoderStepBuf && plumbing.encoderProjStepBuf && plumbing.tokenInputBuf &&
                plumbing.tokenLenBuf);
}

TEST(StreamingNemotronMultilingualAsrManagerTest, PartialCallbackIsStoredAndTheReplacedOneReleased) {
    MultilingualManager manager;
    std::vector<std::string> first;
    std::vector<std::string> second;
    // The reference count of this pointer shows how long the first callback lives, because the
    // lambda captures a copy of it.
    const auto token = std::make_shared<int>(0);
    manager.setPartialCallback([&first, token](const std::string& text) { first.push_back(text); });
    // Two owners are the local variable and the stored lambda, so the manager keeps a single copy
    // of the callback. After the replacement the count falls to 1, which shows that the old
    // callback and its captures are destroyed at once.
    EXPECT_EQ(token.use_count(), 2);
    manager.setPartialCallback([&second](const std::string& text) { second.push_back(text); });
    EXPECT_EQ(token.use_count(), 1);

    const MultilingualManager::PartialCallback stored = MultilingualProbe::partialCallback(manager);
    ASSERT_TRUE(stored);
    stored("guten tag");
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(second, std::vector<std::string>{"guten tag"});
}

// The prompt id travels as 64 bits through the interface but must fit in 32. Both limits are
// accepted, and the first value beyond either one throws.
TEST(StreamingNemotronMultilingualAsrManagerTest, PromptIdsOutsideThirtyTwoBitsAreRefused) {
    constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    MultilingualManager manager;
    for (const std::int64_t accepted : {kMin, std::int64_t{5}, kMax}) {
        manager.setPromptId(accepted);
        EXPECT_EQ(manager.promptId(), accepted);
    }
    // kMin - 1 and kMax + 1 are computed in 64 bits, so they do not overflow. The accepted loop
    // ended on kMax, which is why that value must still stand after each refusal.
    for (const std::int64_t refused : {kMin - 1, kMax + 1, std::numeric_limits<std::int64_t>::max()}) {
        EXPECT_THROW(manager.setPromptId(refused), std::out_of_range) << refused;
        EXPECT_EQ(manager.promptId(), kMax);
    }
}

// A manager over one set: the built-in geometry with a small prompt dictionary, the tagged
// tokenizer and a decoder that can be seeded.
class MultilingualLanguageTest : public ::testing::Test {
protected:
    // Leaves the rest of the configuration at its defaults, so the state shapes match what the
    // manager builds. The two tag ids mark which tokens count as language tags.
    static NemotronMultilingualStreamingConfig promptConfig(std::map<std::string, std::int64_t> prompts) {
        NemotronMultilingualStreamingConfig config;
        config.promptDictionary = std::move(prompts);
        config.langTagTokenIds = {multilingualmanagertest::kEnglishTag, multilingualmanagertest::kGermanTag};
        return config;
    }

    // Builds models from the same configuration the manager receives, so their shapes agree. A
    // test can swap the decoder's outputs to provoke a missing state, or pass its own tokenizer; a
    // null one is replaced by the tagged tokenizer.
    void load(MultilingualManager& manager, const NemotronMultilingualStreamingConfig& config,
              multilingualmanagertest::DecoderOutputs outputs = multilingualmanagertest::DecoderOutputs::state,
              std::shared_ptr<const NemotronMultilingualTokenizer> tokenizer = nullptr) {
        MultilingualProbe::Models models;
        models.encoder = multilingualmanagertest::makeEncoder(config, false);
        // The fixture keeps a handle to the very decoder the manager runs, so predictionCount
        // tells whether a seeding reached the model. Another call to load replaces it, and the
        // count then belongs to the new decoder.
        decoder_ = multilingualmanagertest::makeDecoder(config, outputs);
        models.decoder = decoder_;
        models.decoderJoint = testsupport::makeAffineModel(1, 0, {1, 4});
        models.tokenizer = tokenizer ? tokenizer : multilingualmanagertest::writeTaggedTokenizer(folder_.path());
        manager.loadFromShared(MultilingualProbe::makeShared(models, false, config));
    }

    // Declared before the decoder and therefore destroyed after it. A manager local to a test body
    // is gone before either.
    testsupport::TempDir folder_;
    std::shared_ptr<testsupport::SyntheticModel> decoder_;
};

// The lookup tries the code as given, then with hyphens for underscores, then with the parts after
// the first in capitals, then the first part alone. If nothing matches, the prompt is 101.
TEST_F(MultilingualLanguageTest, SetLanguageTakesTheFirstPromptKeyOfTheCode) {
    struct Case {
        std::map<std::string, std::int64_t> prompts;
        std::string code;
        std::int64_t expected;
    };
    // The first four rows drop one key at a time, so each row reaches the next form: \"en_us\",
    // \"en-us\", \"en-US\", \"en\". The \"zh-hant-tw\" rows show that each part after the first is
    // capitalised, and that the fallback goes straight to \"zh\" without trying a two-part form
    // first.
    const std::vector<Case> cases{
        {{{"en_us", 1}, {"en-us", 2}, {"en-US", 3}, {"en", 4}}, "en_us", 1},
        {{{"en-us", 2}, {"en-US", 3}, {"en", 4}}, "en_us", 2},
        {{{"en-US", 3}, {"en", 4}}, "en_us", 3},
        {{{"en", 4}}, "en_us", 4},
        {{{"de", 4}}, "en_us", 101},
        {{{"zh-HANT-TW", 5}, {"zh", 6}}, "zh-hant-tw", 5},
        {{{"zh", 6}}, "zh-hant-tw", 6},
    };
    for (const Case& c : cases) {
        NemotronMultilingualStreamingConfig config = promptConfig(c.prompts);
        MultilingualManager manager;
        load(manager, config);
        MultilingualLog log{"NemotronMultilingualStreaming"};
        manager.setLanguage(c.code);
        EXPECT_EQ(manager.promptId(), c.expected) << c.code;
        // The code is remembered as the caller wrote it, not as the key that matched, and the log
        // line uses the same spelling.
        EXPECT_EQ(MultilingualProbe::currentLanguageCode(manager), c.code);
        EXPECT_EQ(log.lines(), (MultilingualLines{{kMultilingualInfo, "Prompt id set to " + std::to_string(c.expected) +
                                                                          " for language " + c.code}}));
    }
}

// Moves to prompt 7 first, so that the return to 101 can be seen. Passing no language clears the
// remembered code, while the log names it as auto.
TEST_F(MultilingualLanguageTest, NoLanguageMeansTheAutomaticPrompt) {
    MultilingualManager manager;
    load(manager, promptConfig({{"auto", 101}, {"de", 7}}));
    manager.setLanguage("de");
    EXPECT_EQ(manager.promptId(), 7);

    MultilingualLog log{"NemotronMultilingualStreaming"};
    manager.setLanguage(std::nullopt);
    EXPECT_EQ(manager.promptId(), 101);
    EXPECT_EQ(MultilingualProbe::currentLanguageCode(manager), std::nullopt);
    EXPECT_EQ(log.lines(), (MultilingualLines{{kMultilingualInfo, "Prompt id set to 101 for language auto"}}));
}

TEST_F(MultilingualLanguageTest, EmptyCodeWithForcedPrefixFindsNoTagAndSkipsTheSeed) {
    MultilingualManager manager;
    load(manager, promptConfig({{"auto", 101}}));
    manager.setForcedPrefix(true);

    MultilingualLog log{"NemotronMultilingualStreaming"};
    manager.setLanguage("");
    EXPECT_EQ(manager.promptId(), 101);
    EXPECT_EQ(MultilingualProbe::currentLanguageCode(manager), "");
    EXPECT_EQ(log.lines(),
              (MultilingualLines{{kMultilingualInfo, "Prompt id set to 101 for language "},
                                 {kMultilingualInfo, "Forced prefix: no lang-tag token for ; skipping seed"}}));
    // Without a tag token there is nothing to feed, so the decoder is not run and both the state
    // and the last token keep their starting values. The missing tag is logged as information, not
    // as an error.
    EXPECT_EQ(decoder_->predictionCount(), 0u);
    EXPECT_TRUE(multilingualAllZero(MultilingualProbe::streamState(manager).hState));
    EXPECT_EQ(MultilingualProbe::streamState(manager).lastToken, 13087);
}

// Follows one manager from options set before loading, through the first seeding, to a second
// seeding in mid-stream and a reset. The two options may be set early because seeding waits until
// there are models.
TEST_F(MultilingualLanguageTest, ForcedPrefixBeforeModelsSeedsAtTheFirstResetAfterLoading) {
    constexpr auto kTag = multilingualmanagertest::kGermanTag;
    MultilingualManager manager;
    {
        MultilingualLog log{"NemotronMultilingualStreaming"};
        manager.setLanguage("de");
        manager.setForcedPrefix(true);
        EXPECT_EQ(log.lines(), (MultilingualLines{{kMultilingualInfo, "Prompt id set to 101 for language de"},
                                                  {kMultilingualInfo, "Forced prefix enabled"}}));
    }
    EXPECT_TRUE(manager.forcedPrefixEnabled());
    EXPECT_EQ(manager.detectedLanguage(), std::nullopt);

    load(manager, promptConfig({{"auto", 101}}));
    // Loading alone does not seed, even with a language and the prefix already set. A caller who
    // sets the options early has to call reset before the first chunk for the tag to take effect.
    EXPECT_EQ(decoder_->predictionCount(), 0u);
    EXPECT_EQ(MultilingualProbe::streamState(manager).lastToken, 13087);

    MultilingualLog log{"NemotronMultilingualStreaming"};
    manager.reset();
    EXPECT_EQ(decoder_->predictionCount(), 1u);
    EXPECT_EQ(
        log.lines(),
        (MultilingualLines{{kMultilingualInfo, "Forced prefix: seeded decoder with lang-tag token id 3 for de"}}));
    const MultilingualProbe::StreamState seeded = MultilingualProbe::streamState(manager);
    // The test decoder adds the token to h and 1 to c. From the zero state, tag id 3 therefore
    // gives 3 throughout h and 1 throughout c, which shows that the tag was fed exactly once.
    EXPECT_TRUE(multilingualAllEqual(seeded.hState, kTag));
    EXPECT_TRUE(multilingualAllEqual(seeded.cState, 1));
    EXPECT_EQ(seeded.lastToken, kTag);
    EXPECT_EQ(manager.detectedLanguage(), "de");

    // A seeding in mid-stream feeds the tag on top of the running state; the first language stays.
    manager.recordDetectedLanguage("en");
    manager.setLanguage("de");
    // Feeding 3 again without a reset gives h = 3 + 3 = 6 and c = 2. A seeding that began from
    // zero would leave 3 and 1, so these values tell the two cases apart.
    EXPECT_TRUE(multilingualAllEqual(MultilingualProbe::streamState(manager).hState, 2 * kTag));
    EXPECT_TRUE(multilingualAllEqual(MultilingualProbe::streamState(manager).cState, 2));
    EXPECT_EQ(manager.detectedLanguage(), "de");

    // Every reset starts again from the zero state with the tag fed.
    manager.reset();
    EXPECT_TRUE(multilingualAllEqual(MultilingualProbe::streamState(manager).hState, kTag));
    EXPECT_EQ(manager.detectedLanguage(), "de");
}

// Setting a prompt id leaves the language code and the prefix alone, and switching the prefix
// leaves the prompt id alone. The tag has already been fed here, because enabling the prefix with
// language and models in place seeds at once.
TEST_F(MultilingualLanguageTest, PromptIdAndForcedPrefixAreIndependent) {
    MultilingualManager manager;
    load(manager, promptConfig({{"auto", 101}, {"de", 7}}));
    manager.setLanguage("de");
    manager.setForcedPrefix(true);
    manager.setPromptId(5);
    EXPECT_EQ(manager.promptId(), 5);
    EXPECT_EQ(MultilingualProbe::currentLanguageCode(manager), "de");
    EXPECT_TRUE(manager.forcedPrefixEnabled());
    EXPECT_EQ(MultilingualProbe::streamState(manager).lastToken, multilingualmanagertest::kGermanTag);

    {
        MultilingualLog log{"NemotronMultilingualStreaming"};
        manager.setForcedPrefix(false);
        EXPECT_EQ(log.lines(), (MultilingualLines{{kMultilingualInfo, "Forced prefix disabled"}}));
    }
    // Turning the prefix off does not undo the seeding.
    EXPECT_EQ(MultilingualProbe::streamState(manager).lastToken, multilingualmanagertest::kGermanTag);
    EXPECT_TRUE(
        multilingualAllEqual(MultilingualProbe::streamState(manager).hState, multilingualmanagertest::kGermanTag));
    // Looks the prompt up again, so 7 replaces the 5 set by hand. With the prefix off, this call
    // and the reset below do no seeding.
    manager.setLanguage("de");
    EXPECT_EQ(manager.promptId(), 7);

    manager.reset();
    EXPECT_EQ(MultilingualProbe::streamState(manager).lastToken, 13087);
    EXPECT_TRUE(multilingualAllZero(MultilingualProbe::streamState(manager).hState));
    EXPECT_EQ(manager.detectedLanguage(), std::nullopt);
    // The single prediction is the seeding from setForcedPrefix(true). Any further one would mean
    // that a call made after the prefix was switched off still fed the tag.
    EXPECT_EQ(decoder_->predictionCount(), 1u);
}

// The decoder here returns its output but no h_out or c_out. It does run once, and only then is
// the lack noticed, so the manager must not have changed its token or its state before looking at
// the result.
TEST_F(MultilingualLanguageTest, DecoderWithoutStateOutputsIsNotSeeded) {
    MultilingualManager manager;
    load(manager, promptConfig({{"auto", 101}}), multilingualmanagertest::DecoderOutputs::decoderOutputOnly);
    manager.setLanguage("de");

    MultilingualLog log{"NemotronMultilingualStreaming"};
    manager.setForcedPrefix(true);
    EXPECT_EQ(log.lines(), (MultilingualLines{
                               {kMultilingualInfo, "Forced prefix enabled"},
                               {kMultilingualWarning, "Forced prefix: decoder did not return h_out/c_out; skipping"}}));
    EXPECT_EQ(decoder_->predictionCount(), 1u);
    const MultilingualProbe::StreamState state = MultilingualProbe::streamState(manager);
    EXPECT_TRUE(multilingualAllZero(state.hState));
    EXPECT_EQ(state.lastToken, 13087);
    EXPECT_EQ(manager.detectedLanguage(), std::nullopt);
}

// Seeding fails inside the model, and the three calls that trigger it must log the failure without
// passing it to the caller. State, last token and detected language stay as a plain reset leaves
// them.
TEST_F(MultilingualLanguageTest, FailedSeedingIsLoggedAndChangesNothing) {
    // The decoder expects another state shape, so its prediction refuses the input.
    NemotronMultilingualStreamingConfig narrow = promptConfig({{"auto", 101}});
    // Only the models get the width 8. The shared set below carries the default width, so the
    // manager makes [2, 1, 640] states that this decoder will not take.
    narrow.decoderHidden = 8;
    MultilingualManager manager;
    MultilingualProbe::Models models;
    models.encoder = multilingualmanagertest::makeEncoder(narrow, false);
    models.decoder = multilingualmanagertest::makeDecoder(narrow);
    models.tokenizer = multilingualmanagertest::writeTaggedTokenizer(folder_.path());
    manager.loadFromShared(MultilingualProbe::makeShared(models, false, promptConfig({{"auto", 101}})));
    manager.setLanguage("de");

    MultilingualLog log{"NemotronMultilingualStreaming"};
    EXPECT_NO_THROW(manager.setForcedPrefix(true));
    EXPECT_NO_THROW(manager.reset());
    EXPECT_NO_THROW(manager.setLanguage("de"));
    // What the decoder says of the manager's [2, 1, 640] state.
    std::string refusal;
    // Runs the same prediction by hand to obtain the decoder's own message, so the expected log
    // line does not fix the model layer's wording. The assertion after it stops the test if the
    // decoder accepted the input after all.
    try {
        const MultiArray state({2, 1, 640}, MultiArrayDataType::float32);
        models.decoder->prediction(
            platform::ml::DictionaryFeatureProvider({{"token", MultiArray({1, 1}, MultiArrayDataType::int32)},
                                                     {"token_length", MultiArray({1}, MultiArrayDataType::int32)},
                                                     {"h_in", state},
                                                     {"c_in", state}}));
    } catch (const std::exception& error) {
        refusal = error.what();
    }
    ASSERT_FALSE(refusal.empty());
    const std::string failure = "Forced prefix seeding failed: " + refusal;
    // One failure each comes from enabling the prefix, resetting and setting the language. The
    // filter by level is needed because the same calls also write information lines.
    EXPECT_EQ(log.messages(kMultilingualError), (std::vector<std::string>{failure, failure, failure}));
    EXPECT_TRUE(multilingualAllZero(MultilingualProbe::streamState(manager).hState));
    EXPECT_EQ(MultilingualProbe::streamState(manager).lastToken, 13087);
    EXPECT_EQ(manager.detectedLanguage(), std::nullopt);
}

TEST_F(MultilingualLanguageTest, PromptOfALanguageOutsideThirtyTwoBitsIsRefused) {
    MultilingualManager manager;
    // The ids lie one step outside the range: 2^31 = 2147483648 is one above the largest 32-bit
    // value, and -2147483649 is one below the smallest. Loading accepts them; they are refused
    // only when their language is chosen.
    load(manager, promptConfig({{"auto", 101}, {"de", std::int64_t{1} << 31}, {"fr", -(std::int64_t{1} << 31) - 1}}));
    // No key matches \"en\", so this gives prompt 101 with a known language code. Both must still
    // be there after each refusal, so the range has to be checked before either is stored.
    manager.setLanguage("en");
    for (const std::string code : {"de", "fr"}) {
        EXPECT_THROW(manager.setLanguage(code), std::out_of_range) << code;
        EXPECT_EQ(manager.promptId(), 101);
        EXPECT_EQ(MultilingualProbe::currentLanguageCode(manager), "en");
    }
}

// The tokenizer maps \"<de>\" to an id one above the 32-bit range. The tag is found but cannot go
// into the decoder's int32 token input, so it has to be refused rather than cut down to another
// token.
TEST_F(MultilingualLanguageTest, ATagIdOutsideThirtyTwoBitsIsNeverFed) {
    constexpr std::int64_t kWideTag = std::int64_t{1} << 31;
    const std::filesystem::path file = folder_.path() / "wide" / "tokenizer.json";
    testsupport::writeFile(file, R"({"0": "<unk>", "2147483648": "<de>"})");
    MultilingualManager manager;
    load(manager, promptConfig({{"auto", 101}}), multilingualmanagertest::DecoderOutputs::state,
         NemotronMultilingualTokenizer::make(file, {kWideTag}));
    manager.setLanguage("de");

    MultilingualLog log{"NemotronMultilingualStreaming"};
    EXPECT_NO_THROW(manager.setForcedPrefix(true));
    std::string refusal;
    try {
        // Called directly, the seeding throws; setForcedPrefix above caught the same error and
        // logged it. The message caught here completes the expected log line, and the direct call
        // adds no line of its own.
        manager.seedForcedPrefix();
        ADD_FAILURE() << "the tag id does not fit";
    } catch (const std::out_of_range& error) {
        refusal = error.what();
    }
    EXPECT_NE(refusal.find("2147483648"), std::string::npos) << refusal;
    EXPECT_EQ(log.lines(), (MultilingualLines{{kMultilingualInfo, "Forced prefix enabled"},
                                              {kMultilingualError, "Forced prefix seeding failed: " + refusal}}));
    // The id is checked before the decoder runs, so a refused tag costs no prediction and leaves
    // the state untouched.
    EXPECT_EQ(decoder_->predictionCount(), 0u);
    EXPECT_EQ(MultilingualProbe::streamState(manager).lastToken, 13087);
    EXPECT_EQ(manager.detectedLanguage(), std::nullopt);
}

TEST_F(MultilingualLanguageTest, ResetLogsAFailedStateResetAndStillClearsTheStream) {
    NemotronMultilingualStreamingConfig broken = promptConfig({{"auto", 101}});
    // An array cannot have a negative dimension, so making the caches fails both while loading and
    // at each later reset.
    broken.cacheChannelShape = {1, -1};
    MultilingualManager manager;
    MultilingualProbe::Models models;
    models.encoder = multilingualmanagertest::makeEncoder(broken, false);
    models.tokenizer = multilingualmanagertest::writeTaggedTokenizer(folder_.path());
    std::string loadError;
    try {
        manager.loadFromShared(MultilingualProbe::makeShared(models, false, broken));
        ADD_FAILURE() << "the caches cannot be made";
    } catch (const std::exception& error) {
        // The load error is kept because reset meets the same failure and must log the same text
        // after its own prefix.
        loadError = error.what();
    }
    EXPECT_FALSE(loadError.empty());

    MultilingualProbe::StreamState inProgress;
    inProgress.audioBuffer = {0.25f};
    inProgress.accumulatedTokenIds = {4};
    inProgress.firstDetectedLanguage = "de";
    // Planted after the failed load, so that there is a stream in progress for reset to clear.
    MultilingualProbe::setStreamState(manager, inProgress);
    MultilingualLog log{"NemotronMultilingualStreaming"};
    EXPECT_NO_THROW(manager.reset());
    EXPECT_EQ(log.lines(), (MultilingualLines{{kMultilingualError, "Failed to reset states: " + loadError}}));
    const MultilingualProbe::StreamState state = MultilingualProbe::streamState(manager);
    // The failure to make the caches does not cut reset short: buffered audio, tokens and language
    // are cleared all the same. Only the caches are missing, so decodeChunkLocked would refuse the
    // next chunk.
    EXPECT_TRUE(state.audioBuffer.empty());
    EXPECT_TRUE(state.accumulatedTokenIds.empty());
    EXPECT_EQ(state.firstDetectedLanguage, std::nullopt);
    EXPECT_FALSE(state.cacheLen);
}

}  // namespace
}  // namespace coravox
