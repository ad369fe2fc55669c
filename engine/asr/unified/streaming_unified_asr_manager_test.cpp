/*
 * Runs the streaming manager against scripted encoder, decoder and joint networks, so the expected
 * text, timings and window counts follow from frame arithmetic instead of real speech. Most tests
 * build a Rig, which registers the scripted networks for a folder and loads the manager from it;
 * audio then goes in through appendAudio, windows run in processBufferedAudio, and finish decodes
 * what is left. The scripts decide which token the joint network answers on which frame, and the
 * recorded calls show what every window was given. The last fixture loads through a loopback hub
 * instead of a prepared folder.
 */
#include "engine/asr/unified/streaming_unified_asr_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/asr/unified/testing/streaming_unified_models.h"
#include "engine/asr/unified/testing/unified_scripted_models.h"
#include "engine/foundation/core/asr_error.h"
#include "engine/hub/download/model_hub.h"
#include "engine/hub/models/model_registry.h"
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

// The id the scripts answer to end a frame. It is also passed into the configuration, and it is
// the label a new stream feeds to the joint network first.
constexpr std::int64_t kBlank = 1024;
// One encoder frame is 1280 samples at 16 kHz, so 0.08 s. Expected times below are frame numbers
// multiplied by this.
constexpr double kFrameSeconds = 1280.0 / 16000.0;

// Left context stays at 70 frames; the chunk and the look-ahead vary. For 13 and 13 a full window
// is 96 frames or 122880 samples, the first window needs 26 frames or 33280 samples, and later
// ones end 13 frames or 16640 samples further on.
UnifiedConfig preset(std::int64_t chunkFrames, std::int64_t rightFrames) {
    return UnifiedConfig{70, chunkFrames, rightFrames, 16000, 1280, 128, 2, 640, kBlank, 10};
}
// The geometry most tests use. Their sample counts are chosen around its window ends: 33280,
// 49920, 66560.
const UnifiedConfig k2080 = preset(13, 13);

// The leading U+2581 marks a token that begins a word, so 5 and 6 join to "hello" while 7 starts "
// world". Id 999, used further down, is absent on purpose.
const std::map<std::int64_t, std::string> kVocabulary{{5, "\u2581hel"}, {6, "lo"}, {7, "\u2581world"}, {8, "!"}};

// Wraps the samples as a 16 kHz mono float buffer, the rate the configuration uses, so sample
// counts in the tests can be compared directly with those the manager reports.
platform::PcmBuffer monoBuffer(const std::vector<float>& samples) {
    // The capacity is at least one frame even for an empty vector; the real length is set
    // separately just below.
    auto buffer = platform::PcmBuffer::make(*AudioConverter::monoFloatFormat(16000),
                                            static_cast<std::uint32_t>(std::max<std::size_t>(samples.size(), 1)));
    buffer->setFrameLength(static_cast<std::uint32_t>(samples.size()));
    std::copy(samples.begin(), samples.end(), buffer->floatChannelData(0));
    return std::move(*buffer);
}

// Token 5 on the first joint call of every frame, then the blank: one timing per decoded frame.
JointAnswer tokenOnEveryFrame(const JointCall& call) {
    // The 0.5 and 0.9 are the probabilities that go with the answers; the 0.5 reappears in the
    // expected token timings.
    return call.indexOnFrame == 0 ? JointAnswer{5, 0.5f} : JointAnswer{kBlank, 0.9f};
}

// The tokens in order on a local frame of whichever window decodes it, then the blank.
ScriptedUnifiedJoint::Script byLocalFrame(std::map<std::int64_t, std::vector<std::int64_t>> tokens) {
    // The map moves into the closure, so the script stays valid after this call. Keys are frames
    // within a window, not in the stream: with k2080 a key below 13 is reached in window 0 only,
    // because later windows start decoding at local frame 13 or above.
    return [tokens = std::move(tokens)](const JointCall& call) {
        const auto it = tokens.find(call.frame);
        // The second condition yields the blank once the listed tokens are used up. With {3, {5,
        // 6}} frame 3 answers 5, then 6, then blank, which takes three joint calls.
        if (it == tokens.end() || call.indexOnFrame >= it->second.size()) return JointAnswer{kBlank, 0.9f};
        return JointAnswer{it->second[call.indexOnFrame], 0.5f};
    };
}

// Turns start times back into global frame numbers. Rounding to nearest matters, since a time such
// as 0.24 divided by 0.08 may land just below 3 and truncation would give 2.
std::vector<std::int64_t> framesOf(const std::vector<TokenTiming>& timings) {
    std::vector<std::int64_t> frames;
    for (const TokenTiming& timing : timings) frames.push_back(std::llround(timing.startTime / kFrameSeconds));
    return frames;
}

// Half open: range(39, 52) is 39 to 51, and equal bounds give an empty vector, which the row
// without audio relies on.
std::vector<std::int64_t> range(std::int64_t from, std::int64_t to) {
    std::vector<std::int64_t> values;
    for (std::int64_t v = from; v < to; ++v) values.push_back(v);
    return values;
}

// One entry per encoder run, so the size of the result also tells how many windows were encoded.
std::vector<std::int64_t> melLengthsOf(const ScriptedUnifiedEncoder& encoder) {
    std::vector<std::int64_t> lengths;
    for (const auto& call : encoder.calls()) lengths.push_back(call.melLength);
    return lengths;
}

// Collapses consecutive calls on the same frame, since a frame that emits a token needs at least
// one more call for the blank. What remains is the list of frames the window decoded, in order.
std::vector<std::int64_t> jointFramesOfWindow(const ScriptedUnifiedJoint& joint, std::int64_t window) {
    std::vector<std::int64_t> frames;
    for (const JointCall& call : joint.calls()) {
        if (call.window == window && (frames.empty() || frames.back() != call.frame)) frames.push_back(call.frame);
    }
    return frames;
}

// Returns a copy of the caught error so that its kind and text can be checked after the call, or
// nullopt if nothing was thrown. An exception of another type is not caught here and fails the
// test by itself.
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
    // Loads in the constructor, so a load failure surfaces as an exception from building the Rig.
    // Without encoderOptions the encoder is scripted to match the given configuration.
    Rig(testsupport::SyntheticModelRegistry& registry, const fs::path& folder, UnifiedConfig config,
        ScriptedUnifiedJoint::Script script,
        std::optional<unifiedtest::ScriptedEncoderOptions> encoderOptions = std::nullopt)
        : encoder(encoderOptions.value_or(unifiedtest::streamingEncoderOptions(config))),
          joint(std::move(script)),
          manager(std::nullopt, config, UnifiedEncoderPrecision::int8) {
        // The networks have to be registered for the folder before loadModels looks for them
        // there.
        unifiedtest::serveStreamingModels(registry, folder, config, UnifiedEncoderPrecision::int8,
                                          {encoder.model(), decoder.model(), joint.model(), kVocabulary});
        manager.loadModels(folder);
    }

    // Appends in pieces, running the windows after each.
    void stream(const std::vector<float>& samples, std::size_t piece = 4000) {
        // The last piece is cut to what remains. Running the windows after every piece makes the
        // manager trim as it goes, as in live use, instead of seeing the whole recording at once.
        for (std::size_t at = 0; at < samples.size(); at += piece) {
            const auto end = samples.begin() + static_cast<std::ptrdiff_t>(std::min(samples.size(), at + piece));
            manager.appendAudio(monoBuffer(std::vector<float>(samples.begin() + static_cast<std::ptrdiff_t>(at), end)));
            manager.processBufferedAudio();
        }
    }

    // Members are destroyed in reverse order, so the manager goes first, while the scripted
    // networks it was loaded with still exist.
    ScriptedUnifiedEncoder encoder;
    ScriptedUnifiedDecoder decoder;
    ScriptedUnifiedJoint joint;
    StreamingUnifiedAsrManager manager;
};

class StreamingUnifiedAsrManagerTest : public ::testing::Test {
protected:
    // Tests that need several managers add a subfolder per case, which keeps the models registered
    // for one case apart from those of another.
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
    // The milliseconds in the name are chunk plus look-ahead at 80 ms a frame: 13 + 13 gives 2080,
    // 7 + 1 gives 640. The file name carries left, chunk and look-ahead, and only the int8 variant
    // has a suffix.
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
        // An explicit configuration must come back unchanged, while the int8 manager above was
        // given none and must report the default. Neither has loaded anything, so all of this has
        // to work before a load.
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
    // The counts follow from 192000 samples. For 13/13 the first window ends at 33280 and nine
    // more steps of 16640 fit, so ten windows plus the closing one make 11. For 2/2 the first ends
    // at 5120 and exactly 73 steps of 2560 follow, giving 74 plus 1.
    const Row rows[] = {{preset(13, 13), 11}, {preset(7, 7), 21}, {preset(2, 2), 75}, {preset(7, 1), 22}};
    for (const Row& row : rows) {
        const UnifiedConfig& config = row.config;
        SCOPED_TRACE(config.contextSuffix());
        const fs::path where = folder() / config.contextSuffix();
        Rig rig(registry, where, config, tokenOnEveryFrame);
        // Audio needed before the first window can run: chunk plus look-ahead, as there is no left
        // context yet.
        const std::int64_t lead = (config.chunkFrames + config.rightFrames) * 1280;
        std::int64_t appended = 0;
        // A piece of 4000 samples is 3.125 frames, so appends do not line up with frame or window
        // borders.
        for (int piece = 0; piece < 48; ++piece) {  // 12 s
            rig.manager.appendAudio(monoBuffer(std::vector<float>(4000, 0.0f)));
            appended += 4000;
            rig.manager.processBufferedAudio();
            // The buffer keeps one window behind the scheduled end plus what is not scheduled yet.
            EXPECT_EQ(rig.manager.samplesGlobalStart() + rig.manager.bufferedSampleCount(), appended);
            // For 13/13 the bound is 122880 + 33280 = 156160 samples, below the 192000 appended,
            // so the check would fail if consumed audio were not dropped. The sum checked before
            // it shows that the global start moves by exactly the amount dropped.
            EXPECT_LE(rig.manager.bufferedSampleCount(), config.windowSamples() + lead);
        }
        // Twelve seconds are 150 frames with one token each. The first word has no leading space
        // although its token begins a word.
        std::string expected = "hel";
        for (int frame = 1; frame < 150; ++frame) expected += " hel";
        EXPECT_EQ(rig.manager.finish(), expected);

        const std::vector<std::int64_t> melLengths = melLengthsOf(rig.encoder);
        ASSERT_EQ(melLengths.size(), row.windows);
        EXPECT_EQ(rig.manager.processedChunks(), static_cast<std::int64_t>(row.windows));
        // Mel frames are 160 samples apart, so 33280 samples give 208.
        EXPECT_EQ(melLengths.front(), lead / 160);
        // A steady window holds left context, chunk and look-ahead and decodes just its chunk.
        const std::int64_t steady = static_cast<std::int64_t>(row.windows) - 2;
        // Index windows - 2 is the last window before the closing one. By then the stream is
        // longer than a full window, so the left context is complete: 768 mel frames for 13/13.
        EXPECT_EQ(melLengths[static_cast<std::size_t>(steady)], config.windowSamples() / 160);
        EXPECT_EQ(jointFramesOfWindow(rig.joint, steady), range(70, 70 + config.chunkFrames));
        // The first window starts at the beginning of the stream, so its new frames start at local
        // frame 0 rather than 70.
        EXPECT_EQ(jointFramesOfWindow(rig.joint, 0), range(0, config.chunkFrames));
        // Together the windows cover frames 0 to 149 with neither a gap nor a repeat, although
        // neighbouring windows overlap heavily in audio.
        EXPECT_EQ(framesOf(rig.manager.consumeTokenTimings()), range(0, 150));
    }
}


TEST_F(StreamingUnifiedAsrManagerTest, TheRunningTranscriptReachesTheCallbackWithItsTimings) {
    // Windows 0, 1 and 2 all start at sample 0 and decode local frames 0-12, 13-25 and 26-38.
    Rig rig(registry, folder(), k2080, byLocalFrame({{3, {5, 6}}, {20, {7}}, {30, {999}}}));
    std::vector<std::string> reported;
    std::vector<std::string> readInside;
    std::vector<std::string> refusals;
    // The callback reads the transcript back through the manager, which requires the short lock to
    // be free while it runs and the new text to be stored already.
    rig.manager.setPartialTranscriptCallback([&](const std::string& transcript) {
        reported.push_back(transcript);
        readInside.push_back(rig.manager.getPartialTranscript());
        // processBufferedAudio reports its refusal by throwing, so it is collected here. cleanup
        // cannot throw; that it changed nothing shows in the later windows still running and in
        // isLoaded afterwards.
        try {
            rig.manager.processBufferedAudio();
        } catch (const ASRError& error) {
            refusals.push_back(error.what());
        }
        rig.manager.cleanup();  // refused too: it would release the models in use
    });
    // 66560 samples are 33280 + 2 x 16640, exactly enough for three windows. One call runs them
    // all, and the last 13 frames stay back as look-ahead.
    rig.manager.appendAudio(monoBuffer(std::vector<float>(66560, 0.0f)));
    rig.manager.processBufferedAudio();

    // The unknown id adds no text but still reports.
    EXPECT_EQ(reported, (std::vector<std::string>{"hello", "hello world", "hello world"}));
    EXPECT_EQ(readInside, reported);
    EXPECT_EQ(refusals, std::vector<std::string>(3, "ASR processing failed: A stream operation cannot start inside "
                                                    "the partial transcript callback"));
    // The unknown id is kept among the decoded ids even though it has no text; the timings checked
    // below therefore hold three entries for four ids.
    EXPECT_EQ(rig.manager.accumulatedTokenIds(), (std::vector<std::int64_t>{5, 6, 7, 999}));
    EXPECT_EQ(rig.manager.processedChunks(), 3);
    EXPECT_TRUE(rig.manager.isLoaded());

    // Two tokens of one frame share its start; the first ends there.
    const double hel = 3 * kFrameSeconds;
    const double world = 20 * kFrameSeconds;
    // Frame 3 starts at 0.24 s and frame 20 at 1.6 s. " hel" has zero length because "lo" begins
    // at the same time, while a token with no successor on its frame lasts one frame, so " world"
    // ends at 1.68 s.
    EXPECT_EQ(rig.manager.consumeTokenTimings(),
              (std::vector<TokenTiming>{{" hel", 5, hel, hel, 0.5f},
                                        {"lo", 6, hel, hel + kFrameSeconds, 0.5f},
                                        {" world", 7, world, world + kFrameSeconds, 0.5f}}));
    // Timings are handed out once; a second call right after finds the list empty.
    EXPECT_TRUE(rig.manager.consumeTokenTimings().empty());

    // The closing window decodes the held-back frames 39-51 and finds nothing new.
    EXPECT_EQ(rig.manager.finish(), "hello world");
    // The closing window emitted no token, so the callback was not called again.
    EXPECT_EQ(reported.size(), 3u);
    EXPECT_EQ(rig.manager.processedChunks(), 4);
    EXPECT_EQ(jointFramesOfWindow(rig.joint, 3), range(39, 52));

    // A reset stream starts from the blank and a zero decoder state, and hands out words.
    rig.manager.reset();
    EXPECT_EQ(rig.manager.getPartialTranscript(), "");
    EXPECT_TRUE(rig.manager.consumeTokenTimings().empty());
    EXPECT_TRUE(rig.manager.accumulatedTokenIds().empty());
    EXPECT_EQ(rig.manager.processedChunks(), 0);
    EXPECT_EQ(rig.manager.samplesGlobalStart() + rig.manager.bufferedSampleCount(), 0);
    // The joint network's call log runs on across the reset, so its size here is the index of the
    // new stream's first call.
    const std::size_t before = rig.joint.calls().size();
    rig.manager.appendAudio(monoBuffer(std::vector<float>(66560, 0.0f)));
    // No processBufferedAudio this time: finish has to run the three due windows itself before the
    // closing one.
    EXPECT_EQ(rig.manager.finish(), "hello world");
    const JointCall first = rig.joint.calls().at(before);
    // A label or state carried over from the previous stream would show here, as that one ended
    // after tokens had been emitted.
    EXPECT_EQ(first.label, kBlank);
    EXPECT_EQ(first.stateSteps, 0);
    // Word timings merge "hel" and "lo" into one entry from the first token's start to the last
    // one's end, 0.24 to 0.32 s.
    EXPECT_EQ(rig.manager.consumeWordTimings(),
              (std::vector<WordTiming>{{"hello", hel, hel + kFrameSeconds}, {"world", world, world + kFrameSeconds}}));
    EXPECT_TRUE(rig.manager.consumeWordTimings().empty());
    // Three reports from the first stream and three from the second: the callback survives reset.
    EXPECT_EQ(reported.size(), 6u);
}

TEST_F(StreamingUnifiedAsrManagerTest, FinishDecodesTheTailAndTheHeldBackFrames) {
    struct Row {
        const char* name;
        std::int64_t samples;
        std::vector<std::int64_t> melLengths;  // per window, the closing one last
        std::int64_t frames;                   // decoded in all
    };
    // A partial frame at the end counts as a whole one: 20000 samples are 15.6 frames and decode
    // as 16, and 40000 decode as 32. With exactly 33280 samples the closing window encodes the
    // same 208 mel frames again, but now decodes the look-ahead frames 13 to 25.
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
        // For the 40000 and 49920 rows, pieces of 20000 let the first window run before the audio
        // is complete, so finish starts from a stream already under way.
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
        // A repeated finish returns the same text without encoding anything, which the call count
        // below confirms.
        EXPECT_EQ(rig.manager.finish(), text);
        EXPECT_EQ(rig.encoder.calls().size(), row.melLengths.size());
        rig.manager.reset();
        rig.manager.appendAudio(monoBuffer(std::vector<float>(40000, 0.0f)));
        rig.manager.processBufferedAudio();
        // Exactly one new window shows that reset dropped the audio appended after finish. Had
        // those 40000 samples stayed, 80000 would be buffered and three windows would be due.
        EXPECT_EQ(rig.encoder.calls().size(), row.melLengths.size() + 1);
    }
}

// Noise under a Hann envelope of one encoder frame, loudest at its middle.
std::vector<float> silenceWithBurst(std::size_t total, std::size_t at) {
    std::vector<float> audio(total, 0.0f);
    // A fixed seed gives the same noise in every run. The unsigned arithmetic wraps modulo 2^32,
    // which is well defined.
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < 1280; ++i) {
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits fit a float exactly, so the noise lies in [-0.5, 0.5).
        const float noise = static_cast<float>(state >> 8) / static_cast<float>(1u << 24) - 0.5f;
        // Zero at both ends and 1 near sample 640, which makes the mel frame around at + 640 the
        // loudest.
        const double envelope = 0.5 * (1 - std::cos(2 * std::numbers::pi * static_cast<double>(i) / 1279.0));
        audio[at + i] = noise * static_cast<float>(envelope);
    }
    return audio;
}

TEST_F(StreamingUnifiedAsrManagerTest, EachWindowEncodesItsOwnStretchOfTheTrimmedBuffer) {
    // This encoder records the loudest mel frame of every window, which ties a window to the audio
    // it really received; the scripted one shows only lengths. Rig holds the scripted kind, so the
    // set-up is written out here.
    unifiedtest::LoudestFrameEncoder encoder(k2080);
    ScriptedUnifiedDecoder decoder;
    ScriptedUnifiedJoint joint(tokenOnEveryFrame);
    unifiedtest::serveStreamingModels(registry, folder(), k2080, UnifiedEncoderPrecision::int8,
                                      {encoder.model(), decoder.model(), joint.model(), kVocabulary});
    StreamingUnifiedAsrManager manager(std::nullopt, k2080, UnifiedEncoderPrecision::int8);
    manager.loadModels(folder());
    const std::int64_t burst = 96000;
    const std::vector<float> audio = silenceWithBurst(240000, burst);
    // Pieces of 7000 samples match neither the 1280 of a frame nor the 16640 of a step, so windows
    // end in the middle of a piece.
    for (std::size_t at = 0; at < audio.size(); at += 7000) {
        const auto end = audio.begin() + static_cast<std::ptrdiff_t>(std::min(audio.size(), at + 7000));
        manager.appendAudio(monoBuffer(std::vector<float>(audio.begin() + static_cast<std::ptrdiff_t>(at), end)));
        manager.processBufferedAudio();
    }
    // The burst has already left the buffer, so positions in the buffer and in the stream differ
    // by then and a window cut at the wrong offset would show below.
    EXPECT_GT(manager.samplesGlobalStart(), burst);

    // Window k ends at 33280 + 16640 k and starts 122880 samples earlier, never before 0.
    const std::map<std::size_t, std::int64_t> windowStarts{{4, 0},      {5, 0},      {6, 10240},  {7, 26880},
                                                           {8, 43520},  {9, 60160},  {10, 76800}, {11, 93440}};
    // Window 4 is the first to hold the whole burst: it ends at 99840, window 3 at 83200. Window
    // 12 would start at 110080, past the burst, so the table stops at 11.
    const std::vector<std::int64_t> loudest = encoder.loudestFrames();
    ASSERT_GT(loudest.size(), 11u);
    for (const auto& [window, start] : windowStarts) {
        SCOPED_TRACE(window);
        // The burst peaks at 96640. Window 4 starts at 0 and should see it at mel frame 604,
        // window 6 at 540, window 11 at 20. One frame of tolerance covers noise that shifts the
        // peak slightly.
        EXPECT_NEAR(static_cast<double>(loudest[window]), static_cast<double>(burst + 640 - start) / 160.0, 1.0);
    }
}

TEST_F(StreamingUnifiedAsrManagerTest, TheEncoderRunsOnItsConfigurationAndTheSmallNetworksOnTheCpu) {
    struct Row {
        UnifiedEncoderPrecision precision;
        std::optional<ModelConfiguration> given;
        ModelConfiguration encoder;
    };
    // The second field is whether low-precision accumulation is allowed. Where int8 replaces
    // "all", that flag is also cleared although the caller set it; the fp16 encoder takes the same
    // request unchanged.
    const Row rows[] = {
        {UnifiedEncoderPrecision::int8, std::nullopt, {ComputeUnits::cpuAndNeuralEngine, true}},
        // The int8 encoder cannot plan for the GPU, so "all" becomes CPU and Neural Engine.
        {UnifiedEncoderPrecision::int8, ModelConfiguration{ComputeUnits::all, true},
         {ComputeUnits::cpuAndNeuralEngine, false}},
        {UnifiedEncoderPrecision::fp16, ModelConfiguration{ComputeUnits::all, true}, {ComputeUnits::all, true}},
        {UnifiedEncoderPrecision::int8, ModelConfiguration{ComputeUnits::cpuAndGPU, false},
         {ComputeUnits::cpuAndGPU, false}},
    };
    ScriptedUnifiedEncoder encoder(unifiedtest::streamingEncoderOptions(k2080));
    ScriptedUnifiedDecoder decoder;
    ScriptedUnifiedJoint joint(tokenOnEveryFrame);
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(index);
        // The registry is asked for its last configuration by path, so a folder per row keeps an
        // earlier row's load from answering for this one.
        const fs::path where = folder() / std::to_string(index++);
        unifiedtest::serveStreamingModels(registry, where, k2080, row.precision,
                                          {encoder.model(), decoder.model(), joint.model(), kVocabulary});
        StreamingUnifiedAsrManager manager(row.given, k2080, row.precision);
        manager.loadModels(where);
        EXPECT_TRUE(manager.isLoaded());
        EXPECT_EQ(registry.lastConfiguration(where / manager.encoderFileName()), row.encoder);
        for (const char* name : {"parakeet_unified_decoder.mlmodelc", "parakeet_unified_joint_decision_single_step.mlmodelc"}) {
            // Decoder and joint network get the same configuration in every row, whatever was
            // given for the encoder.
            EXPECT_EQ(registry.lastConfiguration(where / name), (ModelConfiguration{ComputeUnits::cpuOnly, false}));
        }
    }
}

TEST_F(StreamingUnifiedAsrManagerTest, LoadFailuresPassOnAndLeaveTheManagerUnloaded) {
    struct Row {
        const char* name;
        UnifiedEncoderPrecision precision;
        bool encoder, joint, vocabulary;  // which of them the folder holds
        bool modelError;                  // else the vocabulary's read error
        bool logsInt8Advice;
    };
    // The advice line belongs to a failing encoder under int8. A missing joint network under int8,
    // or a missing encoder under fp16, must pass its error on without it.
    const Row rows[] = {
        {"int8 encoder", UnifiedEncoderPrecision::int8, false, true, true, true, true},
        {"fp16 encoder", UnifiedEncoderPrecision::fp16, false, true, true, true, false},
        {"joint", UnifiedEncoderPrecision::int8, true, false, true, true, false},
        {"vocabulary", UnifiedEncoderPrecision::int8, true, true, false, false, false},
    };
    hubtest::ScopedConsoleLines console;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedUnifiedEncoder encoder(unifiedtest::streamingEncoderOptions(k2080));
        ScriptedUnifiedDecoder decoder;
        ScriptedUnifiedJoint joint(tokenOnEveryFrame);
        const fs::path where = folder() / row.name;
        unifiedtest::serveStreamingModels(
            registry, where, k2080, row.precision,
            {row.encoder ? encoder.model() : nullptr, decoder.model(), row.joint ? joint.model() : nullptr, kVocabulary});
        // The file is removed after serving, so the three models load and only the last step
        // fails.
        if (!row.vocabulary) fs::remove(where / "vocab.json");
        StreamingUnifiedAsrManager manager(std::nullopt, k2080, row.precision);
        if (row.modelError) {
            const auto error = thrownBy<platform::ml::MLError>([&] { manager.loadModels(where); });
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind(), platform::ml::MLError::Kind::modelNotFound);
        } else {
            EXPECT_THROW(manager.loadModels(where), fs::filesystem_error);
        }
        const std::vector<std::string> lines = console.take();
        if (row.logsInt8Advice) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_THAT(lines[0], ::testing::StartsWith(
                                      "[ERROR] [Coravox.UnifiedStreaming] int8 unified encoder failed to load. On some A-series "
                                      "chips (A16 verified) it cannot build an execution plan on any compute unit even "
                                      "from an intact download — retry with encoderPrecision: .fp16 (issue #828). "
                                      "Underlying error: No model at "));
        } else {
            EXPECT_TRUE(lines.empty());
        }

        EXPECT_FALSE(manager.isLoaded());
        // Appending needs no models: the samples are buffered, and the refused calls below must
        // leave them in place.
        manager.appendAudio(monoBuffer(std::vector<float>(40000, 0.0f)));
        EXPECT_EQ(manager.bufferedSampleCount(), 40000);
        // Both ways of running windows have to be refused while the manager is not loaded, with
        // the same kind of error.
        for (const auto& call : std::vector<std::function<void()>>{[&] { manager.processBufferedAudio(); },
                                                                   [&] { manager.finish(); }}) {
            const auto error = thrownBy<ASRError>(call);
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind(), ASRError::Kind::notInitialized);
        }

        // Once the folder is complete the same manager loads and runs the buffered audio.
        unifiedtest::serveStreamingModels(registry, where, k2080, row.precision,
                                          {encoder.model(), decoder.model(), joint.model(), kVocabulary});
        manager.loadModels(where);
        EXPECT_TRUE(manager.isLoaded());
        manager.processBufferedAudio();
        // 40000 samples allow one window, as the second needs 49920. The count shows that neither
        // the failed load, the refused calls nor the new load used up or cleared the audio.
        EXPECT_EQ(manager.processedChunks(), 1);
    }

    // A loaded manager whose reload fails half-way is not loaded any more.
    Rig rig(registry, folder() / "complete", k2080, tokenOnEveryFrame);
    ASSERT_TRUE(rig.manager.isLoaded());
    const fs::path partial = folder() / "partial";
    // The encoder is found and the decoder is not, so the reload stops between steps. The manager
    // must then refuse to run rather than go on with a mix of new and earlier models.
    unifiedtest::serveStreamingModels(registry, partial, k2080, UnifiedEncoderPrecision::int8,
                                      {rig.encoder.model(), nullptr, nullptr, kVocabulary});
    EXPECT_THROW(rig.manager.loadModels(partial), platform::ml::MLError);
    EXPECT_FALSE(rig.manager.isLoaded());
    const auto error = thrownBy<ASRError>([&] { rig.manager.processBufferedAudio(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ASRError::Kind::notInitialized);
}

TEST_F(StreamingUnifiedAsrManagerTest, AudioAppendedWhileTheEncoderRunsReachesTheNextWindow) {
    // The encoder's options are needed before the manager exists, so the hook captures this
    // pointer by reference and it is filled in once the Rig is built. That must happen before the
    // first window runs.
    StreamingUnifiedAsrManager* running = nullptr;
    std::vector<std::string> readDuringCalls;
    unifiedtest::ScriptedEncoderOptions options = unifiedtest::streamingEncoderOptions(k2080);
    // The capture side goes on while a window is encoded.
    options.duringCall = [&](std::size_t call) {
        // Appends exactly one step during the first window, bringing the total to 49920, the end
        // of the second window. The append and the read below both need the short lock, so neither
        // could get it if it were held during a prediction.
        if (call == 0) running->appendAudio(monoBuffer(std::vector<float>(16640, 0.0f)));
        readDuringCalls.push_back(running->getPartialTranscript());
    };
    Rig rig(registry, folder(), k2080, byLocalFrame({{3, {5}}}), options);
    running = &rig.manager;
    rig.manager.appendAudio(monoBuffer(std::vector<float>(33280, 0.0f)));
    rig.manager.processBufferedAudio();
    // The same processBufferedAudio call picks up the new audio: it checks for a due window again
    // after finishing one.
    EXPECT_EQ(rig.encoder.calls().size(), 2u);
    // The transcript changes between windows: empty while window 0 is encoded, "hel" once that
    // window has been decoded.
    EXPECT_EQ(readDuringCalls, (std::vector<std::string>{"", "hel"}));
    // Nothing is trimmed yet, as 49920 samples are still less than one full window of 122880.
    EXPECT_EQ(rig.manager.bufferedSampleCount(), 49920);
}

TEST_F(StreamingUnifiedAsrManagerTest, AFailedWindowIsLostAndTheStreamGoesOn) {
    Rig missingLength(registry, folder() / "no length", k2080, tokenOnEveryFrame, [] {
        unifiedtest::ScriptedEncoderOptions options = unifiedtest::streamingEncoderOptions(k2080);
        options.declaresEncoderLength = false;
        return options;
    }());
    missingLength.manager.appendAudio(monoBuffer(std::vector<float>(33280, 0.0f)));
    const auto missing = thrownBy<ASRError>([&] { missingLength.manager.processBufferedAudio(); });
    ASSERT_TRUE(missing);
    EXPECT_STREQ(missing->what(), "ASR processing failed: Unified encoder failed to produce output");
    // A window that throws is not counted as processed.
    EXPECT_EQ(missingLength.manager.processedChunks(), 0);

    Rig rig(registry, folder() / "joint", k2080, [](const JointCall& call) {
        // Fails the second of three windows after its encoder run, so the error arises in the
        // middle of decoding.
        if (call.window == 1) throw std::runtime_error("joint broke");
        return tokenOnEveryFrame(call);
    });
    rig.manager.appendAudio(monoBuffer(std::vector<float>(66560, 0.0f)));
    try {
        rig.manager.processBufferedAudio();
        ADD_FAILURE() << "the joint's failure was not passed on";
    } catch (const std::exception& error) {
        EXPECT_THAT(error.what(), ::testing::HasSubstr("joint broke"));
    }
    // The failed window is not tried again; this call goes on with the third, which was still due.
    rig.manager.processBufferedAudio();
    // Frames 13 to 25 belong to the failed window and stay missing. The third keeps its true
    // global frames 26 to 38, so the loss does not shift later times.
    std::vector<std::int64_t> expected = range(0, 13);
    const std::vector<std::int64_t> third = range(26, 39);
    expected.insert(expected.end(), third.begin(), third.end());
    EXPECT_EQ(framesOf(rig.manager.consumeTokenTimings()), expected);
    EXPECT_EQ(rig.manager.processedChunks(), 2);
}

TEST_F(StreamingUnifiedAsrManagerTest, CleanupReleasesTheModelsAndAReloadStartsAnEmptyStream) {
    Rig rig(registry, folder(), k2080, byLocalFrame({{3, {5}}}));
    std::vector<std::string> reported;
    rig.manager.setPartialTranscriptCallback([&](const std::string& text) { reported.push_back(text); });
    // Enough for one window with 6720 samples left over, so cleanup has both text and unprocessed
    // audio to drop.
    rig.manager.appendAudio(monoBuffer(std::vector<float>(40000, 0.0f)));
    rig.manager.processBufferedAudio();
    ASSERT_EQ(rig.manager.getPartialTranscript(), "hel");

    rig.manager.cleanup();
    EXPECT_FALSE(rig.manager.isLoaded());
    EXPECT_EQ(rig.manager.getPartialTranscript(), "");
    EXPECT_EQ(rig.manager.bufferedSampleCount(), 0);
    const auto error = thrownBy<ASRError>([&] { rig.manager.processBufferedAudio(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ASRError::Kind::notInitialized);
    rig.manager.cleanup();  // twice is harmless

    // The callback stayed.
    rig.manager.loadModels(folder());
    rig.manager.appendAudio(monoBuffer(std::vector<float>(33280, 0.0f)));
    rig.manager.processBufferedAudio();
    EXPECT_EQ(rig.manager.processedChunks(), 1);
    // The second report is "hel", not "hel hel": the tokens of the first stream are gone although
    // the callback remained.
    EXPECT_EQ(reported, (std::vector<std::string>{"hel", "hel"}));
}

class StreamingUnifiedDownloadTest : public StreamingUnifiedAsrManagerTest {
protected:
    void SetUp() override {
        // The base URL is set through a static call and is not tied to this fixture, so TearDown
        // restores it for whichever test runs next.
        ModelRegistry::setBaseURL(hub.baseURL());
        // Waits return at once, so a retry would not slow the test. The context holds a pointer to
        // this member, which therefore has to live as long as the context is used.
        sleep = [](std::chrono::nanoseconds, const std::stop_token&) {};
        context.sleep = &sleep;
        // A fixed empty environment keeps variables set on the machine from influencing the
        // download.
        context.environment = fixedEnvironment({});
        // Both encoder precisions are on offer, so the test can tell whether a load picks just the
        // one it needs.
        for (const char* name : {"parakeet_unified_encoder_streaming_70_13_13_int8.mlmodelc",
                                 "parakeet_unified_encoder_streaming_70_13_13.mlmodelc",
                                 "parakeet_unified_decoder.mlmodelc",
                                 "parakeet_unified_joint_decision_single_step.mlmodelc"}) {
            hub.addBundle(kRepo, "main", name, "data");
        }
        hub.addFile(kRepo, "main", testsupport::HubFile::of("vocab.json", unifiedtest::vocabularyJson(kVocabulary)));
        hub.addFile(kRepo, "main", testsupport::HubFile::of("metadata.json", "{}"));
    }
    void TearDown() override {
        ModelRegistry::setBaseURL(std::nullopt);
        ModelHub::setOfflineMode(false);
    }

    static constexpr std::string_view kRepo = "Quarnel/parakeet-unified-en-0.6b-coreml";
    testsupport::LoopbackModelHub hub;
    ModelHub::Sleep sleep;
    ModelHub::TransferContext context;
};

TEST_F(StreamingUnifiedDownloadTest, ALoadDownloadsThePrecisionsEncoderOnceAndRuns) {
    struct Row {
        UnifiedEncoderPrecision precision;
        std::string encoder;
        std::string otherEncoder;
    };
    const Row rows[] = {
        {UnifiedEncoderPrecision::int8, "parakeet_unified_encoder_streaming_70_13_13_int8.mlmodelc",
         "parakeet_unified_encoder_streaming_70_13_13.mlmodelc"},
        {UnifiedEncoderPrecision::fp16, "parakeet_unified_encoder_streaming_70_13_13.mlmodelc",
         "parakeet_unified_encoder_streaming_70_13_13_int8.mlmodelc"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.encoder);
        // A root per precision gives every row an empty cache, so the first load really has to
        // download.
        const fs::path root = temp.path() / std::string(rawValue(row.precision));
        const fs::path where = root / "parakeet-unified-en-0.6b";
        ScriptedUnifiedEncoder encoder(unifiedtest::streamingEncoderOptions(k2080));
        ScriptedUnifiedDecoder decoder;
        ScriptedUnifiedJoint joint(byLocalFrame({{2, {7}}}));
        // The scripted networks are registered for the paths the download will fill. The
        // vocabulary is left empty here, because the one used must arrive from the hub as
        // vocab.json.
        unifiedtest::serveStreamingModels(registry, where, k2080, row.precision,
                                          {encoder.model(), decoder.model(), joint.model(), {}}, false);

        StreamingUnifiedAsrManager manager(std::nullopt, k2080, row.precision);
        std::vector<DownloadProgress> progress;
        // Differs from the manager's default, so the checks show that the argument replaced it
        // before the encoder was loaded.
        const ModelConfiguration given{ComputeUnits::cpuAndGPU, false};
        manager.loadModels(root, given, [&](const DownloadProgress& p) { progress.push_back(p); }, context);
        EXPECT_EQ(manager.mlConfiguration(), given);
        EXPECT_EQ(registry.lastConfiguration(where / row.encoder), given);
        EXPECT_TRUE(fs::exists(where / row.encoder / "coremldata.bin"));
        // The other precision's encoder was available but must not be fetched.
        EXPECT_FALSE(fs::exists(where / row.otherEncoder));
        EXPECT_EQ(testsupport::readFile(where / "vocab.json"), unifiedtest::vocabularyJson(kVocabulary));
        EXPECT_FALSE(progress.empty());
        ASSERT_TRUE(manager.isLoaded());
        manager.appendAudio(monoBuffer(std::vector<float>(33280, 0.0f)));
        // Window 0 emits token 7 on frame 2 and the closing window decodes frames 13 to 25, so the
        // word appears once.
        EXPECT_EQ(manager.finish(), "world");

        // The complete cache serves the next load without the hub.
        const std::size_t requests = hub.hubRequests().size() + hub.contentRequests().size();
        StreamingUnifiedAsrManager again(std::nullopt, k2080, row.precision);
        again.loadModels(root, std::nullopt, {}, context);
        EXPECT_TRUE(again.isLoaded());
        EXPECT_EQ(hub.hubRequests().size() + hub.contentRequests().size(), requests);
    }
}

}  // namespace
}  // namespace coravox
