/*
 * Runs the manager against scripted networks and checks loading, windowing, merging, timings, the
 * streaming calls, cleanup during a window, hub downloads and vocabulary boosting. A script names
 * the tokens the joint answers on a pair of window and local frame, where the window is the index
 * of the encoder's call. The networks record what they were given, and the tests read the window
 * bounds and decoder states from those records. Scripts and encoder options have to be set before
 * the load, because the manager keeps the models it got then.
 */
#include "engine/asr/unified/unified_asr_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <thread>

#include "engine/asr/unified/testing/unified_scripted_models.h"
#include "engine/asr/unified/unified_model_loading.h"
#include "engine/foundation/core/asr_error.h"
#include "engine/hub/download/model_hub.h"
#include "engine/hub/models/model_names.h"
#include "engine/hub/models/model_registry.h"
#include "engine/hub/testing/console_lines.h"
#include "engine/vocabulary/rescorer/testing/letter_ctc_fixture.h"
#include "platform/ml/ml_error.h"
#include "tests/support/loopback_model_hub.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;

using platform::ml::ComputeUnits;
using platform::ml::ModelConfiguration;
using unifiedtest::JointCall;
using unifiedtest::ScriptedEncoderOptions;
using unifiedtest::ScriptedUnifiedDecoder;
using unifiedtest::ScriptedUnifiedEncoder;
using unifiedtest::ScriptedUnifiedJoint;

// Lies outside the vocabulary's ids. The decoder also uses it as the start symbol, which the test
// of fresh states checks.
constexpr std::int64_t kBlank = 1024;
// 16000 samples per second and 1280 per encoder frame make a frame 0.08 s long; the expected times
// below are frame numbers times that.
const UnifiedConfig kConfig{70, 13, 13, 16000, 1280, 128, 2, 640, kBlank, 10};
// Pieces with the mark start a word, while "s" continues the one before it. The key "x" is no
// number, and the vocabulary has to load in spite of it.
constexpr const char* kVocabulary =
    R"({"0": "\u2581hello", "1": "\u2581world", "2": "\u2581again", "3": "s", "4": "\u2581Hello", "x": "skipped"})";
constexpr std::int64_t hello = 0, world = 1, again = 2, plural = 3;

using Script = std::map<std::pair<std::int64_t, std::int64_t>, std::vector<std::int64_t>>;

ModelConfiguration units(ComputeUnits computeUnits, bool lowPrecision = false) {
    ModelConfiguration configuration;
    configuration.computeUnits = computeUnits;
    configuration.allowLowPrecisionAccumulationOnGPU = lowPrecision;
    return configuration;
}

// A quiet sine wave, the same on each run, so that the encoder gets features of a real signal and
// not of silence. The words come from the script, not from this sound.
std::vector<float> speech(std::size_t count) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) samples[i] = 0.2f * std::sin(0.05f * static_cast<float>(i));
    return samples;
}

// Returns a copy of the error, so a test can check both its kind and its message. A call that
// throws nothing ends in a logic_error, which fails the test; other exceptions pass through.
template <class Call>
ASRError asrErrorOf(Call&& call) {
    try {
        call();
    } catch (const ASRError& error) {
        return error;
    }
    throw std::logic_error("no ASRError thrown");
}

// A model folder whose three networks are scripted stand-ins served by the synthetic registry.
class UnifiedAsrManagerTest : public ::testing::Test {
protected:
    // root() is what the hub overload of loadModels() takes, folder() the place below it where the
    // files lie. Both overloads thus reach the same files.
    fs::path root() const { return temp.path() / "models"; }
    fs::path folder() const { return UnifiedModelLoading::modelFolder(root()); }

    // Serves the networks at `where` (and writes bundles and vocabulary there unless `onDisk` is false).
    void serve(const fs::path& where, UnifiedEncoderPrecision precision, bool onDisk = true) {
        const std::string encoderFile = ModelNames::ParakeetUnified::offlineEncoderFile(precision);
        const std::string decoderFile(ModelNames::ParakeetUnified::decoderFile);
        const std::string jointFile(ModelNames::ParakeetUnified::jointDecisionFile);
        // The factories read the fixture's members when a model is loaded, not here. A network
        // swapped in after serve() but before the load is still the one that gets served.
        registry.add(where / encoderFile, [this](const ModelConfiguration&) { return encoder->model(); });
        registry.add(where / decoderFile, [this](const ModelConfiguration&) { return decoder.model(); });
        registry.add(where / jointFile, [this](const ModelConfiguration&) { return joint->model(); });
        // Without the files on disk the models can be served, but the manager first has to fetch
        // its files from the hub.
        if (onDisk) {
            for (const auto& name : {encoderFile, decoderFile, jointFile}) {
                testsupport::SyntheticModelRegistry::writeBundle(where, name);
            }
            testsupport::writeFile(where / "vocab.json", kVocabulary);
        }
    }

    // Replaces the joint and with it the record of its calls, so it belongs before loaded(). A
    // manager that is already loaded keeps the earlier joint.
    void script(Script tokens) { joint = std::make_unique<ScriptedUnifiedJoint>(ScriptedUnifiedJoint::emitting(std::move(tokens), kBlank)); }
    void encoderWith(ScriptedEncoderOptions options) { encoder = std::make_unique<ScriptedUnifiedEncoder>(std::move(options)); }

    // Serves the networks as they are scripted at this point and loads them straight from the
    // folder, without the hub.
    std::unique_ptr<UnifiedAsrManager> loaded(UnifiedEncoderPrecision precision = UnifiedEncoderPrecision::int8) {
        serve(folder(), precision);
        auto manager = std::make_unique<UnifiedAsrManager>(std::nullopt, kConfig, precision);
        manager->loadModels(folder());
        return manager;
    }

    std::vector<std::int64_t> encoderMelLengths() const {
        std::vector<std::int64_t> lengths;
        for (const auto& call : encoder->calls()) lengths.push_back(call.melLength);
        return lengths;
    }
    // Per window, the local frames the joint was asked about first (one call per frame start).
    std::map<std::int64_t, std::int64_t> framesPerWindow() const {
        std::map<std::int64_t, std::int64_t> frames;
        for (const JointCall& call : joint->calls()) {
            // A frame that emits tokens is asked about again after each one. Counting only the
            // first call in a row gives one per frame: two tokens on a frame make three calls but
            // count once.
            if (call.indexOnFrame == 0) ++frames[call.window];
        }
        return frames;
    }

    testsupport::TempDir temp;
    testsupport::SyntheticModelRegistry registry;
    // The encoder and joint are held by pointer because tests replace them; the decoder stays the
    // same throughout.
    std::unique_ptr<ScriptedUnifiedEncoder> encoder = std::make_unique<ScriptedUnifiedEncoder>();
    ScriptedUnifiedDecoder decoder;
    // Blank on each frame, so a test that sets no script gets an empty text.
    std::unique_ptr<ScriptedUnifiedJoint> joint =
        std::make_unique<ScriptedUnifiedJoint>(ScriptedUnifiedJoint::emitting({}, kBlank));
};

TEST_F(UnifiedAsrManagerTest, ConstructionKeepsWhatItWasGiven) {
    const UnifiedAsrManager defaults(std::nullopt, kConfig, UnifiedEncoderPrecision::int8);
    // Without a configuration the manager falls back to the engine's default, here with
    // low-precision accumulation switched on.
    EXPECT_EQ(defaults.configuration(), units(ComputeUnits::cpuAndNeuralEngine, true));
    EXPECT_EQ(defaults.mlConfiguration(), defaults.configuration());
    EXPECT_EQ(defaults.config(), kConfig);
    EXPECT_EQ(defaults.encoderPrecision(), UnifiedEncoderPrecision::int8);
    // 15 s are 240000 samples or 187.5 frames; the window is cut to 187 whole frames, and 187 *
    // 1280 = 239360.
    EXPECT_EQ(defaults.layout().batchWindowSamples(), 239360);
    EXPECT_EQ(defaults.displayName(), "Parakeet Unified 0.6B (offline 15s batch)");
    EXPECT_FALSE(defaults.isLoaded());
    EXPECT_EQ(defaults.requiredFiles(),
              (std::set<std::string>{"parakeet_unified_encoder_int8.mlmodelc", "parakeet_unified_decoder.mlmodelc",
                                     "parakeet_unified_joint_decision_single_step.mlmodelc", "vocab.json"}));
    EXPECT_EQ(defaults.hubVariant(), "offline");

    const UnifiedAsrManager given(units(ComputeUnits::cpuAndGPU), kConfig, UnifiedEncoderPrecision::fp16);
    EXPECT_EQ(given.configuration(), units(ComputeUnits::cpuAndGPU));
    EXPECT_TRUE(given.requiredFiles().contains("parakeet_unified_encoder.mlmodelc"));
    EXPECT_EQ(given.hubVariant(), "offline-fp16");

    // A frame of no samples leaves nothing to build windows from, so the constructor itself has to
    // throw.
    UnifiedConfig broken = kConfig;
    broken.frameSamples = 0;
    EXPECT_THROW(UnifiedAsrManager(std::nullopt, broken, UnifiedEncoderPrecision::int8), std::invalid_argument);
}

// For int8, a request for all units is narrowed to CPU and Neural Engine and loses the
// low-precision flag, while an explicit choice of CPU and GPU is kept. For fp16 the request passes
// through unchanged. The decoder and joint get the CPU alone in each case.
TEST_F(UnifiedAsrManagerTest, LoadingPicksTheComputeUnitsPerModel) {
    struct Case {
        UnifiedEncoderPrecision precision;
        ModelConfiguration requested;
        ModelConfiguration encoder;
    };
    const Case cases[] = {
        {UnifiedEncoderPrecision::int8, units(ComputeUnits::all, true), units(ComputeUnits::cpuAndNeuralEngine)},
        {UnifiedEncoderPrecision::int8, units(ComputeUnits::cpuAndGPU, true), units(ComputeUnits::cpuAndGPU, true)},
        {UnifiedEncoderPrecision::fp16, units(ComputeUnits::all, true), units(ComputeUnits::all, true)},
        {UnifiedEncoderPrecision::fp16, units(ComputeUnits::cpuOnly), units(ComputeUnits::cpuOnly)},
    };
    for (const auto& c : cases) {
        // Repeated per case, since the encoder's file name changes with the precision.
        serve(folder(), c.precision);
        UnifiedAsrManager manager(c.requested, kConfig, c.precision);
        manager.loadModels(folder());
        EXPECT_TRUE(manager.isLoaded());
        const auto encoderFile = folder() / ModelNames::ParakeetUnified::offlineEncoderFile(c.precision);
        EXPECT_EQ(registry.lastConfiguration(encoderFile), c.encoder);
        for (const auto name : {ModelNames::ParakeetUnified::decoderFile, ModelNames::ParakeetUnified::jointDecisionFile}) {
            EXPECT_EQ(registry.lastConfiguration(folder() / std::string(name)), units(ComputeUnits::cpuOnly));
        }
    }
}

// Both precisions fail with the same error, but the advice to switch to fp16 is logged for int8
// only, as it would be no help to a manager that already uses fp16.
TEST_F(UnifiedAsrManagerTest, AFailedInt8EncoderLoadSaysWhatToTry) {
    for (const auto precision : {UnifiedEncoderPrecision::int8, UnifiedEncoderPrecision::fp16}) {
        // Made anew in each round, so the int8 message cannot be counted for fp16.
        hubtest::ScopedConsoleLines console;
        UnifiedAsrManager manager(std::nullopt, kConfig, precision);
        // Nothing serves the folder: the model layer's own error passes on.
        EXPECT_THROW(manager.loadModels(temp.path() / "empty"), platform::ml::MLError);
        EXPECT_FALSE(manager.isLoaded());
        bool logged = false;
        for (const auto& line : console.take()) {
            if (line.starts_with("[ERROR]") && line.find("UnifiedOffline] int8 unified encoder failed to load.") != std::string::npos) {
                logged = line.find("retry with encoderPrecision: .fp16 (issue #828). Underlying error: ") !=
                         std::string::npos;
            }
        }
        EXPECT_EQ(logged, precision == UnifiedEncoderPrecision::int8);
    }
}

// The tokenizer is loaded after the three models, so these are already stored when the load fails.
// The manager still counts as not loaded, and a transcription is refused at the missing tokenizer.
TEST_F(UnifiedAsrManagerTest, MissingVocabularyFailsTheLoad) {
    serve(folder(), UnifiedEncoderPrecision::int8);
    fs::remove(folder() / "vocab.json");
    UnifiedAsrManager manager(std::nullopt, kConfig, UnifiedEncoderPrecision::int8);
    EXPECT_THROW(manager.loadModels(folder()), std::filesystem::filesystem_error);
    EXPECT_FALSE(manager.isLoaded());
    EXPECT_EQ(asrErrorOf([&] { manager.transcribe(speech(100)); }).kind(), ASRError::Kind::notInitialized);
}

// Windows start 207360 samples apart, and the mel length is the window's samples divided by 160,
// rounded down. One sample more than a full window opens a second one: 239361 - 207360 = 32001
// samples, mel length 200, 25 frames. For 480000 the third starts at 414720 and holds 65280
// samples, mel length 408, 51 frames. Empty audio has no window at all.
TEST_F(UnifiedAsrManagerTest, WindowsOfLongAudio) {
    struct Case {
        std::size_t samples;
        std::vector<std::int64_t> melLengths;
        std::map<std::int64_t, std::int64_t> frames;
    };
    const Case cases[] = {
        {0, {}, {}},
        {239360, {1496}, {{0, 187}}},
        {239361, {1496, 200}, {{0, 187}, {1, 25}}},  // the second window holds 32001 samples
        {480000, {1496, 1496, 408}, {{0, 187}, {1, 187}, {2, 51}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        // A new encoder and joint per case, because calls are recorded, and windows numbered, from
        // a network's creation.
        encoderWith({});
        script({});
        const auto manager = loaded();
        EXPECT_EQ(manager->transcribe(speech(c.samples)), "");
        EXPECT_EQ(encoderMelLengths(), c.melLengths);
        EXPECT_EQ(framesPerWindow(), c.frames);
        for (const auto& call : encoder->calls()) EXPECT_NE(call.firstValues, std::vector<float>(4, 0.0f));
    }
}

// Local frame 8 of window 1 is global frame 162 + 8 = 170, the frame on which window 0 also heard
// "world". The word lies in the overlap and must appear once in the result. Local frame 100 is
// global frame 262, or 20.96 s, and emits two tokens, so their order has to survive the sorting by
// time.
TEST_F(UnifiedAsrManagerTest, WindowsAreDecodedFromAFreshStateOnGlobalFrames) {
    // Window 1 starts at sample 207360, global frame 162.
    script({{{0, 10}, {hello}}, {{0, 170}, {world}}, {{1, 8}, {world}}, {{1, 100}, {again, plural}}});
    const auto manager = loaded();
    const auto samples = speech(400000);
    const auto result = manager->transcribeWithTimings(samples);

    EXPECT_EQ(result.text, "hello world agains");
    const std::vector<TokenTiming> timings{
        {" hello", hello, 0.8, 0.88, 0.5f},
        {" world", world, 13.6, 13.68, 0.5f},
        {" again", again, 20.96, 20.96, 0.5f},  // pulled back to the next token's start
        {"s", plural, 20.96, 21.04, 0.5f},
    };
    ASSERT_EQ(result.tokenTimings.size(), timings.size());
    for (std::size_t i = 0; i < timings.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(result.tokenTimings[i].token, timings[i].token);
        EXPECT_EQ(result.tokenTimings[i].tokenId, timings[i].tokenId);
        // Compared with a tolerance, since the times are products of doubles; the confidence is
        // passed on unchanged and can be compared exactly.
        EXPECT_NEAR(result.tokenTimings[i].startTime, timings[i].startTime, 1e-9);
        EXPECT_NEAR(result.tokenTimings[i].endTime, timings[i].endTime, 1e-9);
        EXPECT_EQ(result.tokenTimings[i].confidence, timings[i].confidence);
    }
    // The first joint call of each window is against the blank on a zero state.
    std::set<std::int64_t> fresh;
    for (const auto& call : joint->calls()) {
        if (call.frame == 0) {
            EXPECT_EQ(call.label, kBlank);
            EXPECT_EQ(call.stateSteps, 0);
            fresh.insert(call.window);
        }
    }
    // Proves that both windows reached their first frame. Without it the expectations in the loop
    // could pass by never being run.
    EXPECT_EQ(fresh, (std::set<std::int64_t>{0, 1}));
}

// The ids 900 and 901 are not in the vocabulary. They are emitted like other tokens but add
// neither text nor timing, even where 900 shares its frame with "hello".
TEST_F(UnifiedAsrManagerTest, TokensWithoutAPieceAddNothing) {
    script({{{0, 3}, {900, hello}}, {{0, 5}, {901}}});
    const auto manager = loaded();
    const auto result = manager->transcribeWithTimings(speech(16000));
    EXPECT_EQ(result.text, "hello");
    ASSERT_EQ(result.tokenTimings.size(), 1u);
    EXPECT_EQ(result.tokenTimings[0].tokenId, hello);
}

// buildTokenTimings() needs only the configuration, so no model is loaded. A token is given as id,
// frame, confidence and a last field that stays 0 here. 16000 samples last 1 s: frame 12 would run
// from 0.96 to 1.04 and is cut to 1.0, while frame 20 starts at 1.6, after the end, and keeps an
// empty span there.
TEST_F(UnifiedAsrManagerTest, TimingsEndAtTheAudio) {
    const UnifiedAsrManager manager(std::nullopt, kConfig, UnifiedEncoderPrecision::int8);
    const ChunkVocabulary vocabulary{{0, "\u2581a"}, {1, "b\u2581c"}};
    struct Case {
        const char* name;
        std::vector<ChunkToken> tokens;
        std::size_t samples;
        std::vector<std::pair<double, double>> spans;
    };
    const Case cases[] = {
        {"none", {}, 16000, {}},
        {"last cut at the end", {{0, 2, 1, 0}, {1, 12, 1, 0}}, 16000, {{0.16, 0.24}, {0.96, 1.0}}},
        {"same frame", {{0, 5, 1, 0}, {1, 5, 1, 0}}, 16000, {{0.4, 0.4}, {0.4, 0.48}}},
        {"past the end keeps its start", {{0, 20, 1, 0}}, 16000, {{1.6, 1.6}}},
        {"unknown skipped", {{0, 1, 1, 0}, {7, 2, 1, 0}}, 16000, {{0.08, 0.16}}},
    };
    for (const auto& c : cases) {
        const auto timings = manager.buildTokenTimings(c.tokens, vocabulary, c.samples);
        ASSERT_EQ(timings.size(), c.spans.size()) << c.name;
        for (std::size_t i = 0; i < timings.size(); ++i) {
            EXPECT_NEAR(timings[i].startTime, c.spans[i].first, 1e-9) << c.name;
            EXPECT_NEAR(timings[i].endTime, c.spans[i].second, 1e-9) << c.name;
        }
    }
    // A mark inside a piece becomes a blank too, not just one at its start.
    EXPECT_EQ(manager.buildTokenTimings({{1, 0, 0.25f, 0}}, vocabulary, 16000)[0].token, "b c");
    // With an empty vocabulary no token has a piece, so there are no timings and the clamp of the
    // last one has nothing to work on.
    EXPECT_TRUE(manager.buildTokenTimings({{0, 0, 1, 0}}, {}, 16000).empty());
}

TEST_F(UnifiedAsrManagerTest, NotLoadedAndCleanedUpRefuseToTranscribe) {
    UnifiedAsrManager fresh(std::nullopt, kConfig, UnifiedEncoderPrecision::int8);
    const auto samples = speech(1600);
    EXPECT_EQ(asrErrorOf([&] { fresh.transcribe(samples); }).kind(), ASRError::Kind::notInitialized);
    EXPECT_EQ(asrErrorOf([&] { fresh.transcribeWithTimings(samples); }).kind(), ASRError::Kind::notInitialized);
    // The buffer is empty here, yet finish() still refuses: the tokenizer is looked up before the
    // windows are counted.
    EXPECT_EQ(asrErrorOf([&] { fresh.finish(); }).kind(), ASRError::Kind::notInitialized);
    // reset() has to cope with a decoder that was never made.
    EXPECT_NO_THROW(fresh.reset());

    script({{{0, 1}, {world}}});
    const auto manager = loaded();
    manager->cleanup();
    EXPECT_FALSE(manager->isLoaded());
    const ASRError error = asrErrorOf([&] { manager->transcribe(samples); });
    EXPECT_EQ(error.kind(), ASRError::Kind::notInitialized);
    EXPECT_STREQ(error.what(), "AsrManager not initialized. Call initialize() first.");

    // The same manager can be loaded again. The refused call never reached the encoder, so the
    // next window is still number 0, where the script has its token. 1600 samples give mel length
    // 10 and thus two frames, and "world" is on the second.
    manager->loadModels(folder());
    EXPECT_EQ(manager->transcribe(samples), "world");
}

// The encoder loads without complaint although it lacks the length output; the failure shows only
// when the first window is encoded. By then finish() has copied the audio but not removed it, so
// the 1600 samples remain for another try.
TEST_F(UnifiedAsrManagerTest, MissingEncoderOutputFailsAndFinishKeepsItsState) {
    ScriptedEncoderOptions options;
    options.declaresEncoderLength = false;
    encoderWith(options);
    const auto manager = loaded();
    auto buffer = *platform::PcmBuffer::make(*AudioConverter::monoFloatFormat(16000), 1600);
    buffer.setFrameLength(1600);
    manager->appendAudio(buffer);

    const ASRError error = asrErrorOf([&] { manager->finish(); });
    EXPECT_EQ(error.kind(), ASRError::Kind::processingFailed);
    EXPECT_STREQ(error.what(), "ASR processing failed: Unified encoder failed to produce output");
    EXPECT_EQ(manager->bufferedSampleCount(), 1600u);
    EXPECT_EQ(manager->getPartialTranscript(), "");
}

TEST_F(UnifiedAsrManagerTest, StreamingInterfaceTranscribesOnFinish) {
    // The encoder's calls are the windows: 0 for the first finish, 1 for the buffer transcribed below.
    script({{{0, 2}, {hello}}, {{0, 4}, {world}}, {{1, 1}, {again}}});
    const auto manager = loaded();
    std::vector<std::string> partials;
    manager->setPartialTranscriptCallback([&](const std::string& text) { partials.push_back(text); });

    // Stereo at 48 kHz: converted to 16 kHz mono as it is appended.
    auto buffer = *platform::PcmBuffer::make(
        *platform::AudioFormat::make(platform::AudioCommonFormat::pcmFormatFloat32, 48000, 2, false), 24000);
    for (std::uint32_t channel = 0; channel < 2; ++channel) {
        const auto samples = speech(24000);
        std::copy(samples.begin(), samples.end(), buffer.floatChannelData(channel));
    }
    buffer.setFrameLength(24000);
    // 24000 frames at 48 kHz last 0.5 s, or 8000 samples at 16 kHz. Appending the buffer twice
    // makes the 16000 expected below.
    manager->appendAudio(buffer);
    manager->appendAudio(buffer);
    EXPECT_EQ(manager->bufferedSampleCount(), 16000u);
    manager->processBufferedAudio();
    // The encoder has not run yet: appending and processing only collect audio, and the work is
    // left to finish().
    EXPECT_TRUE(encoder->calls().empty());

    EXPECT_EQ(manager->finish(), "hello world");
    // 16000 samples arrive as one window with mel length 100, so the two appended buffers were
    // transcribed together.
    EXPECT_EQ(encoderMelLengths(), (std::vector<std::int64_t>{100}));
    EXPECT_EQ(manager->getPartialTranscript(), "hello world");
    EXPECT_EQ(manager->bufferedSampleCount(), 0u);
    EXPECT_EQ(manager->finish(), "");  // an empty buffer: no window
    // The callback is told about the empty result as well, and it replaces the partial transcript.
    EXPECT_EQ(partials, (std::vector<std::string>{"hello world", ""}));
    EXPECT_EQ(encoder->calls().size(), 1u);

    // The empty finish() made no encoder call, so this buffer is window 1 and gets the script's
    // third entry. Its 8000 samples give mel length 50.
    EXPECT_EQ(manager->transcribe(buffer), "again");
    EXPECT_EQ(encoderMelLengths(), (std::vector<std::int64_t>{100, 50}));

    manager->appendAudio(buffer);
    manager->reset();
    EXPECT_EQ(manager->bufferedSampleCount(), 0u);
    EXPECT_EQ(manager->getPartialTranscript(), "");
    EXPECT_TRUE(manager->isLoaded());
}

// The two promises fix the order of events: the first prediction reports that it has begun and
// then waits until cleanup() is done. This works because the encoder runs without the manager's
// lock; were it held, cleanup() would wait for the prediction and the prediction for cleanup().
// 480000 samples make three windows, so there is a next one to be stopped.
TEST_F(UnifiedAsrManagerTest, CleanupDuringAWindowSparesItAndStopsTheNext) {
    std::promise<void> encoding;
    std::promise<void> cleanedUp;
    // A shared future, since std::function needs a callable that can be copied and a plain future
    // cannot be.
    auto cleanedUpFuture = cleanedUp.get_future().share();
    ScriptedEncoderOptions options;
    options.duringCall = [&, cleanedUpFuture](std::size_t call) {
        // Only the first call takes part, as setting the promise a second time would throw.
        if (call != 0) return;
        encoding.set_value();
        cleanedUpFuture.wait();
    };
    encoderWith(options);
    script({{{0, 3}, {hello}}});
    const auto manager = loaded();

    auto transcription = std::async(std::launch::async, [&] { return manager->transcribe(speech(480000)); });
    encoding.get_future().wait();
    manager->cleanup();
    cleanedUp.set_value();

    const ASRError error = asrErrorOf([&] { transcription.get(); });
    EXPECT_EQ(error.kind(), ASRError::Kind::notInitialized);
    // The second window throws before it reaches the encoder.
    EXPECT_EQ(encoder->calls().size(), 1u);
    EXPECT_EQ(joint->calls().size(), 188u);  // the first window decoded in full: 187 frames and its token
}

// The model hub on 127.0.0.1 serves the repository; only what the precision needs is fetched.
class UnifiedAsrManagerHubTest : public UnifiedAsrManagerTest {
protected:
    // The hub offers both encoders and a file that no precision asks for, so a test can tell what
    // was left out of the download. The bundles hold placeholder data, as the registry serves the
    // models; the vocabulary is a real one, because the tokenizer reads it.
    void SetUp() override {
        ModelRegistry::setBaseURL(hub.baseURL());
        for (const char* bundle : {"parakeet_unified_encoder_int8", "parakeet_unified_encoder",
                                   "parakeet_unified_decoder", "parakeet_unified_joint_decision_single_step"}) {
            hub.addFile(repo, "main", testsupport::HubFile::of(std::string(bundle) + ".mlmodelc/coremldata.bin", "data"));
        }
        hub.addFile(repo, "main", testsupport::HubFile::of("vocab.json", kVocabulary));
        hub.addFile(repo, "main", testsupport::HubFile::of("metadata.json", "{}"));
    }
    // The base URL is shared by the whole process, so it is put back for the tests that follow.
    void TearDown() override { ModelRegistry::setBaseURL(std::nullopt); }

    // Matches part of the request's target. A bundle has to be named with its extension, or
    // "parakeet_unified_encoder" would also match the int8 one.
    bool fetched(std::string_view path) const {
        for (const auto& request : hub.fileRequests()) {
            if (request.target.find(path) != std::string::npos) return true;
        }
        return false;
    }

    static constexpr std::string_view repo = "Quarnel/parakeet-unified-en-0.6b-coreml";
    testsupport::LoopbackModelHub hub;
};

// The models are registered but not on disk, so the load depends on the download. The
// configuration given to loadModels() differs from the constructor's and has to win.
TEST_F(UnifiedAsrManagerHubTest, DownloadsWhatIsMissingThenLoads) {
    serve(folder(), UnifiedEncoderPrecision::int8, false);
    script({{{0, 1}, {again}}});
    UnifiedAsrManager manager(units(ComputeUnits::all), kConfig, UnifiedEncoderPrecision::int8);
    std::vector<double> progress;
    manager.loadModels(root(), units(ComputeUnits::cpuAndGPU),
                       [&](const DownloadProgress& report) { progress.push_back(report.fractionCompleted); });

    EXPECT_TRUE(manager.isLoaded());
    EXPECT_EQ(manager.configuration(), units(ComputeUnits::cpuAndGPU));
    EXPECT_FALSE(progress.empty());
    EXPECT_TRUE(fetched("parakeet_unified_encoder_int8.mlmodelc/coremldata.bin"));
    EXPECT_TRUE(fetched("vocab.json"));
    // The fp16 encoder is on offer but not needed for int8, so it must not be fetched.
    EXPECT_FALSE(fetched("parakeet_unified_encoder.mlmodelc/coremldata.bin"));
    EXPECT_TRUE(fs::exists(folder() / "vocab.json"));
    EXPECT_EQ(manager.transcribe(speech(1600)), "again");
}

// With the required files in place the hub is not contacted at all, so a filled folder can be
// loaded without a network.
TEST_F(UnifiedAsrManagerHubTest, AFolderThatHoldsTheModelsIsUsedAsItIs) {
    serve(folder(), UnifiedEncoderPrecision::fp16);
    UnifiedAsrManager manager(std::nullopt, kConfig, UnifiedEncoderPrecision::fp16);
    manager.loadModels(root(), std::nullopt, {});
    EXPECT_TRUE(manager.isLoaded());
    EXPECT_TRUE(hub.fileRequests().empty());
    EXPECT_TRUE(hub.hubRequests().empty());
}

// The default root is derived from XDG_DATA_HOME, which is pointed at the temporary folder so that
// the user's own cache is not touched.
TEST_F(UnifiedAsrManagerHubTest, WithoutARootTheEngineCacheIsUsed) {
    const char* saved = std::getenv("XDG_DATA_HOME");
    // Copied into a string, because the pointer from getenv() need not stay valid once setenv()
    // changes the variable.
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    setenv("XDG_DATA_HOME", temp.path().c_str(), 1);
    const fs::path cache = temp.path() / "Coravox" / "Models" / "parakeet-unified-en-0.6b";
    serve(cache, UnifiedEncoderPrecision::int8);
    UnifiedAsrManager manager(std::nullopt, kConfig, UnifiedEncoderPrecision::int8);
    manager.loadModels();
    if (previous) setenv("XDG_DATA_HOME", previous->c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    EXPECT_TRUE(manager.isLoaded());
    // Exactly one load: the first attempt succeeded, and the hub had no reason to repeat it.
    EXPECT_EQ(registry.loadCount(cache / "parakeet_unified_encoder_int8.mlmodelc"), 1u);
}

TEST_F(UnifiedAsrManagerTest, AVocabularySessionRescoresTheTextAndLeavesTheTimings) {
    // "hello" at 0.8 s and "vermar" at 1.6 s in every transcription's one window.
    joint = std::make_unique<ScriptedUnifiedJoint>([](const JointCall& call) {
        if (call.indexOnFrame == 0 && call.frame == 10) return unifiedtest::JointAnswer{0, 0.9f};
        if (call.indexOnFrame == 0 && call.frame == 20) return unifiedtest::JointAnswer{1, 0.9f};
        return unifiedtest::JointAnswer{kBlank, 0.9f};
    });
    serve(folder(), UnifiedEncoderPrecision::int8);
    // Replaces the vocabulary that serve() has written, so it comes after serve() and before the
    // load.
    testsupport::writeFile(folder() / "vocab.json", R"({"0": "\u2581hello", "1": "\u2581vermar"})");
    UnifiedAsrManager manager(std::nullopt, kConfig, UnifiedEncoderPrecision::int8);
    manager.loadModels(folder());
    // 64000 samples are 4 s, short enough for one window, and both scripted frames lie within it.
    const std::vector<float> audio(64000, 0.0f);
    EXPECT_EQ(manager.transcribe(audio), "hello vermar");

    // The CTC evidence cannot tell the two spellings apart, so the boost decides for the term.
    boostingtest::LetterCtcFixture ctc(vocabtest::SyntheticCtcEncoder::always(boostingtest::quietFrames()));
    CustomVocabularyContext vocabulary;
    vocabulary.terms.emplace_back("Velmar");
    manager.configureVocabularyBoosting(vocabulary, ctc.models());
    EXPECT_TRUE(manager.hasVocabularyBoosting());
    EXPECT_EQ(manager.transcribe(audio), "hello Velmar");
    const auto timed = manager.transcribeWithTimings(audio);
    EXPECT_EQ(timed.text, "hello Velmar");
    ASSERT_EQ(timed.tokenTimings.size(), 2u);
    // The timing keeps the decoded piece although the text now has the vocabulary's spelling.
    EXPECT_EQ(timed.tokenTimings[1].token, " vermar");
    // The first transcription ran before a session was attached, so only the two after it count.
    EXPECT_EQ(ctc.encoder().calls().size(), 2u);  // once per transcription

    // A session that cannot be made leaves the earlier one in place.
    ctc.removeTokenizer();
    EXPECT_THROW(manager.configureVocabularyBoosting(vocabulary, ctc.models()), CtcTokenizer::Error);
    auto buffer = *platform::PcmBuffer::make(*AudioConverter::monoFloatFormat(16000), 64000);
    buffer.setFrameLength(64000);
    std::fill_n(buffer.floatChannelData(0), 64000, 0.0f);
    manager.appendAudio(buffer);
    // Shows two things: the earlier session survived the failed call, and audio that was appended
    // is rescored just like samples passed directly.
    EXPECT_EQ(manager.finish(), "hello Velmar");
}

}  // namespace
}  // namespace coravox
