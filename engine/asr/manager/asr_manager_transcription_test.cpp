/*
 * Drives AsrManager with scripted models: a ScriptedAsrSet says which token the joint emits at
 * which frame of which pass, and records what the preprocessor and encoder were given. The tests
 * hand the set's models to a manager, run audio through infer, executeInferencePass or
 * transcribeWindow, and compare tokens, decoder state, recorded inputs and log records. Audio
 * counts as 16 kHz and one encoder frame as 1280 samples or 0.08 s, so the expected numbers can be
 * worked out by hand. MLArrayCache::shared() outlives a single manager, so the cache return check
 * compares counts taken within one test.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/asr/manager/asr_manager.h"
#include "engine/asr/decoding/tdt_decoder_state.h"
#include "engine/asr/decoding/tdt_decoder_v3.h"
#include "engine/asr/manager/testing/scripted_asr_manager.h"
#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/ml/ml_array_cache.h"
#include "platform/log/capture_log_sink.h"

namespace coravox {
namespace {

using asrtest::emit;
using asrtest::PassScript;
using asrtest::ScriptedAsrSet;
using Policy = AsrManager::InferenceLengthPolicy;
using Ids = std::vector<std::int64_t>;

// Full window in samples: 15 s at 16 kHz. It spans 187.5 encoder frames, which the full-length
// policies report as 188.
constexpr std::int64_t kWindow = 240000;

// Pieces that open with ▁ begin a word, while id 14 continues one. Ids left out, such as 42,
// exercise the paths for tokens without a piece.
const TokenVocabulary kVocabulary{{10, "\u2581the"}, {11, "\u2581cat"}, {12, "\u2581sat"}, {13, "\u2581on"}, {14, "s"}};

// Builds count samples of constant level followed by zeros up to total. The count must not exceed
// total, since fill_n does no bounds check.
std::vector<float> speech(std::int64_t count, float level = 0.5f, std::int64_t total = kWindow) {
    std::vector<float> samples(static_cast<std::size_t>(total), 0.0f);
    std::fill_n(samples.begin(), count, level);
    return samples;
}

// The default environment is fixed and holds no variables, so an emission delay set on the host
// cannot shift the expected times.
std::shared_ptr<AsrManager> managerFor(const ScriptedAsrSet& set, Environment environment = fixedEnvironment({})) {
    return AsrManager::create(ASRConfig::defaultConfig(), set.models, std::move(environment));
}

// The engine logs its texts at the unified log's default privacy, so only the
// records themselves are visible here.
std::size_t asrRecords(const platform::ScopedLogCapture& capture, platform::LogLevel level) {
    // One snapshot supplies both begin and end, so records logged during the count cannot split
    // the range.
    const auto records = capture.records();
    return static_cast<std::size_t>(std::count_if(records.begin(), records.end(), [&](const platform::LogRecord& r) {
        return r.category == "ASR" && r.level == level;
    }));
}

struct Decoded {
    TdtHypothesis hypothesis;
    std::int64_t encoderLength = 0;
};

// Runs the inference entry point that includes empty-decode recovery, on audio already padded to
// the window. valid is the number of real samples at the front; state is updated in place, so
// callers can examine it afterwards.
Decoded infer(AsrManager& manager, const std::vector<float>& audio, std::int64_t valid, TdtDecoderState& state,
              std::optional<std::int64_t> emissionStartFrame = std::nullopt) {
    auto [hypothesis, length] = manager.executeMLInference(audio, valid, std::nullopt, state, 0, true, 0,
                                                           std::nullopt, emissionStartFrame, std::nullopt);
    // A structured binding is not moved implicitly on return, hence the explicit move of the
    // hypothesis.
    return {std::move(hypothesis), length};
}

// The raw values are bit flags: encoderFull is 1, preprocessorFull 2 and trimmedTail 4, so 7 holds
// all three. The description joins names in bit order, whatever order the policy was built in:
// {trimmedTail, encoderFull} still reads "encoderFull+trimmedTail".
TEST(InferenceLengthPolicyTest, DescriptionsAndRetryOrder) {
    const struct {
        Policy policy;
        std::string description;
    } cases[] = {
        {Policy{}, "actual"},
        {Policy::encoderFull, "encoderFull"},
        {Policy{Policy::trimmedTail, Policy::encoderFull}, "encoderFull+trimmedTail"},
        {Policy{Policy::trimmedTail, Policy::preprocessorFull}, "preprocessorFull+trimmedTail"},
        {Policy{std::int64_t{7}}, "encoderFull+preprocessorFull+trimmedTail"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.policy.description(), c.description) << c.policy.rawValue;
    std::vector<std::int64_t> order;
    for (const auto policy : AsrManager::emptyDecodeRetryPolicies()) order.push_back(policy.rawValue);
    // Single policies come first, then the two pairs with trimmedTail; the combination 3 is not
    // tried. The recovery tests rely on these positions, because pass n runs with entry n - 2.
    EXPECT_EQ(order, (Ids{1, 2, 4, 5, 6}));
}

TEST(WindowPaddingTest, FillsToTheNextEncoderFrameWithinOneWindow) {
    // With 1280 samples per frame, 1281 samples need two frames and become 2560, and 2560 stays as
    // it is. For 239999 the next boundary is 188 * 1280 = 240640, beyond the 240000 window, so
    // nothing is added. Disabled padding and empty input also leave the length unchanged.
    const struct {
        std::size_t count;
        bool enabled;
        std::int64_t length;
    } cases[] = {{1281, true, 2560}, {2560, true, 2560}, {1281, false, 1281}, {1, true, 1280},
                 {239999, true, 239999},  // the next frame would pass the window
                 {0, true, 0}};
    for (const auto& c : cases) {
        const auto [samples, length] = AsrManager::padToEncoderFrame(std::vector<float>(c.count, 1.0f), c.enabled);
        EXPECT_EQ(length, c.length) << c.count;
        // A fatal assertion, because the tail scan below starts at c.count and would begin past
        // the end if the result were shorter than expected.
        ASSERT_EQ(static_cast<std::int64_t>(samples.size()), c.length) << c.count;
        EXPECT_TRUE(std::all_of(samples.begin() + static_cast<std::ptrdiff_t>(c.count), samples.end(),
                                [](float s) { return s == 0.0f; }));
    }
    EXPECT_EQ(AsrManager::padAudioIfNeeded(std::vector<float>(5, 1.0f), 8), (std::vector<float>{1, 1, 1, 1, 1, 0, 0, 0}));
    // A target below the current size must not truncate: five samples stay five.
    EXPECT_EQ(AsrManager::padAudioIfNeeded(std::vector<float>(5, 1.0f), 3).size(), 5u);
}

TEST(InferencePassTest, LengthPoliciesReachTheFrontEndAndTheDecoder) {
    // L = 50000 under trimmedTail: the cut is 46800 rounded down to frames, 46080, and 36 frames decode.
    const struct {
        // Each policy changes different stages. Without flags, 50000 samples give ceil(50000 /
        // 1280) = 40 frames. encoderFull raises only the mel length, and preprocessorFull raises
        // the audio length and with it the mel length, yet both still decode up to frame 39. In
        // the combined case the front end sees the full length while the tail is silenced and
        // decoding ends at frame 35.
        Policy policy;
        double audioLength;
        std::optional<double> melLength;
        std::int64_t encoderLength;
        std::int64_t lastFrame;
    } cases[] = {
        {Policy{}, 50000, 40, 40, 39},
        {Policy::encoderFull, 50000, 188, 188, 39},
        {Policy::preprocessorFull, 240000, 188, 188, 39},
        {Policy::trimmedTail, 46080, 36, 36, 35},
        {Policy{Policy::preprocessorFull, Policy::trimmedTail}, 240000, 188, 188, 35},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.policy.description());
        ScriptedAsrSet set(AsrModelVersion::v3, {});
        const auto manager = managerFor(set);
        const auto audio = speech(50000);
        TdtDecoderState state(2);
        // This calls a single pass directly, so the empty script cannot trigger retries and
        // inputs().at(0) belongs to the policy under test.
        const auto [hypothesis, encoderLength] = manager->executeInferencePass(
            audio, 50000, std::nullopt, c.policy, state, 0, false, 0, std::nullopt, std::nullopt, std::nullopt);
        EXPECT_EQ(encoderLength, c.encoderLength);
        const auto input = set.preprocessorInputs->inputs().at(0);
        EXPECT_EQ(input.scalars.at("audio_length"), c.audioLength);
        // The array handed to the preprocessor spans the whole window under every policy here;
        // only the length scalar differs.
        ASSERT_EQ(input.audioSignal.size(), static_cast<std::size_t>(kWindow));
        const bool trimmed = c.policy.contains(Policy::trimmedTail);
        // Samples 46079 and 46080 sit on either side of the trim cut. The first must survive each
        // policy, and the second is zeroed only with trimmedTail, which catches an off-by-one at
        // the cut.
        EXPECT_EQ(input.audioSignal[46079], 0.5f);
        EXPECT_EQ(input.audioSignal[46080], trimmed ? 0.0f : 0.5f);
        EXPECT_EQ(input.audioSignal[49999], trimmed ? 0.0f : 0.5f);
        EXPECT_EQ(audio[49999], 0.5f);  // the caller's samples stay
        EXPECT_EQ(set.encoderInputs->inputs().at(0).scalars.at("mel_length"), c.melLength);
        // The joint's recorded frames show how far decoding really went, which the returned
        // encoder length does not: encoderFull returns 188 but stops at frame 39.
        const auto frames = set.joint->evaluatedFrames();
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(*std::max_element(frames.begin(), frames.end()), c.lastFrame);
    }
}

// Compares the number of cached window arrays before and after a decode. A lost array would lower
// the count and one returned twice would raise it.
TEST(InferencePassTest, TheAudioArrayGoesBackToTheSharedCacheOnSuccessAndFailure) {
    ScriptedAsrSet set(AsrModelVersion::v3, {{1, {{2, emit(10)}}}});
    const auto manager = managerFor(set);
    auto& cache = MLArrayCache::shared();
    TdtDecoderState state(2);
    const auto before = cache.cachedCount({1, kWindow}, platform::ml::MultiArrayDataType::float32);
    infer(*manager, speech(20000), 20000, state);
    EXPECT_EQ(cache.cachedCount({1, kWindow}, platform::ml::MultiArrayDataType::float32), before);
    // Cleanup takes away the models, so the next inference throws, and it also empties the cache.
    // Prewarming puts window arrays back, so that the failing call is measured against a fresh
    // count.
    manager->cleanup();
    MLArrayCache::shared().prewarm({{{1, kWindow}, platform::ml::MultiArrayDataType::float32}});
    const auto warmed = cache.cachedCount({1, kWindow}, platform::ml::MultiArrayDataType::float32);
    EXPECT_THROW(infer(*manager, speech(20000), 20000, state), ASRError);
    EXPECT_EQ(cache.cachedCount({1, kWindow}, platform::ml::MultiArrayDataType::float32), warmed);
}

// Six passes mean the first decode plus all five retry policies; one means the window was not
// eligible. A retry needs one of the versions v3, redux, ultra or phonon2, at least 32000 valid
// samples and a level of at least 0.003. Both limits are inclusive, as the rows at 32000 and 31999
// and at 0.003 and 0.0029 show.
TEST(EmptyDecodeRecoveryTest, OnlyEligibleWindowsOfSpeechAreRetried) {
    const struct {
        AsrModelVersion version;
        std::int64_t valid;
        float level;
        std::optional<std::int64_t> emissionStartFrame;
        std::size_t passes;
    } cases[] = {
        {AsrModelVersion::v3, 32000, 0.003f, std::nullopt, 6},
        {AsrModelVersion::redux, 32000, 0.5f, std::nullopt, 6},
        {AsrModelVersion::ultra, 32000, 0.5f, std::nullopt, 6},
        {AsrModelVersion::phonon2, 32000, 0.5f, std::nullopt, 6},
        {AsrModelVersion::v3, 32000, 0.0029f, std::nullopt, 1},  // silence
        {AsrModelVersion::v3, 31999, 0.5f, std::nullopt, 1},     // under 2 s
        {AsrModelVersion::v2, 32000, 0.5f, std::nullopt, 1},
        {AsrModelVersion::tdtCtc110m, 32000, 0.5f, std::nullopt, 1},
        {AsrModelVersion::tdtJa, 32000, 0.5f, std::nullopt, 1},
        {AsrModelVersion::v3, 32000, 0.5f, 10, 1},  // the token before the emission start is suppressed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(caseName(c.version)) + " " + std::to_string(c.valid) + " " + std::to_string(c.level));
        // Only the emission-start row scripts a token: frame 3 lies before frame 10, so it is
        // withheld. The hypothesis is then empty although the joint did answer, and that must not
        // count as a failed decode.
        ScriptedAsrSet set(c.version, c.emissionStartFrame ? PassScript{{1, {{3, emit(10)}}}} : PassScript{});
        const auto manager = managerFor(set);
        // The state has to match the layer count of the version's decoder, which is 1 for
        // tdtCtc110m and 2 for v3.
        TdtDecoderState state(decoderLayers(c.version));
        const auto decoded = infer(*manager, speech(c.valid, c.level), c.valid, state, c.emissionStartFrame);
        EXPECT_TRUE(decoded.hypothesis.ySequence.empty());
        EXPECT_EQ(set.passes(), c.passes);
    }
}

TEST(EmptyDecodeRecoveryTest, TheFirstConfidentRetryWinsAndReplacesTheCallersState) {
    // Pass 1 is the actual length; passes 2 to 6 follow the retry order.
    const struct {
        PassScript script;
        std::size_t passes;
        Ids tokens;
        std::string logged;
    } cases[] = {
        {{{2, {{1, emit(10)}}},                                  // one token
          {3, {{1, emit(10, 0.69f)}, {4, emit(11, 0.69f)}}},   // mean 0.69
          {4, {{1, emit(12, 0.6f)}, {4, emit(13, 0.8f)}}}},    // mean 0.7
         4,
         {12, 13},
         "Empty decode of 3.2 s of speech recovered with the trimmedTail length policy (#909): 2 tokens"},
        {{{6, {{0, emit(10)}, {1, emit(11)}, {2, emit(12)}, {3, emit(13)}, {4, emit(14)}, {5, emit(10)}, {6, emit(11)}}}},
         6,
         {10, 11, 12, 13, 14, 10, 11},
         "Empty decode of 3.2 s of speech recovered with the preprocessorFull+trimmedTail length policy (#909): 7 "
         "tokens"},
        {{{2, {{1, emit(10)}}}, {5, {{1, emit(10, 0.5f)}, {2, emit(11, 0.5f)}}}}, 6, {}, ""},
    };
    for (const auto& c : cases) {
        ScriptedAsrSet set(AsrModelVersion::v3, c.script, kVocabulary);
        const auto manager = managerFor(set);
        platform::ScopedLogCapture capture;
        TdtDecoderState state(2);
        // A marker value that no script emits, so it survives only if no decoded token overwrites
        // the caller's state.
        state.lastToken = 77;
        // Kept to tell by identity, not by content, whether the caller still holds its own arrays
        // or received those of the winning retry.
        const auto hiddenBefore = state.hiddenState;
        const auto decoded = infer(*manager, speech(51200), 51200, state);
        EXPECT_EQ(decoded.hypothesis.ySequence, c.tokens);
        EXPECT_EQ(set.passes(), c.passes);
        if (c.tokens.empty()) {
            // The state the first pass left: its arrays, its last token.
            EXPECT_TRUE(state.hiddenState.isSameArray(hiddenBefore));
            EXPECT_EQ(state.lastToken, 77);
            EXPECT_EQ(asrRecords(capture, platform::LogLevel::info), 0u);
        } else {
            // Maps the winning pass back to its policy: pass 4 is entry 2, trimmedTail. The 51200
            // samples give 51200 / 16000 = 3.2 s in the text. The message is checked through the
            // static function because captured records do not reveal it.
            EXPECT_EQ(AsrManager::recoveryMessage(51200, AsrManager::emptyDecodeRetryPolicies()[c.passes - 2],
                                                  c.tokens.size()),
                      c.logged);
            EXPECT_EQ(asrRecords(capture, platform::LogLevel::info), 1u);
            // A winning retry replaces the whole state: new arrays and its own last token. Keeping
            // the first pass's state would make the next window continue from a decode that was
            // discarded.
            EXPECT_FALSE(state.hiddenState.isSameArray(hiddenBefore));
            EXPECT_EQ(state.lastToken, c.tokens.back());
        }
    }
}

// The delay is subtracted from the token's frame before conversion to seconds, and it defaults to
// one frame. Frame 10 starts at (10 - 1) * 0.08 = 0.72 s by default, at 0.64 s with "+2" and at
// 0.88 s with "-1". Text that is not entirely an integer, such as "3x", falls back to the default.
// Frame 0 is clamped, so its start never goes below zero.
TEST(TokenTimingsTest, EmissionDelayComesFromTheEnvironmentOnEveryCall) {
    const struct {
        std::optional<std::string> delay;
        double startOfFrame10, startOfFrame0;
    } cases[] = {{std::nullopt, 0.72, 0}, {"0", 0.80, 0}, {"abc", 0.72, 0}, {"", 0.72, 0},
                 {"+2", 0.64, 0},         {"-1", 0.88, 0.08}, {"3x", 0.72, 0}};
    for (const auto& c : cases) {
        std::map<std::string, std::string, std::less<>> variables;
        if (c.delay) variables["TDT_EMISSION_DELAY_FRAMES"] = *c.delay;
        ScriptedAsrSet set(AsrModelVersion::v3, {});
        const auto manager = managerFor(set, fixedEnvironment(variables));
        // The frames are passed in descending order on purpose: the result is sorted by time, so
        // token 11 at frame 0 comes out ahead of token 10.
        const auto timings = manager->createTokenTimings({10, 11}, {10, 0}, {0.9f, 0.8f}, {});
        ASSERT_EQ(timings.size(), 2u);
        EXPECT_NEAR(timings[1].startTime, c.startOfFrame10, 1e-9) << c.delay.value_or("unset");
        EXPECT_NEAR(timings[0].startTime, c.startOfFrame0, 1e-9);  // frame 0, sorted first
        EXPECT_EQ(timings[0].tokenId, 11);
    }
}

TEST(TokenTimingsTest, EndTimesTextsAndMisalignedLists) {
    ScriptedAsrSet set(AsrModelVersion::v3, {}, kVocabulary);
    const auto manager = managerFor(set, fixedEnvironment({{"TDT_EMISSION_DELAY_FRAMES", "0"}}));
    // With no delay the tokens start at 0.80 s and 1.60 s. Given durations set the end: (10 + 3) *
    // 0.08 = 1.04 and (20 + 2) * 0.08 = 1.76. Missing or zero durations make a token end where the
    // next one starts, and the last one end a frame later, at 1.68.
    const struct {
        Ids durations;
        double firstEnd, lastEnd;
    } cases[] = {{{}, 1.60, 1.68}, {{3, 2}, 1.04, 1.76}, {{0, 0}, 1.60, 1.68}};
    for (const auto& c : cases) {
        const auto timings = manager->createTokenTimings({10, 42}, {10, 20}, {0.9f, 0.8f}, c.durations);
        ASSERT_EQ(timings.size(), 2u);
        EXPECT_NEAR(timings[0].endTime, c.firstEnd, 1e-9);
        EXPECT_NEAR(timings[1].endTime, c.lastEnd, 1e-9);
        EXPECT_EQ(timings[0].token, " the");
        // Id 42 has no piece, so the timing carries a placeholder name built from the id instead
        // of being dropped.
        EXPECT_EQ(timings[1].token, "token_42");
    }
    // Ids, frames and confidences must have equal lengths. On a mismatch no timings come back at
    // all, since pairing them up would attach values to the wrong tokens.
    EXPECT_TRUE(manager->createTokenTimings({10, 11, 12}, {1, 2, 3}, {0.9f, 0.8f}, {}).empty());
    EXPECT_TRUE(manager->createTokenTimings({10}, {1, 2}, {0.9f}, {}).empty());
}

TEST(TranscriptionResultTest, ConfidenceRules) {
    ScriptedAsrSet set(AsrModelVersion::v3, {}, kVocabulary);
    const auto manager = managerFor(set);
    // Confidence is the mean, clamped to 0.1 to 1.0: (0.95 + 1.2) / 2 = 1.075 becomes 1.0 and a
    // mean of 0.03 becomes 0.1. Lists of different lengths give 0.5 without timings. A result
    // without text gets the floor even when its token scored 0.9, though its timing is kept.
    const struct {
        Ids ids;
        std::vector<float> confidences;
        float confidence;
        std::size_t timings;
    } cases[] = {
        {{10, 11, 12}, {0.9f, 0.8f}, 0.5f, 0},
        {{10, 11}, {0.95f, 1.2f}, 1.0f, 2},
        {{10, 11}, {0.02f, 0.04f}, 0.1f, 2},
        {{10, 11}, {0.6f, 0.8f}, 0.7f, 2},
        {{42}, {0.9f}, 0.1f, 1},  // no text
        {{}, {}, 0.1f, 0},
    };
    for (const auto& c : cases) {
        // One timestamp per id, so the first row is misaligned by its confidences alone.
        const auto timestamps = Ids(c.ids.size(), 3);
        const auto result = manager->processTranscriptionResult(c.ids, timestamps, c.confidences, {}, 0, 8000, 0.25);
        EXPECT_NEAR(result.confidence, c.confidence, 1e-6) << c.ids.size();
        EXPECT_EQ(result.tokenTimings.value_or(std::vector<TokenTiming>{}).size(), c.timings);
        // 8000 samples at 16 kHz last 0.5 s; the duration follows from the sample count and not
        // from the tokens.
        EXPECT_EQ(result.duration, 0.5);
        EXPECT_EQ(result.processingTime, 0.25);
    }
}

TEST(TdtDecodeDispatchTest, VersionDecidesBlankHiddenSizeAndLanguage) {
    // The configuration carries another version's blank and a width no version has; the joint
    // answers `answer` at frame 2 and token 5 at frame 4.
    const struct {
        AsrModelVersion version;
        std::int64_t configBlank, answer;
        Ids tokens;
        std::size_t ignoredHints;
    } cases[] = {
        {AsrModelVersion::v3, 1024, 1024, {1024, 5}, 0},
        {AsrModelVersion::redux, 1024, 8192, {5}, 0},
        {AsrModelVersion::v2, 8192, 1024, {5}, 1},
        {AsrModelVersion::tdtCtc110m, 8192, 1024, {5}, 1},
        {AsrModelVersion::tdtJa, 1024, 3072, {5}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(caseName(c.version)));
        const ASRConfig config(16000, TdtConfig(true, 10, {0, 1, 2, 3, 4}, c.configBlank, 20, 150, 5), 640);
        ScriptedAsrSet set(c.version, {{1, {{2, emit(c.answer)}, {4, emit(5)}}}});
        const auto manager = AsrManager::create(config, set.models, fixedEnvironment({}));
        platform::ScopedLogCapture capture;
        TdtDecoderState state(decoderLayers(c.version));
        // The audio is 12800 samples or ten frames, enough to reach both scripted frames. The
        // English hint applies to v3 and redux; the other versions here ignore it and say so in
        // one debug record.
        const auto decoded = manager->executeMLInference(speech(12800), 12800, std::nullopt, state, 0, true, 0,
                                                         Language::english, std::nullopt, std::nullopt);
        EXPECT_EQ(decoded.first.ySequence, c.tokens);
        EXPECT_EQ(asrRecords(capture, platform::LogLevel::debug), c.ignoredHints);
    }
}

TEST(AsrManagerTest, AvailabilityLayersAndVersion) {
    // A manager created without models still answers its queries with defaults: two decoder
    // layers, no version and mel context enabled. Anything that needs a model fails instead:
    // makeWorker returns null and tdtDecode throws.
    const auto empty = AsrManager::create(ASRConfig::defaultConfig(), fixedEnvironment({}));
    EXPECT_FALSE(empty->isAvailable());
    EXPECT_EQ(empty->decoderLayerCount(), 2);
    EXPECT_EQ(empty->modelVersion(), std::nullopt);
    EXPECT_TRUE(empty->melChunkContextEnabled());
    EXPECT_EQ(empty->makeWorker(), nullptr);
    TdtDecoderState state(2);
    EXPECT_THROW(empty->tdtDecode(asrtest::makeMarkedEncoderOutput(1024, 4), 4, 4, state, 0, true, 0, std::nullopt,
                                  std::nullopt, std::nullopt),
                 ASRError);

    // A missing encoder or joint makes the manager unavailable but does not alter the layer count,
    // version or mel context, which follow from the version alone. Among these rows, only v3 turns
    // the mel context off.
    const struct {
        AsrModelVersion version;
        bool dropEncoder, dropJoint;
        bool available;
        std::int64_t layers;
        bool melContext;
    } cases[] = {
        {AsrModelVersion::v3, false, false, true, 2, false},
        {AsrModelVersion::v3, true, false, false, 2, false},
        {AsrModelVersion::v2, false, true, false, 2, true},
        {AsrModelVersion::tdtCtc110m, false, false, true, 1, true},
    };
    for (const auto& c : cases) {
        ScriptedAsrSet set(c.version, {});
        if (c.dropEncoder) set.models.encoder = nullptr;
        if (c.dropJoint) set.models.joint = nullptr;
        const auto manager = managerFor(set);
        EXPECT_EQ(manager->isAvailable(), c.available) << caseName(c.version);
        EXPECT_EQ(manager->decoderLayerCount(), c.layers);
        EXPECT_EQ(manager->modelVersion(), c.version);
        EXPECT_EQ(manager->melChunkContextEnabled(), c.melContext);
    }
}

TEST(AsrManagerTest, WorkersShareTheModelsAndTheConfiguration) {
    ScriptedAsrSet set(AsrModelVersion::v3, {{1, {{2, emit(10)}}}}, kVocabulary);
    // A configuration of its own, passed in explicitly, so the equality check below shows that the
    // worker took over the manager's settings.
    const ASRConfig config(16000, TdtConfig::defaultConfig(), 1024, 2);
    const auto manager = AsrManager::create(config, set.models, fixedEnvironment({}));
    const auto worker = manager->makeWorker();
    ASSERT_NE(worker, nullptr);
    // The worker must be a separate object that refers to the same models; the pass counted on
    // this set afterwards confirms the sharing.
    EXPECT_NE(worker, manager);
    EXPECT_TRUE(worker->isAvailable());
    EXPECT_EQ(worker->config(), config);
    TdtDecoderState state(2);
    EXPECT_EQ(infer(*worker, speech(12800), 12800, state).hypothesis.ySequence, Ids{10});
    EXPECT_EQ(set.passes(), 1u);  // the worker ran this set's preprocessor
    EXPECT_EQ(worker->convertTokensToText({10}), "the");
}

TEST(AsrManagerTest, ResetEmptiesTheCacheCleanupUnloadsAndLoadingRestores) {
    ScriptedAsrSet set(AsrModelVersion::v3, {{1, {{2, emit(10)}}}}, kVocabulary);
    const auto manager = managerFor(set);
    // Creating a manager with models warms the cache, which gives reset something to remove.
    EXPECT_GT(MLArrayCache::shared().cachedCount({1, kWindow}, platform::ml::MultiArrayDataType::float32), 0u);
    // Reset drops cached arrays only; the manager stays usable because the models remain loaded.
    manager->reset();
    EXPECT_EQ(MLArrayCache::shared().keyCount(), 0u);
    EXPECT_TRUE(manager->isAvailable());

    platform::ScopedLogCapture capture;
    // The cache is empty after reset, so one unrelated array is added to show that cleanup clears
    // it as well.
    MLArrayCache::shared().prewarm({{{1}, platform::ml::MultiArrayDataType::int32}});
    manager->cleanup();
    EXPECT_EQ(MLArrayCache::shared().keyCount(), 0u);
    EXPECT_FALSE(manager->isAvailable());
    EXPECT_EQ(manager->convertTokensToText({10}), "the");  // the vocabulary stays
    EXPECT_EQ(asrRecords(capture, platform::LogLevel::info), 1u);
    TdtDecoderState state(2);
    try {
        infer(*manager, speech(12800), 12800, state);
        // Reached only if the call returned normally, which would otherwise pass unnoticed.
        ADD_FAILURE();
    } catch (const ASRError& error) {
        EXPECT_EQ(error.kind(), ASRError::Kind::notInitialized);
    }

    // The replacement vocabulary lacks id 10, so "on" as the text of {10, 13} shows that loading
    // replaces the vocabulary instead of merging it with the old one.
    ScriptedAsrSet next(AsrModelVersion::v3, {{1, {{2, emit(13)}}}}, {{13, "\u2581on"}});
    manager->loadModels(next.models);
    EXPECT_TRUE(manager->isAvailable());
    EXPECT_EQ(manager->convertTokensToText({10, 13}), "on");
    EXPECT_EQ(infer(*manager, speech(12800), 12800, state).hypothesis.ySequence, Ids{13});
}

TEST(AsrManagerTest, TokensBecomeText) {
    ScriptedAsrSet set(AsrModelVersion::v3, {},
                       {{1, "\u2581Hello"}, {2, "."}, {3, "\u2581wor"}, {4, "ld"}, {5, ""}, {6, "\t\u2581"}, {7, "\n"}});
    const auto manager = managerFor(set);
    // Pieces are joined first, ▁ then becomes a space and the ends are trimmed: ▁Hello . ▁wor ld
    // gives "Hello. world".
    const struct {
        Ids ids;
        std::string text;
    } cases[] = {
        {{}, ""},
        {{1, 2, 3, 4}, "Hello. world"},
        {{1, 99, 5, 3, 4}, "Hello world"},  // no piece, empty piece
        {{6, 1, 6}, "Hello"},               // horizontal white space trimmed
        {{1, 7}, "Hello\n"},                // line breaks stay
    };
    for (const auto& c : cases) EXPECT_EQ(manager->convertTokensToText(c.ids), c.text);
    // Normalizing a single piece does not trim, because its leading space marks a word boundary
    // that the joined text needs.
    EXPECT_EQ(AsrManager::normalizeTokenText("\u2581a\u2581b "), " a b ");
    EXPECT_EQ(manager->punctuationTokenIds().count(2), 1u);  // recomputed from the loaded vocabulary
    EXPECT_EQ(manager->punctuationTokenIds().count(7883), 0u);
}

TEST(TranscribeWindowTest, FirstWindowIsFramePaddedAndKeepsTheCarriedState) {
    ScriptedAsrSet set(AsrModelVersion::v3, {{1, {{0, emit(10)}}}}, kVocabulary);
    const auto manager = managerFor(set);
    TdtDecoderState state(2);
    const auto hidden = state.hiddenState;
    // Passes 1281 bare samples with no previous tokens. They are filled to two frames, 2560
    // samples, and that is the length the preprocessor is told, not the window size.
    const auto result =
        manager->transcribeWindow(std::vector<float>(1281, 0.5f), state, {}, std::nullopt, 0, false, std::nullopt);
    EXPECT_EQ(set.preprocessorInputs->inputs().at(0).scalars.at("audio_length"), 2560);
    EXPECT_EQ(result.tokens, Ids{10});
    EXPECT_EQ(result.timestamps, Ids{0});
    EXPECT_EQ(result.confidences.size(), 1u);
    EXPECT_EQ(result.droppedPreviousTokenCount, 0);
    EXPECT_EQ(result.encoderSequenceLength, 2);
    // Without a previous window to overlap, decoding continues on the caller's own arrays, and the
    // last token advances to 10.
    EXPECT_TRUE(state.hiddenState.isSameArray(hidden));
    EXPECT_EQ(state.lastToken, 10);
}

TEST(TranscribeWindowTest, LaterWindowRedecodesThePreviousLastWordAndDropsItsRepeat) {
    // Previous ▁the ▁cat ▁sat at global frames 100, 110, 120; the window starts at frame 90, so
    // emission starts at window frame 25 on a fresh state. The window's ▁sat (frame 30, global
    // 120) repeats the previous last word and goes; ▁on stays.
    ScriptedAsrSet set(AsrModelVersion::v3, {{1, {{20, emit(11)}, {30, emit(12)}, {40, emit(13)}}}}, kVocabulary);
    // ▁cat is scripted at frame 20, ahead of the emission start at 25, so it is withheld before
    // any matching. The repeat is recognised by position as well: window frame 30 plus offset 90
    // equals the previous global frame 120.
    const auto manager = managerFor(set);
    TdtDecoderState state(2);
    state.lastToken = 12;
    const auto hidden = state.hiddenState;
    platform::ScopedLogCapture capture;
    const auto result = manager->transcribeWindow(speech(100000, 0.5f, 100000), state, {10, 11, 12},
                                                  Ids{100, 110, 120}, 90, false, std::nullopt);
    // 100000 is not a multiple of 1280 and still arrives unchanged, so this later window is not
    // padded to a frame as the first one is.
    EXPECT_EQ(set.preprocessorInputs->inputs().at(0).scalars.at("audio_length"), 100000);
    EXPECT_EQ(result.tokens, Ids{13});
    // Timestamps are relative to the window: 40, not the global 130.
    EXPECT_EQ(result.timestamps, Ids{40});
    EXPECT_EQ(result.confidences.size(), 1u);
    EXPECT_EQ(result.droppedPreviousTokenCount, 0);
    EXPECT_FALSE(state.hiddenState.isSameArray(hidden));
    EXPECT_EQ(asrRecords(capture, platform::LogLevel::debug), 1u);  // the seam line

    // Without previous timestamps the carried state continues and only ids are matched.
    ScriptedAsrSet again(AsrModelVersion::v3, {{1, {{0, emit(11)}, {1, emit(12)}, {5, emit(13)}}}}, kVocabulary);
    const auto second = managerFor(again);
    TdtDecoderState carried(2);
    const auto carriedHidden = carried.hiddenState;
    // The window opens with ids 11 and 12, which equal the last two previous ids, so both are
    // dropped and 13 remains at frame 5.
    const auto plain = second->transcribeWindow(speech(100000, 0.5f, 100000), carried, {10, 11, 12}, std::nullopt, 90,
                                                true, std::nullopt);
    EXPECT_EQ(plain.tokens, Ids{13});
    EXPECT_EQ(plain.timestamps, Ids{5});
    EXPECT_TRUE(carried.hiddenState.isSameArray(carriedHidden));
}

TEST(AsrManagerTest, ConvertedLengthEstimateNeedsAPositiveFiniteRate) {
    const double inf = std::numeric_limits<double>::infinity();
    // The estimate is frames * 16000 / rate, rounded up: one frame at 48000 Hz gives a third of a
    // sample, hence 1. Zero, negative, NaN and infinite rates yield no estimate. The last row has
    // a valid rate, but the result overflows a double and is refused too.
    const struct {
        std::int64_t frames;
        double rate;
        std::optional<double> estimate;
    } cases[] = {
        {44100, 44100, 16000},
        {1, 48000, 1},  // rounded up
        {480000, 16000, 480000},
        {1000, 0, std::nullopt},
        {1000, -8000, std::nullopt},
        {1000, std::nan(""), std::nullopt},
        {1000, inf, std::nullopt},
        {std::numeric_limits<std::int64_t>::max(), 1e-300, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AsrManager::estimatedConvertedLength(c.frames, c.rate, 16000), c.estimate) << c.frames << " " << c.rate;
    }
}

}  // namespace
}  // namespace coravox
