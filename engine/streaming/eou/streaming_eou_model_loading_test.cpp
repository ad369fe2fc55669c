/*
 * Runs the engine's model loading against scripted networks, a loopback hub and a temporary
 * directory, and judges each load by what the engine then does. A typical test builds a model
 * folder, registers its networks, loads it, feeds one window of audio and reads the transcript.
 * Which network answered is seen from the recorded calls, and the log line counts tell how far a
 * load got. The later tests go through the hub, in place or by download, and the last covers the
 * debug feature file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/hub/download/model_hub.h"
#include "engine/hub/models/model_registry.h"
#include "engine/hub/testing/console_lines.h"
#include "engine/streaming/eou/streaming_eou_asr_manager.h"
#include "engine/streaming/eou/testing/eou_scripted_models.h"
#include "platform/files/file_error.h"
#include "platform/audio/testing/test_audio.h"
#include "platform/files/testing/scoped_data_home.h"
#include "platform/log/capture_log_sink.h"
#include "platform/ml/ml_error.h"
#include "tests/support/loopback_model_hub.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;

using eoutest::monoBuffer;
using platform::ml::ComputeUnits;
using platform::ml::ModelConfiguration;
using testsupport::HubFile;

// The label the joint sees before any token has been emitted, so scripts for a fresh decoder are
// keyed on it.
constexpr std::int32_t kBlank = 1026;
// The U+2581 mark opens a word: tokens 5 and 6 in a row read "hello world", with no space in
// front.
const std::map<std::int64_t, std::string> kVocabulary{{5, "\u2581hello"}, {6, "\u2581world"}};
const char* const kModelFiles[] = {"streaming_encoder.mlmodelc", "decoder.mlmodelc", "joint_decision.mlmodelc"};

// Counts the engine's own info records and leaves out warnings and other categories. A load gives
// 1 when it fails midway, 2 when it succeeds and 3 when it also takes the fused model.
std::size_t infoLines(const platform::ScopedLogCapture& capture) {
    const auto records = capture.records();
    return static_cast<std::size_t>(std::count_if(records.begin(), records.end(), [](const platform::LogRecord& r) {
        return r.category == "StreamingEOU" && r.level == platform::LogLevel::info;
    }));
}

class StreamingEouModelLoadingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ModelRegistry::setBaseURL(hub.baseURL());
        // Waits made through the context return at once, so they add no real time to a test. The
        // context keeps only a pointer, which is why sleep is a fixture member declared before it.
        sleep = [](std::chrono::nanoseconds, const std::stop_token&) {};
        context.sleep = &sleep;
        context.environment = fixedEnvironment({});
    }
    // The base URL is set on the registry class and not on an object, so it would otherwise
    // outlive this test's hub.
    void TearDown() override { ModelRegistry::setBaseURL(std::nullopt); }

    // The 160 ms networks in `folder`, speaking "hello" on the first frame of the first window.
    eoutest::ModelFolder models(const fs::path& folder, bool withFused = false,
                                std::map<std::pair<std::int64_t, std::int32_t>, std::int32_t> script = {
                                    {{0, kBlank}, 5}}) {
        // The script maps a pair of frame and last label to the token to emit. The default {0,
        // kBlank} to 5 thus yields one "hello". The 17 is the number of mel frames per window, as
        // the count in the debug feature test shows.
        return eoutest::makeModelFolder(folder, 17, 16, 2, eoutest::byFrameAndLabel(std::move(script)), {}, withFused);
    }

    // The engine is returned as a temporary and so is built directly in the caller's variable,
    // without a move. Its environment is fixed, so variables set on the machine running the tests
    // have no influence.
    static StreamingEouAsrManager manager(std::map<std::string, std::string, std::less<>> env = {},
                                          StreamingChunkSize size = StreamingChunkSize::ms160, bool debug = false) {
        return StreamingEouAsrManager(configuration, size, 1280, debug, fixedEnvironment(std::move(env)));
    }

    // Publishes the 160 ms folder's files on the loopback hub.
    void publish(std::string_view subPath) {
        const std::string repo = "Quarnel/parakeet-realtime-eou-120m-coreml";
        // Each model is a directory holding a single file. With the vocabulary that makes 4 files,
        // the total the progress test expects.
        for (const char* name : kModelFiles) {
            hub.addFile(repo, "main", HubFile::of(std::string(subPath) + "/" + name + "/coremldata.bin", "weights"));
        }
        hub.addFile(repo, "main", HubFile::of(std::string(subPath) + "/vocab.json", eoutest::vocabularyJson(kVocabulary)));
    }

    // Differs from what a test passes by default construction, so finding it on a loaded model
    // shows that it was handed through.
    static inline const ModelConfiguration configuration{ComputeUnits::cpuAndGPU, true};
    testsupport::LoopbackModelHub hub;
    testsupport::TempDir temp;
    testsupport::SyntheticModelRegistry registry;
    ModelHub::Sleep sleep;
    ModelHub::TransferContext context;
};

TEST_F(StreamingEouModelLoadingTest, TheFusedDecoderServesOnlyWhenSwitchedOnExactlyAndPresent) {
    struct Case {
        std::optional<std::string> value;
        bool fusedInFolder;
        bool usesFused;
        bool warns;
    };
    // The columns are the variable's value, whether the fused file exists, whether it must be used
    // and whether a warning is due. Only "1" with the file present uses it, and only "1" without
    // the file warns.
    const Case cases[] = {
        {std::nullopt, true, false, false}, {"true", true, false, false}, {"01", true, false, false},
        {"1", true, true, false},           {"1", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.value_or("absent") + (c.fusedInFolder ? " with fused" : " without fused"));
        // A folder per case keeps the load counts apart, since the registry is shared by the whole
        // loop.
        const fs::path folder = temp.path() / c.value.value_or("absent") / (c.fusedInFolder ? "with" : "without");
        const auto set = models(folder, c.fusedInFolder);
        set.serve(registry, true, kVocabulary);
        std::map<std::string, std::string, std::less<>> env;
        if (c.value) env.emplace("VANTREL_EOU_FUSED", *c.value);
        auto engine = manager(env);
        hubtest::ScopedConsoleLines console;
        platform::ScopedLogCapture capture;
        engine.loadModels(folder);
        // The third line is the one announcing the fused model. The fallback is logged as a
        // warning, so that case stays at 2.
        EXPECT_EQ(infoLines(capture), c.usesFused ? 3u : 2u);
        const std::vector<std::string> warning{
            "[WARN] [Coravox.StreamingEOU] VANTREL_EOU_FUSED=1 set but decoder_joint_decision_fused.mlmodelc not found in " +
            folder.string() + "; using reference decoder+joint path"};
        // The info lines counted above do not show up on the console; only the warning does.
        EXPECT_EQ(console.take(), c.warns ? warning : std::vector<std::string>{});

        // At 16 kHz, 0.16 s is 2560 samples, exactly one window.
        engine.injectSilence(0.16);
        engine.processBufferedAudio();
        EXPECT_EQ(engine.getPartialTranscript(), "hello");
        // The transcript is the same on both paths, so the joint's calls tell them apart: it stays
        // idle exactly when the fused model serves.
        EXPECT_EQ(set.joint->calls().empty(), c.usesFused);
        if (set.fused) {
            EXPECT_EQ(set.fused->calls().empty(), !c.usesFused);
            EXPECT_EQ(registry.loadCount(folder / "decoder_joint_decision_fused.mlmodelc"), c.usesFused ? 1u : 0u);
        }
        // The three separate models are loaded with the engine's configuration even when the fused
        // one does the decoding.
        for (const char* name : kModelFiles) EXPECT_EQ(registry.lastConfiguration(folder / name), configuration);
    }
}

TEST_F(StreamingEouModelLoadingTest, AFailingLoadPassesItsErrorOnAndDoesNotReportSuccess) {
    const fs::path folder = temp.path() / "160ms";
    struct Case {
        const char* name;
        std::function<void()> spoil;
        std::map<std::string, std::string, std::less<>> env;
    };
    // The cases fail at different depths: the vocabulary after all three models, the decoder after
    // the encoder, and the fused model last. In the final case the file exists, so its error must
    // come through instead of the fallback to the separate models.
    const Case cases[] = {
        {"no vocabulary", [&] { fs::remove(folder / "vocab.json"); }, {}},
        {"no decoder",
         [&] {
             fs::remove_all(folder / "decoder.mlmodelc");
             registry.add(folder / "decoder.mlmodelc", [](const ModelConfiguration&) -> std::shared_ptr<platform::ml::Model> {
                 throw platform::ml::MLError(platform::ml::MLError::Kind::modelNotFound, "no decoder");
             });
         },
         {}},
        {"a fused model that cannot open",
         [&] {
             registry.add(folder / "decoder_joint_decision_fused.mlmodelc",
                          [](const ModelConfiguration&) -> std::shared_ptr<platform::ml::Model> {
                              throw platform::ml::MLError(platform::ml::MLError::Kind::unsupportedModel, "no fused");
                          });
         },
         {{"VANTREL_EOU_FUSED", "1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilding and registering again undoes what the previous case spoiled. The spoiling
        // comes after that, so its entry is the one that counts.
        fs::remove_all(folder);
        models(folder, true).serve(registry, true, kVocabulary);
        c.spoil();
        auto engine = manager(c.env);
        platform::ScopedLogCapture capture;
        EXPECT_ANY_THROW(engine.loadModels(folder));
        EXPECT_EQ(infoLines(capture), 1u);  // only "Loading CoreML models from …"
        // No decoder came of it: a window still meets an engine that is not ready.
        engine.injectSilence(0.16);
        EXPECT_ANY_THROW(engine.processBufferedAudio());
    }
}

TEST_F(StreamingEouModelLoadingTest, AnotherLoadReplacesModelsAndVocabularyAndKeepsTokensAndCounters) {
    const auto first = models(temp.path() / "first");
    first.serve(registry, true, kVocabulary);
    // Answers on frame 1 instead of frame 0 and only to the blank label, so it emits nothing if
    // the decoder still remembers token 5.
    const auto second = models(temp.path() / "second", false, {{{1, kBlank}, 6}});
    second.serve(registry, true, {{5, "\u2581bonjour"}, {6, "\u2581monde"}});

    auto engine = manager();
    engine.loadModels(first.folder);
    engine.injectSilence(0.16);
    engine.processBufferedAudio();
    // The first window used up 1280 of its 2560 samples, and 1280 + 1000 gives the 2280.
    engine.appendAudio(monoBuffer(std::vector<float>(1000, 0.0f)));  // 2280 pending now
    engine.loadModels(second.folder);
    EXPECT_EQ(engine.getPartialTranscript(), "bonjour");  // the kept token in the new vocabulary

    // Pending audio went: a window needs 2560 new samples.
    engine.appendAudio(monoBuffer(std::vector<float>(2559, 0.0f)));
    engine.processBufferedAudio();
    // Had the 2280 samples survived, 2280 + 2559 = 4839 would have been enough for a window.
    EXPECT_TRUE(second.encoder->calls().empty());
    engine.appendAudio(monoBuffer({0.0f}));
    engine.processBufferedAudio();
    ASSERT_EQ(second.encoder->calls().size(), 1u);
    EXPECT_EQ(first.encoder->calls().size(), 1u);
    // Zero caches and a fresh decoder state, but the window count went on: frame 1 of window 1.
    EXPECT_EQ(second.encoder->calls()[0].length, 0);
    // The blank label, and not the kept token 5, shows that the decoder state started over.
    EXPECT_EQ(second.joint->calls()[0].label, kBlank);
    EXPECT_EQ(engine.getTokenTimestampsMs(), (std::vector<int>{0, 120}));
    EXPECT_EQ(engine.getPartialTranscript(), "bonjour monde");
}

TEST_F(StreamingEouModelLoadingTest, ThroughTheHubAFolderInPlaceIsLoadedWithoutAskingTheHub) {
    const fs::path base = temp.path() / "models";
    models(base / "parakeet-eou-streaming" / "160ms").serve(registry, true, kVocabulary);
    // Built with a default configuration on purpose, so that the one passed to loadModels is seen
    // to replace it.
    auto engine = StreamingEouAsrManager(ModelConfiguration{}, StreamingChunkSize::ms160, 1280, false, fixedEnvironment({}));
    engine.loadModels(base, configuration, {}, context);
    EXPECT_TRUE(hub.hubRequests().empty());
    EXPECT_EQ(engine.configuration(), configuration);
    for (const char* name : kModelFiles) {
        EXPECT_EQ(registry.lastConfiguration(base / "parakeet-eou-streaming" / "160ms" / name), configuration);
    }
    engine.injectSilence(0.16);
    engine.processBufferedAudio();
    EXPECT_EQ(engine.getPartialTranscript(), "hello");
}

TEST_F(StreamingEouModelLoadingTest, ThroughTheHubAMissingFolderIsDownloadedThenLoaded) {
    const fs::path base = temp.path() / "models";
    const fs::path folder = base / "parakeet-eou-streaming" / "160ms";
    // Registered with false, unlike the tests that load a folder in place, because here the files
    // have to come from the hub.
    models(folder).serve(registry, false, kVocabulary);
    publish("160ms");
    auto engine = manager();
    std::vector<DownloadProgress> reports;
    // Without a configuration in the call, the one given at construction stays in force.
    engine.loadModels(base, std::nullopt, [&](const DownloadProgress& progress) { reports.push_back(progress); },
                      context);
    EXPECT_EQ(testsupport::readFile(folder / "decoder.mlmodelc" / "coremldata.bin"), "weights");
    // Stops the test here if nothing was reported, since back() on an empty vector is undefined.
    ASSERT_FALSE(reports.empty());
    // The download's share of the progress; the hub's loads are not part of this one.
    EXPECT_EQ(reports.back().phase, DownloadPhase::downloading(4, 4));
    EXPECT_FALSE(hub.fileRequests().empty());
    engine.injectSilence(0.16);
    engine.processBufferedAudio();
    EXPECT_EQ(engine.getPartialTranscript(), "hello");
}

TEST_F(StreamingEouModelLoadingTest, TheDefaultLoadDownloadsIntoTheDoubledDefaultPath) {
    // Moves the default models directory below a temporary home, so the real one is neither read
    // nor filled.
    platform::testing::ScopedDataHome home;
    const fs::path defaultBase = home.path() / "Coravox" / "Models" / "parakeet-eou-streaming";
    EXPECT_EQ(StreamingEouAsrManager::defaultCacheDirectory(), defaultBase);
    const fs::path folder = defaultBase / "parakeet-eou-streaming" / "320ms";
    eoutest::makeModelFolder(folder, 64, 9, 4, eoutest::byFrameAndLabel({{{3, kBlank}, 6}}))
        .serve(registry, false, kVocabulary);
    publish("320ms");
    auto engine = manager({}, StreamingChunkSize::ms320);
    // This overload takes no context, so the fixture's sleep and environment are not used. The
    // download still reaches the loopback hub through the base URL set in SetUp.
    engine.loadModels();
    EXPECT_EQ(testsupport::readFile(folder / "vocab.json"), eoutest::vocabularyJson(kVocabulary));
    // One 320 ms window: 64 mel frames go with 63 × 160 = 10080 samples, just as 17 go with 16 ×
    // 160 = 2560.
    engine.appendAudio(monoBuffer(std::vector<float>(10080, 0.0f)));
    engine.processBufferedAudio();
    EXPECT_EQ(engine.getPartialTranscript(), "world");
    // The token comes on frame 3, and 3 × 80 ms gives 240.
    EXPECT_EQ(engine.getTokenTimestampsMs(), std::vector<int>{240});
}

TEST_F(StreamingEouModelLoadingTest, DebugFeaturesAreWrittenAsTheMelOfEveryWindowSinceTheReset) {
    const auto set = models(temp.path() / "160ms");
    set.serve(registry, true, kVocabulary);
    // Enough for two windows, samples 0 to 2560 and 1280 to 3840, which overlap by half. The
    // expected features are both windows' mels one after the other, overlap included.
    const std::vector<float> audio = platform::testaudio::noise(2560 + 1280, 0.2f, 5);
    std::vector<float> expected = eoutest::windowMel({audio.begin(), audio.begin() + 2560});
    const std::vector<float> second = eoutest::windowMel({audio.begin() + 1280, audio.end()});
    expected.insert(expected.end(), second.begin(), second.end());

    const fs::path file = temp.path() / "features.json";
    // Something to overwrite: the save must replace an existing file and not append to it.
    testsupport::writeFile(file, "old content");
    // With debug off the file is still written, with an empty array and a count of 0. As that run
    // comes second, it also has to replace the features of the first.
    for (const bool debug : {true, false}) {
        SCOPED_TRACE(debug);
        auto engine = manager({}, StreamingChunkSize::ms160, debug);
        engine.loadModels(set.folder);
        engine.appendAudio(monoBuffer(audio));
        engine.processBufferedAudio();
        // Starts after the load, so the single info line is the one from the save.
        platform::ScopedLogCapture capture;
        engine.saveDebugFeatures(file);
        EXPECT_EQ(infoLines(capture), 1u);

        const std::string text = testsupport::readFile(file).value_or("");
        // Two spaces before the key come from dump(2); compact output would have no line break
        // there.
        EXPECT_NE(text.find("\n  \"count\""), std::string::npos) << "pretty-printed";
        const nlohmann::json written = nlohmann::json::parse(text);
        ASSERT_EQ(written.size(), 2u);
        const std::vector<float> features = written.at("mel_features").get<std::vector<float>>();
        // An exact comparison, so each float has to survive the trip through JSON text unchanged.
        EXPECT_EQ(features, debug ? expected : std::vector<float>{});
        // Two windows of 128 mel bins by 17 frames, 4352 values.
        EXPECT_EQ(written.at("count").get<std::size_t>(), debug ? 2u * 128u * 17u : 0u);
    }

    auto engine = manager({}, StreamingChunkSize::ms160, true);
    engine.loadModels(set.folder);
    engine.injectSilence(0.16);
    engine.processBufferedAudio();
    // A window was recorded with debug on, so a count of 0 can only come from the reset emptying
    // the buffer.
    engine.reset();
    engine.saveDebugFeatures(file);
    EXPECT_EQ(nlohmann::json::parse(*testsupport::readFile(file)).at("count"), 0);

    platform::ScopedLogCapture capture;
    // The parent directory does not exist. The error reaches the caller, and the line reporting
    // the dump is not logged.
    EXPECT_THROW(engine.saveDebugFeatures(temp.path() / "missing" / "features.json"), platform::FileError);
    EXPECT_EQ(infoLines(capture), 0u);
}

}  // namespace
}  // namespace coravox
