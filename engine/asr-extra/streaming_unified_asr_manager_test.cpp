/*
 * Runs the streaming manager against scripted networks and checks which windows it encodes, which
 * frames it decodes and what text and timings come out. Most tests append silence, let the due
 * windows run, call finish and then compare the calls the networks recorded with hand-computed
 * numbers. The tokens come from the joint script and not from the audio, so a frame decoded twice
 * or skipped shows up directly in the transcript. The last test uses a burst of noise instead, to
 * check which samples each window was given.
 */
#include "engine/asr-extra/streaming_unified_asr_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "engine/asr-extra/testing/streaming_unified_models.h"
#include "engine/asr-extra/testing/unified_scripted_models.h"
#include "engine/foundation/asr_error.h"
#include "engine/hub/model_hub.h"
#include "engine/hub/model_registry.h"
#include "engine/hub/testing/console_lines.h"
#include "platform/ml/ml_error.h"
#include "tests/support/loopback_model_hub.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;

using platform::ml::ComputeUnits;
using platform::ml::ModelConfiguration;
using unifiedtest::JointAnswer;
using unifiedtest::JointCall;
using unifiedtest::ScriptedUnifiedDecoder;
using unifiedtest::ScriptedUnifiedEncoder;
using unifiedtest::ScriptedUnifiedJoint;

constexpr std::int64_t kBlank = 1024;
// One encoder frame is 1280 samples at 16 kHz, or 0.08 s.
constexpr double kFrameSeconds = 1280.0 / 16000.0;

// The first three values are the left context, the chunk and the look-ahead in encoder frames. For
// 13 and 13 the first window needs 26 * 1280 = 33280 samples, each later one ends 13 * 1280 =
// 16640 further on, and a full window spans 96 * 1280 = 122880.
UnifiedConfig preset(std::int64_t chunkFrames, std::int64_t rightFrames) {
    return UnifiedConfig{70, chunkFrames, rightFrames, 16000, 1280, 128, 2, 640, kBlank, 10};
}
const UnifiedConfig k2080 = preset(13, 13);

// The leading U+2581 marks the start of a word, so 5 and 6 join to "hello" while 7 begins a new
// word.
const std::map<std::int64_t, std::string> kVocabulary{{5, "\u2581hel"}, {6, "lo"}, {7, "\u2581world"}, {8, "!"}};

platform::PcmBuffer monoBuffer(const std::vector<float>& samples) {
    // The capacity is at least 1 even for an empty vector; the frame length set next holds the
    // real count.
    auto buffer = platform::PcmBuffer::make(*AudioConverter::monoFloatFormat(16000),
                                            static_cast<std::uint32_t>(std::max<std::size_t>(samples.size(), 1)));
    buffer->setFrameLength(static_cast<std::uint32_t>(samples.size()));
    std::copy(samples.begin(), samples.end(), buffer->floatChannelData(0));
    return std::move(*buffer);
}

// Token 5 on the first joint call of every frame, then the blank: one timing per decoded frame.
JointAnswer tokenOnEveryFrame(const JointCall& call) {
    return call.indexOnFrame == 0 ? JointAnswer{5, 0.5f} : JointAnswer{kBlank, 0.9f};
}

// The tokens in order on a local frame of whichever window decodes it, then the blank.
ScriptedUnifiedJoint::Script byLocalFrame(std::map<std::int64_t, std::vector<std::int64_t>> tokens) {
    return [tokens = std::move(tokens)](const JointCall& call) {
        // Only the local frame is looked up, not the window. If two windows decode the same local
        // frame, the tokens come out twice, so tests have to choose frames that one window alone
        // decodes.
        const auto it = tokens.find(call.frame);
        if (it == tokens.end() || call.indexOnFrame >= it->second.size()) return JointAnswer{kBlank, 0.9f};
        return JointAnswer{it->second[call.indexOnFrame], 0.5f};
    };
}

std::vector<std::int64_t> framesOf(const std::vector<TokenTiming>& timings) {
    std::vector<std::int64_t> frames;
    // Rounding matters here: a start time divided by 0.08 can land just below the whole number,
    // and truncation would then report the frame before.
    for (const TokenTiming& timing : timings) frames.push_back(std::llround(timing.startTime / kFrameSeconds));
    return frames;
}

std::vector<std::int64_t> range(std::int64_t from, std::int64_t to) {
    std::vector<std::int64_t> values;
    for (std::int64_t v = from; v < to; ++v) values.push_back(v);
    return values;
}

std::vector<std::int64_t> melLengthsOf(const ScriptedUnifiedEncoder& encoder) {
    std::vector<std::int64_t> lengths;
    for (const auto& call : encoder.calls()) lengths.push_back(call.melLength);
    return lengths;
}

std::vector<std::int64_t> jointFramesOfWindow(const ScriptedUnifiedJoint& joint, std::int64_t window) {
    std::vector<std::int64_t> frames;
    for (const JointCall& call : joint.calls()) {
        // Several joint calls in a row on one frame count once. A frame that is revisited after
        // another one is listed again, so wrong order or repetition stays visible.
        if (call.window == window && (frames.empty() || frames.back() != call.frame)) frames.push_back(call.frame);
    }
    return frames;
}

template <class Error, class Call>
std::optional<Error> thrownBy(Call&& call) {
    try {
        call();
    } catch (const Error& error) {
        return error;
    }
    return std::nullopt;
}

// One manager over a folder of scripted networks.
struct Rig {
    Rig(testsupport::SyntheticModelRegistry& registry, const fs::path& folder, UnifiedConfig config,
        ScriptedUnifiedJoint::Script script,
        std::optional<unifiedtest::ScriptedEncoderOptions> encoderOptions = std::nullopt)
        : encoder(encoderOptions.value_or(unifiedtest::streamingEncoderOptions(config))),
          joint(std::move(script)),
          manager(std::nullopt, config, UnifiedEncoderPrecision::int8) {
        // The networks have to be registered under the folder before loadModels asks for them
        // there.
        unifiedtest::serveStreamingModels(registry, folder, config, UnifiedEncoderPrecision::int8,
                                          {encoder.model(), decoder.model(), joint.model(), kVocabulary});
        manager.loadModels(folder);
    }

    // Appends in pieces, running the windows after each.
    void stream(const std::vector<float>& samples, std::size_t piece = 4000) {
        for (std::size_t at = 0; at < samples.size(); at += piece) {
            // The last piece may be shorter: 49920 samples in pieces of 20000 go in as 20000,
            // 20000 and 9920.
            const auto end = samples.begin() + static_cast<std::ptrdiff_t>(std::min(samples.size(), at + piece));
            manager.appendAudio(monoBuffer(std::vector<float>(samples.begin() + static_cast<std::ptrdiff_t>(at), end)));
            manager.processBufferedAudio();
        }
    }

    // Members are built in this order and destroyed in reverse, so the manager goes away before
    // the scripted networks it uses.
    ScriptedUnifiedEncoder encoder;
    ScriptedUnifiedDecoder decoder;
    ScriptedUnifiedJoint joint;
    StreamingUnifiedAsrManager manager;
};

class StreamingUnifiedAsrManagerTest : public ::testing::Test {
protected:
    fs::path folder() const { return temp.path() / "models" / "parakeet-unified-en-0.6b"; }

    testsupport::TempDir temp;
    testsupport::SyntheticModelRegistry registry;
};

TEST(StreamingUnifiedAsrManagerNamesTest, NamesAndDefaultsFollowTheGeometry) {
    struct Row {
        UnifiedConfig config;
        std::string displayName;
        std::string int8Encoder;
        std::string fp16Encoder;
    };
    // The milliseconds in the name are chunk plus look-ahead at 80 ms a frame: (13 + 13) * 80 =
    // 2080 and (7 + 1) * 80 = 640. The left context appears only in the file name.
    const Row rows[] = {
        {preset(13, 13), "Parakeet Unified 0.6B (2080ms)", "parakeet_unified_encoder_streaming_70_13_13_int8.mlmodelc",
         "parakeet_unified_encoder_streaming_70_13_13.mlmodelc"},
        {preset(7, 7), "Parakeet Unified 0.6B (1120ms)", "parakeet_unified_encoder_streaming_70_7_7_int8.mlmodelc",
         "parakeet_unified_encoder_streaming_70_7_7.mlmodelc"},
        {preset(2, 2), "Parakeet Unified 0.6B (320ms)", "parakeet_unified_encoder_streaming_70_2_2_int8.mlmodelc",
         "parakeet_unified_encoder_streaming_70_2_2.mlmodelc"},
        {preset(7, 1), "Parakeet Unified 0.6B (640ms)", "parakeet_unified_encoder_streaming_70_7_1_int8.mlmodelc",
         "parakeet_unified_encoder_streaming_70_7_1.mlmodelc"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.displayName);
        const StreamingUnifiedAsrManager int8(std::nullopt, row.config, UnifiedEncoderPrecision::int8);
        const StreamingUnifiedAsrManager fp16(ModelConfiguration{ComputeUnits::cpuOnly, false}, row.config,
                                              UnifiedEncoderPrecision::fp16);
        EXPECT_EQ(int8.displayName(), row.displayName);
        EXPECT_EQ(int8.encoderFileName(), row.int8Encoder);
        EXPECT_EQ(fp16.encoderFileName(), row.fp16Encoder);
        EXPECT_EQ(int8.requiredFiles(),
                  (std::set<std::string>{row.int8Encoder, "parakeet_unified_decoder.mlmodelc",
                                         "parakeet_unified_joint_decision_single_step.mlmodelc", "vocab.json"}));
        EXPECT_EQ(int8.config(), row.config);
        EXPECT_EQ(int8.encoderPrecision(), UnifiedEncoderPrecision::int8);
        EXPECT_EQ(fp16.encoderPrecision(), UnifiedEncoderPrecision::fp16);
        // With no configuration passed, the manager falls back to this default; the one passed
        // explicitly comes back unchanged.
        EXPECT_EQ(int8.configuration(), (ModelConfiguration{ComputeUnits::cpuAndNeuralEngine, true}));
        EXPECT_EQ(fp16.mlConfiguration(), (ModelConfiguration{ComputeUnits::cpuOnly, false}));
        EXPECT_FALSE(int8.isLoaded());
    }
}

TEST_F(StreamingUnifiedAsrManagerTest, EveryFrameIsDecodedOnceInTheWindowsOfEachConfiguration) {
    struct Row {
        UnifiedConfig config;
        std::size_t windows;  // for 12 s of audio, the closing one included
    };
    // The counts follow from the window ends. For 13 and 13, ends at 33280 + 16640 k fit into
    // 192000 samples for k = 0 to 9, which makes 10 windows, and the closing one makes 11.
    const Row rows[] = {{preset(13, 13), 11}, {preset(7, 7), 21}, {preset(2, 2), 75}, {preset(7, 1), 22}};
    const std::vector<float> audio(192000, 0.0f);
    for (const Row& row : rows) {
        const UnifiedConfig& config = row.config;
        SCOPED_TRACE(config.contextSuffix());
        // A folder for each configuration keeps the networks registered for one row apart from
        // those of the next.
        const fs::path where = folder() / config.contextSuffix();
        Rig rig(registry, where, config, tokenOnEveryFrame);
        const std::int64_t lead = (config.chunkFrames + config.rightFrames) * 1280;
        std::int64_t appended = 0;
        for (std::size_t at = 0; at < audio.size(); at += 4000) {
            rig.manager.appendAudio(monoBuffer(std::vector<float>(4000, 0.0f)));
            appended += 4000;
            rig.manager.processBufferedAudio();
            // The buffer keeps one window behind the scheduled end plus what is not scheduled yet.
            EXPECT_EQ(rig.manager.samplesGlobalStart() + rig.manager.bufferedSampleCount(), appended);
            // For 13 and 13 the limit is 122880 + 33280 = 156160 samples. All four limits lie
            // below the 192000 appended, so a buffer that is not trimmed fails here.
            EXPECT_LE(rig.manager.bufferedSampleCount(), config.windowSamples() + lead);
        }
        // 192000 / 1280 = 150 frames with one token each; the space before the first word is
        // dropped.
        std::string expected = "hel";
        for (int frame = 1; frame < 150; ++frame) expected += " hel";
        EXPECT_EQ(rig.manager.finish(), expected);

        const std::vector<std::int64_t> melLengths = melLengthsOf(rig.encoder);
        ASSERT_EQ(melLengths.size(), row.windows);
        EXPECT_EQ(rig.manager.processedChunks(), static_cast<std::int64_t>(row.windows));
        EXPECT_EQ(melLengths.front(), lead / 160);
        // A steady window holds left context, chunk and look-ahead and decodes just its chunk.
        const std::int64_t steady = static_cast<std::int64_t>(row.windows) - 2;
        EXPECT_EQ(melLengths[static_cast<std::size_t>(steady)], config.windowSamples() / 160);
        // Local frames 0 to 69 are context decoded by earlier windows, and those after the chunk
        // are look-ahead left to the next one.
        EXPECT_EQ(jointFramesOfWindow(rig.joint, steady), range(70, 70 + config.chunkFrames));
        EXPECT_EQ(jointFramesOfWindow(rig.joint, 0), range(0, config.chunkFrames));
        EXPECT_EQ(framesOf(rig.manager.consumeTokenTimings()), range(0, 150));
    }
}


TEST_F(StreamingUnifiedAsrManagerTest, TheRunningTranscriptReachesTheCallbackWithItsTimings) {
    // Windows 0, 1 and 2 all start at sample 0 and decode local frames 0-12, 13-25 and 26-38.
    Rig rig(registry, folder(), k2080, byLocalFrame({{3, {5, 6}}, {20, {7}}, {30, {999}}}));
    std::vector<std::string> reported;
    std::vector<std::string> readInside;
    std::vector<std::string> refusals;
    rig.manager.setPartialTranscriptCallback([&](const std::string& transcript) {
        reported.push_back(transcript);
        // Reading the transcript must work inside the callback, while starting a stream operation
        // there must be refused. The error is caught within the callback so that the outer run
        // goes on to its remaining windows.
        readInside.push_back(rig.manager.getPartialTranscript());
        try {
            rig.manager.processBufferedAudio();
        } catch (const ASRError& error) {
            refusals.push_back(error.what());
        }
    });
    // 66560 = 33280 + 2 * 16640, exactly enough for three windows.
    rig.manager.appendAudio(monoBuffer(std::vector<float>(66560, 0.0f)));
    rig.manager.processBufferedAudio();

    // The unknown id adds no text but still reports.
    EXPECT_EQ(reported, (std::vector<std::string>{"hello", "hello world", "hello world"}));
    EXPECT_EQ(readInside, reported);
    EXPECT_EQ(refusals, std::vector<std::string>(3, "ASR processing failed: A stream operation cannot start inside "
                                                    "the partial transcript callback"));
    // The unknown id is kept in this list, though it gets neither text nor a timing.
    EXPECT_EQ(rig.manager.accumulatedTokenIds(), (std::vector<std::int64_t>{5, 6, 7, 999}));
    EXPECT_EQ(rig.manager.processedChunks(), 3);

    // Two tokens of one frame share its start; the first ends there.
    const double hel = 3 * kFrameSeconds;
    const double world = 20 * kFrameSeconds;
    EXPECT_EQ(rig.manager.consumeTokenTimings(),
              (std::vector<TokenTiming>{{" hel", 5, hel, hel, 0.5f},
                                        {"lo", 6, hel, hel + kFrameSeconds, 0.5f},
                                        {" world", 7, world, world + kFrameSeconds, 0.5f}}));
    // Consuming hands the timings over and empties the list, so a second call finds nothing.
    EXPECT_TRUE(rig.manager.consumeTokenTimings().empty());

    // The closing window decodes the held-back frames 39-51 and finds nothing new.
    EXPECT_EQ(rig.manager.finish(), "hello world");
    EXPECT_EQ(reported.size(), 3u);
    EXPECT_EQ(rig.manager.processedChunks(), 4);
    // Window 2 decoded up to frame 38 and held its 13 look-ahead frames back; 66560 samples end
    // after frame 51.
    EXPECT_EQ(jointFramesOfWindow(rig.joint, 3), range(39, 52));

    // A reset stream starts from the blank and a zero decoder state, and hands out words.
    rig.manager.reset();
    EXPECT_EQ(rig.manager.getPartialTranscript(), "");
    EXPECT_TRUE(rig.manager.consumeTokenTimings().empty());
    EXPECT_TRUE(rig.manager.accumulatedTokenIds().empty());
    EXPECT_EQ(rig.manager.processedChunks(), 0);
    EXPECT_EQ(rig.manager.samplesGlobalStart() + rig.manager.bufferedSampleCount(), 0);
    // The scripted joint keeps its calls across the reset, so the old count is the index of the
    // first call of the new stream.
    const std::size_t before = rig.joint.calls().size();
    rig.manager.appendAudio(monoBuffer(std::vector<float>(66560, 0.0f)));
    // No processBufferedAudio call comes before this one, so finish itself has to run the three
    // due windows as well as the closing one.
    EXPECT_EQ(rig.manager.finish(), "hello world");
    const JointCall first = rig.joint.calls().at(before);
    EXPECT_EQ(first.label, kBlank);
    EXPECT_EQ(first.stateSteps, 0);
    // A word takes the start of its first token and the end of its last, so "hello" runs from the
    // start of " hel" to the end of "lo".
    EXPECT_EQ(rig.manager.consumeWordTimings(),
              (std::vector<WordTiming>{{"hello", hel, hel + kFrameSeconds}, {"world", world, world + kFrameSeconds}}));
    EXPECT_TRUE(rig.manager.consumeWordTimings().empty());
    // Three more reports show that the callback stays registered through the reset.
    EXPECT_EQ(reported.size(), 6u);
}

TEST_F(StreamingUnifiedAsrManagerTest, FinishDecodesTheTailAndTheHeldBackFrames) {
    struct Row {
        const char* name;
        std::int64_t samples;
        std::vector<std::int64_t> melLengths;  // per window, the closing one last
        std::int64_t frames;                   // decoded in all
    };
    // Mel lengths are samples / 160, and a partial last frame still counts: 20000 samples give 125
    // and 15.625 frames, decoded as 16. At 33280 the closing window covers the same samples as the
    // first but decodes frames 13 to 25, which the first one held back.
    const Row rows[] = {
        {"no audio", 0, {}, 0},
        {"less than a first window", 20000, {125}, 16},
        {"exactly a first window", 33280, {208, 208}, 26},
        {"a first window and a short tail", 40000, {208, 250}, 32},
        {"a whole step past the first window", 49920, {208, 312, 312}, 39},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig(registry, folder() / row.name, k2080, tokenOnEveryFrame);
        if (row.samples > 0) rig.stream(std::vector<float>(static_cast<std::size_t>(row.samples), 0.0f), 20000);
        const std::string text = rig.manager.finish();
        EXPECT_EQ(melLengthsOf(rig.encoder), row.melLengths);
        EXPECT_EQ(framesOf(rig.manager.consumeTokenTimings()), range(0, row.frames));
        EXPECT_EQ(text.empty(), row.frames == 0);
        // With no audio no closing window was issued, so the stream is not over.
        if (row.samples == 0) continue;

        // Finished: later audio is buffered but runs no window until a reset.
        rig.manager.appendAudio(monoBuffer(std::vector<float>(40000, 0.0f)));
        rig.manager.processBufferedAudio();
        // A second finish returns the same text and, as the next check shows, encodes nothing
        // more.
        EXPECT_EQ(rig.manager.finish(), text);
        EXPECT_EQ(rig.encoder.calls().size(), row.melLengths.size());
        rig.manager.reset();
        rig.manager.appendAudio(monoBuffer(std::vector<float>(40000, 0.0f)));
        rig.manager.processBufferedAudio();
        // One window is due: 40000 samples reach the first end at 33280 but not the second at
        // 49920.
        EXPECT_EQ(rig.encoder.calls().size(), row.melLengths.size() + 1);
    }
}

// Noise under a Hann envelope of one encoder frame, loudest at its middle.
std::vector<float> silenceWithBurst(std::size_t total, std::size_t at) {
    std::vector<float> audio(total, 0.0f);
    std::uint32_t state = 12345;
    // The caller must leave room for 1280 samples after the start position. The fixed seed makes
    // the noise the same on every run, and unsigned overflow in the generator is well defined.
    for (std::size_t i = 0; i < 1280; ++i) {
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits fit a float exactly and are scaled to the range from -0.5 up to, but
        // not including, 0.5.
        const float noise = static_cast<float>(state >> 8) / static_cast<float>(1u << 24) - 0.5f;
        const double envelope = 0.5 * (1 - std::cos(2 * std::numbers::pi * static_cast<double>(i) / 1279.0));
        audio[at + i] = noise * static_cast<float>(envelope);
    }
    return audio;
}

TEST_F(StreamingUnifiedAsrManagerTest, EachWindowEncodesItsOwnStretchOfTheTrimmedBuffer) {
    unifiedtest::LoudestFrameEncoder encoder(k2080);
    ScriptedUnifiedDecoder decoder;
    ScriptedUnifiedJoint joint(tokenOnEveryFrame);
    unifiedtest::serveStreamingModels(registry, folder(), k2080, UnifiedEncoderPrecision::int8,
                                      {encoder.model(), decoder.model(), joint.model(), kVocabulary});
    StreamingUnifiedAsrManager manager(std::nullopt, k2080, UnifiedEncoderPrecision::int8);
    manager.loadModels(folder());
    const std::int64_t burst = 96000;
    const std::vector<float> audio = silenceWithBurst(240000, burst);
    // Pieces of 7000 samples do not divide the window step of 16640, so window ends fall in the
    // middle of appended pieces.
    for (std::size_t at = 0; at < audio.size(); at += 7000) {
        const auto end = audio.begin() + static_cast<std::ptrdiff_t>(std::min(audio.size(), at + 7000));
        manager.appendAudio(monoBuffer(std::vector<float>(audio.begin() + static_cast<std::ptrdiff_t>(at), end)));
        manager.processBufferedAudio();
    }
    // The buffer now starts after the burst, so the trimming under test has really taken place.
    EXPECT_GT(manager.samplesGlobalStart(), burst);

    // Window k ends at 33280 + 16640 k and starts 122880 samples earlier, never before 0.
    const std::map<std::size_t, std::int64_t> windowStarts{{4, 0},      {5, 0},      {6, 10240},  {7, 26880},
                                                           {8, 43520},  {9, 60160},  {10, 76800}, {11, 93440}};
    const std::vector<std::int64_t> loudest = encoder.loudestFrames();
    // Stops the test here if windows are missing, since the loop indexes up to 11.
    ASSERT_GT(loudest.size(), 11u);
    for (const auto& [window, start] : windowStarts) {
        SCOPED_TRACE(window);
        // The burst peaks 640 samples in, and the encoder reports a frame of 160 samples relative
        // to its window. In window 7 that is (96640 - 26880) / 160 = 436. A start that is wrong by
        // one step would move it by 104 frames, far beyond the tolerance of 1.
        EXPECT_NEAR(static_cast<double>(loudest[window]), static_cast<double>(burst + 640 - start) / 160.0, 1.0);
    }
}

}  // namespace
}  // namespace coravox
