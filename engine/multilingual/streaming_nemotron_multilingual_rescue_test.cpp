#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/foundation/system/app_logger.h"
#include "engine/multilingual/streaming_nemotron_multilingual_asr_manager.h"
#include "engine/multilingual/testing/multilingual_manager_models.h"
#include "engine/multilingual/testing/multilingual_scripted_decoders.h"
#include "engine/multilingual/testing/multilingual_scripted_encoders.h"
#include "engine/multilingual/testing/streaming_nemotron_multilingual_asr_manager_probe.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace {

using RescueManager = StreamingNemotronMultilingualAsrManager;
using RescueProbe = StreamingNemotronMultilingualAsrManagerProbe;
using multilingualencodertest::EncoderScript;
using multilingualsteptest::Geometry;
using multilingualsteptest::ScriptedDecoders;
using multilingualsteptest::TokenScript;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

// The pieces of the rescue tests' vocabulary; 7 is the blank, the last of 8 logits.
constexpr std::int64_t kRescueGuten = 1;
constexpr std::int64_t kRescueEnglish = 2;
constexpr std::int64_t kRescueGerman = 3;
constexpr std::int64_t kRescueTag = 4;
constexpr std::int64_t kRescueComma = 5;
constexpr std::int64_t kRescueWort = 6;
constexpr std::int64_t kRescueBlank = 7;
constexpr std::size_t kWindow = 1280;
constexpr std::size_t kRescueChunk = 17920;  // 112 mel frames, 14 windows
// The running stream's caches say it is this many chunks in, so its frames (1400 on) never meet
// those of a second decode, which starts again from a fresh state at frame 0.
constexpr std::int64_t kStreamChunksIn = 100;
constexpr std::int64_t kStreamFirstFrame = kStreamChunksIn * 14;

NemotronMultilingualStreamingConfig rescueConfig() {
    NemotronMultilingualStreamingConfig config;
    config.chunkMelFrames = 112;
    config.totalMelFrames = 121;
    config.melFeatures = 16;
    config.vocabSize = kRescueBlank;
    config.blankIdx = kRescueBlank;
    config.encoderDim = 4;
    config.decoderHidden = 4;
    config.decoderLayers = 2;
    config.cacheChannelShape = {1, 2, 3, 4};
    config.cacheTimeShape = {1, 2, 4, 2};
    config.langTagTokenIds = {kRescueEnglish, kRescueGerman};
    return config;
}

// One chunk of windows, each a constant level.
std::vector<float> rescueWindows(const std::vector<float>& levels) {
    std::vector<float> samples;
    for (const float level : levels) samples.insert(samples.end(), kWindow, level);
    return samples;
}

// Fourteen windows: `levels` first, silence after.
std::vector<float> rescueChunkOf(std::vector<float> levels) {
    levels.resize(kRescueChunk / kWindow, 0.0f);
    return rescueWindows(levels);
}

// token = script(frame, last token); frames are the stream-wide indices the encoder writes.
using FrameScript = std::function<std::int64_t(std::int64_t frame, std::int64_t last)>;

struct RescueRig {
    testsupport::TempDir folder;
    NemotronMultilingualStreamingConfig config = rescueConfig();
    std::shared_ptr<const NemotronMultilingualTokenizer> tokenizer;
    ScriptedDecoders decoders;
    multilingualencodertest::ScriptedEncoder encoder;
    RescueManager manager;
    std::vector<std::string> partials;

    explicit RescueRig(FrameScript script, bool statefulEncoder = false)
        : RescueRig(TokenScript([script = std::move(script)](std::int64_t last, const std::vector<float>& frame) {
                        return script(std::lround(frame.at(0)), last);
                    }),
                    statefulEncoder) {}

    // The decoders' script sees the frame's values (element 1: its share of the chunk's mel).
    explicit RescueRig(TokenScript script, bool statefulEncoder = false)
        : tokenizer(writeTokenizer(folder.path())),
          decoders(Geometry{2, 4, 4, 640, 8, 1}, std::move(script)),
          encoder(multilingualencodertest::makeScriptedEncoder(config, [statefulEncoder] {
              EncoderScript script;
              script.framesPerChunk = 14;
              script.stateful = statefulEncoder;
              return script;
          }())) {
        RescueProbe::Models set;
        set.encoder = encoder.model;
        set.decoderJoint = decoders.model(multilingualsteptest::kDecoderJoint);
        set.tokenizer = tokenizer;
        manager.loadFromShared(RescueProbe::makeShared(std::move(set), statefulEncoder, config));
        manager.setPartialCallback([this](const std::string& text) { partials.push_back(text); });

        RescueProbe::StreamState s = RescueProbe::streamState(manager);
        s.cacheChannel = filled(config.cacheChannelShape, kStreamChunksIn);
        s.cacheTime = filled(config.cacheTimeShape, kStreamChunksIn);
        RescueProbe::setStreamState(manager, s);
    }

    static std::shared_ptr<const NemotronMultilingualTokenizer> writeTokenizer(const std::filesystem::path& folder) {
        const std::filesystem::path file = folder / "tokenizer.json";
        testsupport::writeFile(file, R"({"0": "<unk>", "1": "\u2581guten", "2": "<en>", "3": "<de>", )"
                                     R"("4": "\u2581tag", "5": ",", "6": "\u2581wort"})");
        return NemotronMultilingualTokenizer::make(file, {kRescueEnglish, kRescueGerman});
    }

    static MultiArray filled(const std::vector<std::int64_t>& shape, double value) {
        MultiArray array(shape, MultiArrayDataType::float32);
        for (std::size_t i = 0; i < array.count(); ++i) array.setValue(i, value);
        return array;
    }

    RescueProbe::StreamState state() const { return RescueProbe::streamState(manager); }
    RescueProbe::RescueState rescue() const { return RescueProbe::rescueState(manager); }
};

// Emits `token` once at each of the frames given, unless it was the token fed.
FrameScript rescueTokensAt(std::map<std::int64_t, std::int64_t> frameTokens) {
    return [frameTokens = std::move(frameTokens)](std::int64_t frame, std::int64_t last) {
        const auto found = frameTokens.find(frame);
        return found != frameTokens.end() && found->second != last ? found->second : kRescueBlank;
    };
}

// Sets the process-wide switches for one test, and back to the process's own afterwards.
class BlankRescueTest : public ::testing::Test {
protected:
    void SetUp() override { switches({}); }
    void TearDown() override { RescueManager::resetBlankRescueSwitchesForTesting(processEnvironment()); }
    static void switches(std::map<std::string, std::string, std::less<>> variables) {
        RescueManager::resetBlankRescueSwitchesForTesting(fixedEnvironment(std::move(variables)));
    }
};

bool rescueSameArray(const std::optional<MultiArray>& a, const std::optional<MultiArray>& b) {
    if (!a || !b) return !a && !b;
    return a->isSameArray(*b);
}

std::vector<double> rescueMelValues(const std::vector<float>& mel) { return {mel.begin(), mel.end()}; }

TEST_F(BlankRescueTest, TheSwitchesAreReadFromTheEnvironmentWithTheirDefaults) {
    struct Row {
        std::optional<std::string> disable, threshold;
        bool enabled;
        float rmsThreshold;
        bool tracks;
    };
    const Row rows[] = {
        {std::nullopt, std::nullopt, true, 0.0025f, true},
        {"0", "0.01", true, 0.01f, true},
        {"FaLsE", "2.5e-2", true, 0.025f, true},
        {"No", "abc", true, 0.0025f, true},
        {"1", std::nullopt, false, 0.0025f, false},
        {"yes", std::nullopt, false, 0.0025f, false},
        {"true", std::nullopt, false, 0.0025f, false},
        {"", std::nullopt, false, 0.0025f, false},
        {"nope", std::nullopt, false, 0.0025f, false},
        {std::nullopt, "0", true, 0.0f, false},
        {std::nullopt, "-0.5", true, -0.5f, false},
        {std::nullopt, "", true, 0.0025f, true},
        {std::nullopt, "0.01x", true, 0.0025f, true},
        {std::nullopt, "nan", true, 0.0025f, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.disable.value_or("unset") + " / " + row.threshold.value_or("unset"));
        std::map<std::string, std::string, std::less<>> variables;
        if (row.disable) variables["CORAVOX_DISABLE_BLANK_RESCUE"] = *row.disable;
        if (row.threshold) variables["CORAVOX_RESCUE_RMS_THRESHOLD"] = *row.threshold;
        switches(variables);
        EXPECT_EQ(RescueManager::blankRescueEnabled(), row.enabled);
        EXPECT_EQ(RescueManager::rescueRmsThreshold(), row.rmsThreshold);

        // Off: the chunk is decoded but never tracked, and no open span is flushed.
        RescueRig rig(rescueTokensAt({}));
        rig.manager.processChunk(rescueChunkOf({0.3f, 0.3f}));
        rig.manager.flushBlankSpan();
        EXPECT_EQ(rig.encoder.recorder->callCount(), row.tracks ? 3u : 1u);  // a blank span decodes two more
        EXPECT_EQ(rig.rescue().frameCursor, row.tracks ? 14 : 0);
        EXPECT_EQ(rig.manager.detectedBlankSpanCount(), row.tracks ? 1 : 0);
    }

    // Once read, a change of the environment is not seen.
    std::string value = "1";
    RescueManager::resetBlankRescueSwitchesForTesting([&](std::string_view name) -> std::optional<std::string> {
        if (name == "CORAVOX_DISABLE_BLANK_RESCUE") return value;
        return std::nullopt;
    });
    EXPECT_FALSE(RescueManager::blankRescueEnabled());
    value = "0";
    EXPECT_FALSE(RescueManager::blankRescueEnabled());
}

TEST_F(BlankRescueTest, LexicalContentIsALetterMarkOrNumberAnywhere) {
    const std::pair<std::string, bool> rows[] = {
        {"", false},          {",", false},           {"\u2581", false},  {"?!.", false},  {" \t", false},
        {"\u20ac", false},    {"\u2581,", false},     {"a", true},        {"\u2581guten", true}, {",7", true},
        {"\u65e5", true},     {"\u0301", true},       {"\u0663", true},   {"\u2166", true},  {"..\u00e9", true},
    };
    for (const auto& [text, lexical] : rows) {
        EXPECT_EQ(RescueManager::containsLexicalContent(text), lexical) << text;
    }
}

TEST_F(BlankRescueTest, ASpanIsBlankUnlessALexicalTokenStartsNearIt) {
    // Thresholds are read as written; the windows hold constant levels, so the level of a window is
    // exactly its sample value.
    struct Row {
        std::string name;
        std::string threshold;
        std::vector<float> levels;
        std::map<std::int64_t, std::int64_t> streamTokens;  // frame of the chunk → token
        std::int64_t blankSpans;
    };
    const Row rows[] = {
        {"a level equal to the threshold is speech", "0.25", {0.25f, 0.25f}, {}, 1},
        {"just under it is quiet", "0.25", {0.2499f, 0.2499f}, {}, 0},
        {"one speech window is dropped uncounted", "0.0025", {0.3f}, {}, 0},
        {"a lone comma is no text", "0.0025", {0.3f, 0.3f}, {{1, kRescueComma}}, 1},
        {"a word is", "0.0025", {0.3f, 0.3f}, {{1, kRescueGuten}}, 0},
        // Speech on frames 2 and 3: tokens count from frame 1 to frame 8, both ends included.
        {"a word one frame before", "0.0025", {0, 0, 0.3f, 0.3f}, {{1, kRescueTag}}, 0},
        {"a word two frames before", "0.0025", {0, 0, 0.3f, 0.3f}, {{0, kRescueTag}}, 1},
        {"a word five frames after", "0.0025", {0, 0, 0.3f, 0.3f}, {{8, kRescueTag}}, 0},
        {"a word six frames after", "0.0025", {0, 0, 0.3f, 0.3f}, {{9, kRescueTag}}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        switches({{"CORAVOX_RESCUE_RMS_THRESHOLD", row.threshold}});
        std::map<std::int64_t, std::int64_t> tokens;
        for (const auto& [frame, token] : row.streamTokens) tokens[kStreamFirstFrame + frame] = token;
        RescueRig rig(rescueTokensAt(tokens));
        rig.manager.processChunk(rescueChunkOf(row.levels));

        EXPECT_EQ(rig.manager.detectedBlankSpanCount(), row.blankSpans);
        // Each blank span is decoded again, as two chunks.
        EXPECT_EQ(rig.encoder.recorder->callCount(), 1u + 2u * static_cast<std::size_t>(row.blankSpans));
        const RescueProbe::RescueState tracker = rig.rescue();
        EXPECT_EQ(tracker.frameCursor, 14);
        EXPECT_FALSE(tracker.spanOpen);
        EXPECT_FALSE(tracker.inBlankRescue);
        EXPECT_EQ(tracker.spanSpeechWindows, 0);
        EXPECT_TRUE(tracker.spanAudio.empty());
        // Closing empties the pre-roll; the quiet windows after the span fill it again, up to three.
        EXPECT_EQ(tracker.preRollTail, std::vector<float>(3 * kWindow, 0.0f));
        // The stream's own tokens are all still there.
        EXPECT_EQ(rig.state().accumulatedTokenIds.size(), row.streamTokens.size());
    }
}

TEST_F(BlankRescueTest, ABlankSpanIsDecodedAgainAsTheSpanPaddedToAChunkThenAChunkOfSilence) {
    // Two speech windows open the stream: the span is them and its two closing quiet windows,
    // 5120 samples without pre-roll. Neither decode finds any text.
    RescueRig rig(rescueTokensAt({}));
    ScopedAppLogTap tap{"NemotronMultilingualStreaming"};
    const std::vector<float> chunk = rescueChunkOf({0.3f, 0.3f});
    rig.manager.processChunk(chunk);

    EXPECT_EQ(rig.manager.detectedBlankSpanCount(), 1);
    EXPECT_EQ(rig.manager.blankRescueCount(), 0);
    EXPECT_EQ(tap.messages(AppLogger::Level::info),
              std::vector<std::string>{"Blank-span rescue found no lexical content in a 0.32s span at frame 0"});
    EXPECT_TRUE(rig.state().accumulatedTokenIds.empty());
    EXPECT_TRUE(rig.partials.empty());

    const auto calls = rig.encoder.recorder->calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].cacheChannel, static_cast<float>(kStreamChunksIn));
    // The second decode starts from fresh caches, without the stream's mel carry-over.
    EXPECT_EQ(calls[1].cacheChannel, 0.0f);
    EXPECT_EQ(calls[1].cacheLen, 1);
    EXPECT_EQ(calls[2].cacheChannel, 1.0f);

    std::vector<float> first(chunk.begin(), chunk.begin() + 4 * kWindow);
    first.resize(kRescueChunk, 0.0f);  // the span, then 12 800 zeros
    const std::vector<float> silence(kRescueChunk, 0.0f);
    const NemotronMelExtractor mel(rig.config.melFeatures);
    const MultiArray firstMel = mel.extract(first);
    const auto input = [&](const std::optional<MultiArray>& cache, const MultiArray& of) {
        return RescueManager::makeEncoderMelInput(cache, of, rig.config.totalMelFrames, rig.config.melFeatures,
                                                  rig.config.preEncodeCache)
            .values();
    };
    EXPECT_EQ(rescueMelValues(calls[1].mel), input(std::nullopt, firstMel));
    EXPECT_EQ(rescueMelValues(calls[2].mel),
              input(RescueManager::makeMelCacheTail(firstMel, rig.config.melFeatures, rig.config.preEncodeCache),
                    mel.extract(silence)));
    // The stream's own chunk had a different input: the comparison can tell chunks apart.
    EXPECT_NE(rescueMelValues(calls[0].mel), rescueMelValues(calls[2].mel));
}

TEST_F(BlankRescueTest, ASpanStillOpenAtTheEndIsJudgedWithItsPreRoll) {
    // Speech on the last two windows: the span has three windows of pre-roll and no closing run.
    RescueRig rig(rescueTokensAt({}));
    ScopedAppLogTap tap{"NemotronMultilingualStreaming"};
    rig.manager.processChunk(rescueChunkOf({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.3f, 0.3f}));
    RescueProbe::RescueState open = rig.rescue();
    EXPECT_TRUE(open.spanOpen);
    EXPECT_EQ(open.spanStartFrame, 12);
    EXPECT_EQ(open.spanPreRollFrames, 3);
    EXPECT_EQ(open.spanAudio.size(), 5 * kWindow);
    EXPECT_EQ(rig.manager.detectedBlankSpanCount(), 0);

    rig.manager.flushBlankSpan();
    EXPECT_EQ(rig.manager.detectedBlankSpanCount(), 1);
    EXPECT_EQ(tap.messages(AppLogger::Level::info),
              std::vector<std::string>{"Blank-span rescue found no lexical content in a 0.40s span at frame 9"});
    EXPECT_FALSE(rig.rescue().spanOpen);
    rig.manager.flushBlankSpan();  // nothing open any more
    EXPECT_EQ(rig.manager.detectedBlankSpanCount(), 1);
    EXPECT_EQ(rig.encoder.recorder->callCount(), 3u);
}

TEST_F(BlankRescueTest, OnlyWholeWindowsAreTrackedAndASpanCarriesAcrossChunks) {
    RescueRig rig(rescueTokensAt({}));
    rig.manager.processChunk(std::vector<float>(1000, 0.3f));
    EXPECT_EQ(rig.rescue().frameCursor, 0);
    EXPECT_FALSE(rig.rescue().spanOpen);
    EXPECT_EQ(RescueProbe::Rescue::chunkCount(rig.manager), 1);  // decoded all the same

    // 2000 samples: one window, the rest unseen.
    std::vector<float> partial(2000, 0.0f);
    std::fill(partial.begin() + 1280, partial.end(), 0.3f);
    rig.manager.processChunk(partial);
    EXPECT_EQ(rig.rescue().frameCursor, 1);
    EXPECT_FALSE(rig.rescue().spanOpen);
    EXPECT_EQ(rig.rescue().preRollTail.size(), kWindow);

    // Speech from the last window of one chunk into the next; a third chunk closes the span.
    rig.manager.processChunk(rescueWindows({0, 0.3f}));
    RescueProbe::RescueState open = rig.rescue();
    EXPECT_TRUE(open.spanOpen);
    EXPECT_EQ(open.spanStartFrame, 2);
    EXPECT_EQ(open.spanPreRollFrames, 2);
    rig.manager.processChunk(rescueWindows({0.3f, 0, 0.3f}));
    open = rig.rescue();
    EXPECT_EQ(open.spanSpeechWindows, 3);
    EXPECT_EQ(open.spanLastSpeechFrame, 5);
    EXPECT_EQ(open.spanAudio.size(), 6 * kWindow);
    EXPECT_EQ(rig.manager.detectedBlankSpanCount(), 0);
    ScopedAppLogTap tap{"NemotronMultilingualStreaming"};
    rig.manager.processChunk(rescueWindows({0, 0}));
    EXPECT_FALSE(rig.rescue().spanOpen);
    EXPECT_EQ(rig.rescue().frameCursor, 8);
    EXPECT_EQ(rig.manager.detectedBlankSpanCount(), 1);
    EXPECT_EQ(tap.messages(AppLogger::Level::info),
              std::vector<std::string>{"Blank-span rescue found no lexical content in a 0.64s span at frame 0"});
}

TEST_F(BlankRescueTest, ASpanPastFifteenSecondsKeepsCountingButIsDroppedUnjudged) {
    RescueRig rig(rescueTokensAt({}));
    const std::vector<float> speech = rescueChunkOf(std::vector<float>(14, 0.3f));
    for (int i = 0; i < 13; ++i) rig.manager.processChunk(speech);  // 232 960 samples
    EXPECT_FALSE(rig.rescue().spanOverflowed);
    EXPECT_EQ(rig.rescue().spanAudio.size(), 13 * kRescueChunk);
    rig.manager.processChunk(speech);
    RescueProbe::RescueState open = rig.rescue();
    EXPECT_TRUE(open.spanOpen);
    EXPECT_TRUE(open.spanOverflowed);
    EXPECT_TRUE(open.spanAudio.empty());
    EXPECT_EQ(open.spanSpeechWindows, 14 * 14);

    rig.manager.processChunk(rescueChunkOf({}));
    EXPECT_FALSE(rig.rescue().spanOpen);
    EXPECT_FALSE(rig.rescue().spanOverflowed);
    EXPECT_EQ(rig.manager.detectedBlankSpanCount(), 0);
    EXPECT_EQ(rig.encoder.recorder->callCount(), 15u);
}

TEST_F(BlankRescueTest, WithoutAnEncoderOrTokenizerARescueChangesNothing) {
    RescueManager manager;
    const RescueProbe::StreamState before = RescueProbe::streamState(manager);
    const RescueProbe::RescueState tracker = RescueProbe::rescueState(manager);
    RescueProbe::Rescue::rescueBlankSpan(manager, rescueWindows({0.3f, 0.3f}), 0, 2);
    EXPECT_EQ(RescueProbe::rescueState(manager), tracker);
    EXPECT_EQ(RescueProbe::streamState(manager).accumulatedTokenIds, before.accumulatedTokenIds);
    EXPECT_EQ(RescueProbe::streamState(manager).absoluteFrameBase, before.absoluteFrameBase);
    EXPECT_FALSE(RescueProbe::streamState(manager).cacheChannel);
}

// The stream before a rescue: tokens "guten" (frame 2), <de>, "tag" (frame 10), a parked next chunk.
struct RescueSetup {
    RescueRig rig;
    RescueProbe::StreamState before;
    std::int64_t chunkCountBefore = 0;

    explicit RescueSetup(FrameScript secondDecode) : rig(std::move(secondDecode)) {
        // A quiet chunk with its successor: the successor is encoded ahead and parked.
        rig.manager.processChunk(rescueChunkOf({}), rescueChunkOf({}));
        const auto timing = [](std::int64_t id, std::string token, std::int64_t frame) {
            const double start = static_cast<double>(frame) * 0.08;
            return TokenTiming{std::move(token), id, start, 0.08 + start, 1.0f};
        };
        RescueProbe::Rescue::setTokens(rig.manager, {kRescueGuten, kRescueGerman, kRescueTag},
                                       {timing(kRescueGuten, "\u2581guten", 2), timing(kRescueTag, "\u2581tag", 10)});
        before = rig.state();
        chunkCountBefore = RescueProbe::Rescue::chunkCount(rig.manager);
    }

    void expectStreamPutBack() const {
        const RescueProbe::StreamState after = rig.state();
        EXPECT_TRUE(rescueSameArray(after.cacheChannel, before.cacheChannel));
        EXPECT_TRUE(rescueSameArray(after.cacheTime, before.cacheTime));
        EXPECT_TRUE(rescueSameArray(after.cacheLen, before.cacheLen));
        EXPECT_TRUE(rescueSameArray(after.melCache, before.melCache));
        EXPECT_TRUE(rescueSameArray(after.hState, before.hState));
        EXPECT_TRUE(rescueSameArray(after.cState, before.cState));
        EXPECT_TRUE(rescueSameArray(after.prefetchedEncoded, before.prefetchedEncoded));
        EXPECT_TRUE(rescueSameArray(after.prefetchedEncoderProj, before.prefetchedEncoderProj));
        EXPECT_EQ(after.encoderState, before.encoderState);
        EXPECT_EQ(after.lastToken, before.lastToken);
        EXPECT_EQ(after.absoluteFrameBase, before.absoluteFrameBase);
        EXPECT_EQ(after.processedChunks, before.processedChunks);
        EXPECT_EQ(after.vadConsecutiveLowChunks, before.vadConsecutiveLowChunks);
        EXPECT_EQ(RescueProbe::Rescue::chunkCount(rig.manager), chunkCountBefore);
        EXPECT_TRUE(RescueProbe::partialCallback(rig.manager));
        EXPECT_FALSE(rig.rescue().inBlankRescue);
    }
};

TEST_F(BlankRescueTest, ARescueMergesItsTokensWhereTheyBelongAndPutsTheStreamBack) {
    // The second decode (frames from 0, stamped from the span's frame 2 on): "wort" on its frame 0,
    // a tag on frame 1, a comma on frame 5, past the span's end at frame 5 (0.40 s).
    RescueSetup setup(rescueTokensAt({{0, kRescueWort}, {1, kRescueEnglish}, {5, kRescueComma}}));
    RescueRig& rig = setup.rig;
    ASSERT_TRUE(setup.before.prefetchedEncoded);
    const std::size_t encoderCalls = rig.encoder.recorder->callCount();
    ScopedAppLogTap tap{"NemotronMultilingualStreaming"};

    RescueProbe::Rescue::rescueBlankSpan(rig.manager, rescueWindows({0.3f, 0.3f, 0, 0}), 2, 5);

    const RescueProbe::StreamState after = rig.state();
    // "wort" starts with "guten" and goes after it, past the tag; the rescued tag is left out.
    const std::vector<std::int64_t> ids{kRescueGuten, kRescueGerman, kRescueWort, kRescueComma, kRescueTag};
    EXPECT_EQ(after.accumulatedTokenIds, ids);
    const double wortStart = 2 * 0.08, spanEnd = 5 * 0.08;
    const std::vector<TokenTiming> timings{setup.before.accumulatedTokenTimings[0],
                                           {"\u2581wort", kRescueWort, wortStart, 0.08 + wortStart, 1.0f},
                                           {",", kRescueComma, spanEnd, spanEnd + 0.08, 1.0f},
                                           setup.before.accumulatedTokenTimings[1]};
    EXPECT_EQ(after.accumulatedTokenTimings, timings);
    EXPECT_EQ(rig.manager.blankRescueCount(), 1);
    EXPECT_EQ(tap.messages(AppLogger::Level::info),
              std::vector<std::string>{"Blank-span rescue recovered 2 token(s) from a 0.32s span at frame 2"});
    // Once, with the whole transcript, and not during the second decode's chunks.
    EXPECT_EQ(rig.partials, std::vector<std::string>{rig.tokenizer->decode(ids).text});
    EXPECT_NE(rig.partials[0].find("wort"), std::string::npos);
    EXPECT_EQ(rig.encoder.recorder->callCount(), encoderCalls + 2);
    setup.expectStreamPutBack();

    // The next chunk takes the parked encoder output and the caches left before the rescue.
    rig.manager.processChunk(rescueChunkOf({}));
    EXPECT_EQ(rig.encoder.recorder->callCount(), encoderCalls + 2);
    EXPECT_FALSE(rig.state().prefetchedEncoded);
    EXPECT_EQ(rig.state().cacheChannel->value(0), setup.before.cacheChannel->value(0));
}

TEST_F(BlankRescueTest, AStatefulEncoderDecodesTheSpanWithANewStateAndGetsItsOwnBack) {
    RescueRig rig(rescueTokensAt({}), true);
    const std::shared_ptr<platform::ml::ModelState> streamState = rig.state().encoderState;
    ASSERT_TRUE(streamState);
    rig.manager.processChunk(rescueChunkOf({0.3f, 0.3f}));
    EXPECT_EQ(rig.manager.detectedBlankSpanCount(), 1);
    EXPECT_EQ(rig.state().encoderState, streamState);
    rig.manager.processChunk(rescueChunkOf({}));

    std::vector<std::int64_t> counts;
    for (const auto& call : rig.encoder.recorder->calls()) counts.push_back(call.chunkCount);
    // The stream's chunk, the two chunks of the second decode from a new state, the stream again.
    EXPECT_EQ(counts, (std::vector<std::int64_t>{0, 0, 1, 1}));
}

TEST_F(BlankRescueTest, AFailedSecondDecodeTakesBackItsTokensAndPutsTheStreamBack) {
    // "wort" in the first chunk of the second decode, a failure in its second chunk.
    const FrameScript words = rescueTokensAt({{0, kRescueWort}});
    RescueSetup setup([words](std::int64_t frame, std::int64_t last) -> std::int64_t {
        if (frame == 14) throw std::runtime_error("second decode broke");
        return words(frame, last);
    });
    RescueRig& rig = setup.rig;
    try {
        RescueProbe::Rescue::rescueBlankSpan(rig.manager, rescueWindows({0.3f, 0.3f, 0, 0}), 2, 4);
        ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "second decode broke");
    }
    // "wort" would otherwise stay behind "tag", later in the lists than a token it precedes.
    EXPECT_EQ(rig.state().accumulatedTokenIds, setup.before.accumulatedTokenIds);
    EXPECT_EQ(rig.state().accumulatedTokenTimings, setup.before.accumulatedTokenTimings);
    EXPECT_EQ(rig.manager.blankRescueCount(), 0);
    EXPECT_TRUE(rig.partials.empty());
    setup.expectStreamPutBack();
}

// The stream emits a comma (no lexical content) on its first frame, so a span there is blank; the
// second decode, which alone sees frames below the stream's, breaks while `broken` is set.
struct FailingRescueRig {
    std::shared_ptr<bool> broken = std::make_shared<bool>(true);
    RescueRig rig{[broken = broken](std::int64_t frame, std::int64_t last) -> std::int64_t {
        if (frame < kStreamFirstFrame && *broken) throw std::runtime_error("second decode broke");
        return frame == kStreamFirstFrame && last != kRescueComma ? kRescueComma : kRescueBlank;
    }};
};

std::string failedRescueLine(std::int64_t frame) {
    return "Blank-span rescue of the span at frame " + std::to_string(frame) +
           " failed: second decode broke; the span is left as decoded";
}

TEST_F(BlankRescueTest, AFailedRescueIsLoggedAndItsChunkCountsAsDone) {
    FailingRescueRig failing;
    RescueRig& rig = failing.rig;
    ScopedAppLogTap tap{"NemotronMultilingualStreaming"};
    // Two spans in one chunk: the first rescue's failure no longer stops the tracking of the rest.
    EXPECT_NO_THROW(rig.manager.processChunk(rescueChunkOf({0.3f, 0.3f, 0, 0, 0.3f, 0.3f})));
    const RescueProbe::RescueState tracker = rig.rescue();
    EXPECT_EQ(rig.manager.detectedBlankSpanCount(), 2);
    EXPECT_EQ(rig.manager.blankRescueCount(), 0);
    EXPECT_EQ(tracker.frameCursor, 14);
    EXPECT_FALSE(tracker.spanOpen);
    EXPECT_FALSE(tracker.inBlankRescue);
    EXPECT_EQ(tap.messages(AppLogger::Level::warning),
              (std::vector<std::string>{failedRescueLine(0), failedRescueLine(4)}));
    // The chunk's own decode stands, once, and the stream is where the chunk left it.
    EXPECT_EQ(rig.state().accumulatedTokenIds, std::vector<std::int64_t>{kRescueComma});
    EXPECT_EQ(rig.state().processedChunks, 1);
    EXPECT_EQ(rig.state().absoluteFrameBase, 14);
    EXPECT_EQ(rig.state().lastToken, kRescueComma);
    EXPECT_TRUE(RescueProbe::partialCallback(rig.manager));

    // A span the utterance's end cuts off fails the same way at the flush.
    rig.manager.processChunk(rescueChunkOf(std::vector<float>(14, 0.3f)));
    tap.clear();
    EXPECT_NO_THROW(rig.manager.flushBlankSpan());
    EXPECT_EQ(rig.manager.detectedBlankSpanCount(), 3);
    EXPECT_EQ(tap.messages(AppLogger::Level::warning), std::vector<std::string>{failedRescueLine(14)});
    EXPECT_FALSE(rig.rescue().spanOpen);
}

TEST_F(BlankRescueTest, ACallRetriedAfterAFailedRescueNeverDecodesTheChunkAgain) {
    for (const bool throughFinish : {false, true}) {
        SCOPED_TRACE(throughFinish ? "finish" : "process");
        FailingRescueRig failing;
        RescueRig& rig = failing.rig;
        const std::vector<float> chunk = rescueChunkOf({0.3f, 0.3f});
        if (throughFinish) {
            // Ten windows wait in the buffer; finish pads them to a chunk.
            rig.manager.process(std::span<const float>(chunk).first(10 * kWindow));
            EXPECT_EQ(rig.state().processedChunks, 0);
            EXPECT_EQ(rig.manager.finish(), ",");
        } else {
            EXPECT_EQ(rig.manager.process(chunk), "");
        }
        EXPECT_EQ(rig.manager.detectedBlankSpanCount(), 1);
        EXPECT_EQ(rig.state().processedChunks, 1);
        EXPECT_EQ(rig.state().absoluteFrameBase, 14);

        // The retry a caller makes once the fault is gone finds nothing left to decode.
        *failing.broken = false;
        if (throughFinish) {
            EXPECT_EQ(rig.manager.finish(), "");
            EXPECT_EQ(rig.manager.lastDecodeStats().tokenCount, 0);
        } else {
            rig.manager.process(std::span<const float>{});
            EXPECT_EQ(rig.state().accumulatedTokenIds, std::vector<std::int64_t>{kRescueComma});
            EXPECT_EQ(rig.manager.getTokenTimings().size(), 1u);
        }
        EXPECT_EQ(rig.state().processedChunks, 1);
        EXPECT_EQ(rig.state().absoluteFrameBase, 14);
        // The stream's chunk and the second decode's first, which broke.
        EXPECT_EQ(rig.encoder.recorder->callCount(), 2u);
    }
}

TEST_F(BlankRescueTest, AudioThatIsNoNumberIsTakenAsSilence) {
    // "guten" on every frame whose audio reached the encoder as NaN, and on the first frame of
    // the second chunk: a chunk of NaN first must end as a chunk of silence first does.
    struct Outcome {
        std::vector<std::int64_t> ids;
        std::vector<TokenTiming> timings;
        RescueProbe::RescueState tracker;
        std::vector<std::vector<float>> mels;
        std::int64_t spans = 0;
    };
    const auto run = [](float firstChunkLevel) {
        RescueRig rig(TokenScript([](std::int64_t last, const std::vector<float>& frame) -> std::int64_t {
            const bool word = std::isnan(frame.at(1)) || std::lround(frame.at(0)) == kStreamFirstFrame + 14;
            return word && last != kRescueGuten ? kRescueGuten : kRescueBlank;
        }));
        rig.manager.process(std::vector<float>(kRescueChunk, firstChunkLevel));
        EXPECT_TRUE(rig.state().accumulatedTokenIds.empty());
        EXPECT_FALSE(rig.rescue().spanOpen);
        rig.manager.process(rescueChunkOf({0.3f, 0.3f}));
        Outcome outcome{rig.state().accumulatedTokenIds, rig.state().accumulatedTokenTimings, rig.rescue(), {},
                        rig.manager.detectedBlankSpanCount()};
        for (const auto& call : rig.encoder.recorder->calls()) outcome.mels.push_back(call.mel);
        return outcome;
    };
    const Outcome silent = run(0.0f);
    const Outcome nan = run(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(nan.ids, std::vector<std::int64_t>{kRescueGuten});
    EXPECT_EQ(nan.ids, silent.ids);
    EXPECT_EQ(nan.timings, silent.timings);
    EXPECT_EQ(nan.tracker, silent.tracker);
    EXPECT_EQ(nan.spans, 0);
    ASSERT_EQ(nan.mels.size(), 2u);
    EXPECT_EQ(nan.mels, silent.mels);
}

TEST_F(BlankRescueTest, ACallIntoTheManagerFromItsOwnCallbackIsRefusedNotAwaited) {
    RescueRig rig(rescueTokensAt({{kStreamFirstFrame, kRescueGuten}}));
    std::vector<std::string> refusals;
    rig.manager.setPartialCallback([&](const std::string&) {
        try {
            rig.manager.getPartialTranscript();
        } catch (const std::logic_error& error) {
            refusals.emplace_back(error.what());
        }
        rig.manager.detectedLanguage();  // the manager logs what its callback throws
    });
    ScopedAppLogTap tap{"NemotronMultilingualStreaming"};
    rig.manager.processChunk(rescueChunkOf({}));
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_NE(refusals[0].find("called from its own partial transcript callback"), std::string::npos);
    const std::vector<std::string> errors = tap.messages(AppLogger::Level::error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with("Partial transcript callback failed: ")) << errors[0];
    EXPECT_NE(errors[0].find(refusals[0]), std::string::npos) << errors[0];
    // The chunk completed, and the lock is free again for the same thread.
    EXPECT_EQ(rig.state().processedChunks, 1);
    EXPECT_EQ(rig.manager.getPartialTranscript(), "guten");
}

TEST_F(BlankRescueTest, NewTokensGoWhereTheirFirstStartTimeBelongs) {
    const auto at = [](std::int64_t id, double start) { return TokenTiming{"t", id, start, start + 0.08, 1.0f}; };
    constexpr std::int64_t a = 10, b = 11, tag = 90, x = 20, y = 21;
    struct Row {
        std::string name;
        std::vector<std::int64_t> ids;
        std::vector<TokenTiming> timings;
        std::vector<TokenTiming> newTimings;
        std::set<std::int64_t> untimed;
        double fallback;
        std::vector<std::int64_t> mergedIds;
        std::size_t timingPosition;
    };
    const Row rows[] = {
        {"after an equal start", {a, b}, {at(a, 0.16), at(b, 0.4)}, {at(x, 0.16), at(y, 0.2)}, {90}, 0,
         {a, x, y, b}, 1},
        {"past a tag", {a, tag, b}, {at(a, 0.16), at(b, 0.4)}, {at(x, 0.2), at(y, 0.24)}, {90}, 0,
         {a, tag, x, y, b}, 1},
        {"a leading tag is passed over", {tag, a}, {at(a, 0.4)}, {at(x, 0.2), at(y, 0.24)}, {90}, 0, {tag, x, y, a}, 0},
        {"nothing later: appended", {a, tag}, {at(a, 0.16)}, {at(x, 0.2), at(y, 0.24)}, {90}, 0, {a, tag, x, y}, 1},
        {"no timings: the fallback time", {a, b}, {at(a, 0.16), at(b, 0.4)}, {}, {90}, 0.3, {a, x, y, b}, 1},
        {"no untimed ids", {a, b}, {at(a, 0.16), at(b, 0.4)}, {at(x, 0.5), at(y, 0.6)}, {}, 0, {a, b, x, y}, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const RescueManager::MergedTokens merged =
            RescueManager::mergeRescuedTokens(row.ids, row.timings, {x, y}, row.newTimings, row.untimed, row.fallback);
        EXPECT_EQ(merged.ids, row.mergedIds);
        std::vector<TokenTiming> timings = row.timings;
        timings.insert(timings.begin() + static_cast<std::ptrdiff_t>(row.timingPosition), row.newTimings.begin(),
                       row.newTimings.end());
        EXPECT_EQ(merged.timings, timings);
    }
}

}  // namespace
}  // namespace coravox
