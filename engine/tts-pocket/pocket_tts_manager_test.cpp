/*
 * Drives the manager end to end over toy models on disk, with a loopback hub that counts what
 * would have been downloaded. The fixture builds the pack, and the logs, load counts and request
 * counts then show which voice, model or download a call touched. Two one-shot gates can hold a
 * bundle load or a decoder prediction, so the concurrency tests can keep one call inside its work
 * while another runs. A held gate has to be opened before its thread is joined or its future read,
 * as otherwise the test would hang.
 */
#include "engine/tts-pocket/pocket_tts_manager.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/foundation/audio/audio_wav.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/hub/testing/loopback_hub_session.h"
#include "engine/tts-pocket/pocket_tts_config.h"
#include "engine/tts-pocket/pocket_tts_constants_bundle.h"
#include "engine/tts-pocket/pocket_tts_session.h"
#include "engine/tts-pocket/testing/pocket_tts_hub_pack.h"
#include "engine/tts-pocket/testing/pocket_tts_toy_cache_models.h"
#include "engine/tts-pocket/testing/pocket_tts_toy_frame_models.h"
#include "engine/tts-pocket/testing/pocket_tts_toy_mimi_encoder.h"
#include "engine/tts-pocket/testing/pocket_tts_toy_pack.h"
#include "platform/ml/model_configuration.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
using Level = AppLogger::Level;
using testsupport::thrownBy;
using platform::ml::ModelConfiguration;

constexpr std::int64_t pocketManagerTokens = PocketTtsConstants::maxTokensPerChunk;
constexpr float pocketManagerTemperature = PocketTtsConstants::temperature;

// Turns bytes into a string one for one, zeros included, so WAV data can be compared with file
// contents and its first four characters with "RIFF".
std::string pocketManagerBytes(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The iteration order of a directory is unspecified, so callers compare the result only with lists
// of one name. A folder with more entries would need sorting first.
std::vector<std::string> pocketManagerFolderEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
}

// Once armed, holds the next prediction of the wrapped model until opened; the others pass.
struct PocketManagerGate {
    // Cleared by the call that gets held, so one arming holds one call. `entered` is a promise and
    // can be fulfilled once, which means a gate must not be armed a second time after it has held
    // a call.
    std::atomic<bool> armed{false};
    std::promise<void> entered;
    std::promise<void> release;
    // Must stay declared after `release`: members are initialised in declaration order, and this
    // initialiser takes the future of that promise.
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> opened{false};

    // May be called repeatedly and from several places: the test body, its cleanup helpers and
    // TearDown(). The exchange lets just the first call through, because setting the value of a
    // promise twice throws.
    void open() {
        if (!opened.exchange(true)) release.set_value();
    }
};

// Wraps a model so that its description and outputs stay those of `inner`, with the gate in front
// of each prediction. The closure shares ownership of both, so they live as long as the wrapper.
std::shared_ptr<platform::ml::Model> pocketManagerGated(std::shared_ptr<platform::ml::Model> inner,
                                                        std::shared_ptr<PocketManagerGate> gate) {
    platform::ml::ModelDescription description = inner->modelDescription();
    return std::make_shared<testsupport::SyntheticModel>(
        std::move(description), [inner, gate](const platform::ml::FeatureProvider& input, platform::ml::ModelState*,
                                               platform::ml::PredictionContext& output) {
            // Reading and disarming happen in one atomic step. With two predictions arriving
            // together, one sees true and waits while the other sees false and goes on; a separate
            // read and write could hold both.
            if (gate->armed.exchange(false)) {
                gate->entered.set_value();
                gate->released.wait();
            }
            // The state argument is ignored, so this wrapper only fits a model that keeps none.
            // Each output is then copied by the names in the description, and the dereference
            // below needs the inner result to hold all of them.
            const auto result = inner->prediction(input);
            for (const auto& [name, unused] : inner->modelDescription().outputDescriptionsByName) {
                (void)unused;
                output.setOutput(name, *result->featureValue(name));
            }
        });
}

// A toy English pack (gpu, fp16) on disk whose models echo the caches and end speech at the first
// step, a hub at 127.0.0.1 for anything missing, and a manager over both.
class PocketTtsManagerTest : public ::testing::Test, protected hubtest::LoopbackHubSession {
protected:
    // The factories go into the options first, because makeToyPack() takes them from there. The
    // longer marius file is written afterwards, over the one that the pack made with length 1.
    void SetUp() override {
        pockettest::ToyPackOptions options;
        options.voices = {"alba", "marius"};
        options.voiceSeqLen = 1;
        pockettest::ToyCacheModelOptions cond;
        cond.log = condLog;
        // A copy of the shared pointer goes into the factory, which therefore needs neither the
        // fixture nor its members when it is called later.
        const auto load = loadGate;
        // The wait sits in the factory, before the model is made, so an armed gate holds the load
        // itself and not a prediction.
        options.factories["cond_prefill.mlmodelc"] = [cond, load](const ModelConfiguration&) {
            if (load->armed.exchange(false)) {
                load->entered.set_value();
                load->released.wait();
            }
            return pockettest::makeToyCondPrefillModel(cond);
        };
        pockettest::ToyCacheModelOptions flow;
        // Speech ends at the first step of a chunk, which keeps the generated audio, and so the
        // tests, short.
        flow.eosLogit = pockettest::toyEosAtChunkStep(0);
        options.factories["flowlm_step.mlmodelc"] = [flow](const ModelConfiguration&) {
            return pockettest::makeToyFlowLMStepModel(flow);
        };
        const auto gate = decoderGate;
        options.factories["flow_decoder_fused.mlmodelc"] = [gate](const ModelConfiguration&) {
            pockettest::ToyFlowDecoderOptions decoder;
            // A constant latent of 32 values makes the audio independent of the random noise. The
            // tests that compare bytes or samples of two runs rest on this.
            decoder.latent = std::vector<float>(32, 0.25f);
            return pocketManagerGated(pockettest::makeToyFlowDecoder(decoder), gate);
        };
        options.factories["mimi_decoder.mlmodelc"] = [](const ModelConfiguration&) {
            return pockettest::makeToyMimiDecoder();
        };
        pack = pockettest::makeToyPack(registry, temp.path(), options);
        // Another voice length, so that the conditioning shows which voice a call used.
        testsupport::writeFile(pack.languageRoot / "constants_bin" / "marius.safetensors",
                               pockettest::voiceFile(6, mariusLength));
        // The shared encoder at the repository's top, so cloning downloads nothing.
        pockettest::ToyMimiEncoderOptions encoder;
        encoder.log = encoderLog;
        // The language folder lies two levels below the repository's top, as in "v2.1/english",
        // hence the two parent_path() steps.
        registry.add(testsupport::SyntheticModelRegistry::writeBundle(pack.languageRoot.parent_path().parent_path(),
                                                                      "mimi_encoderv2.mlmodelc"),
                     pockettest::toyMimiEncoderFactory(encoder));
    }

    // Runs after the locals of the test body are destroyed. It frees what is still held at that
    // point, but a thread or async future owned by the body must have been released by the body
    // itself.
    void TearDown() override {
        decoderGate->open();
        loadGate->open();
    }

    // Each call gives a separate manager with its own flag and default voice, over the pack in
    // `temp`. Precision and placement match the pack on disk; another choice would look for other
    // files. `context` sends downloads to the loopback hub.
    std::unique_ptr<PocketTtsManager> makeManager(std::string voice = "alba") {
        return std::make_unique<PocketTtsManager>(std::move(voice), PocketTtsLanguage::english, temp.path(),
                                                  PocketTtsPrecision::fp16, PocketTtsModelPlacement::gpu,
                                                  PocketTtsComputeUnits::defaultUnits(), context);
    }

    // Adds up both kinds of request the hub receives, so zero means that the test ran from disk
    // alone.
    std::size_t requests() const { return hub.hubRequests().size() + hub.contentRequests().size(); }

    // The cache position of the last conditioning call: the voice's length for a built-in voice.
    std::int64_t lastConditionedPosition() const {
        // Gives -1 when nothing was conditioned, which cannot be mistaken for a voice length such
        // as 1 or 7.
        const auto calls = condLog->calls();
        return calls.empty() ? -1 : calls.back().position;
    }

    // Counts loads through the registry, not per manager, so it also shows whether a second
    // initialize() loaded a bundle again.
    std::size_t loads(std::string_view file) const { return registry.loadCount(pack.bundle(file)); }

    // Has to differ from the voiceSeqLen of 1 that alba keeps, since the position is what tells
    // the two voices apart.
    static constexpr int mariusLength = 7;
    testsupport::TempDir temp;
    // Kept apart from the pack's folder, so that a listing shows just what the test wrote,
    // including a temporary file left behind.
    testsupport::TempDir output;
    testsupport::SyntheticModelRegistry registry;
    std::shared_ptr<pockettest::ToyCacheLog> condLog = std::make_shared<pockettest::ToyCacheLog>();
    std::shared_ptr<pockettest::ToyMimiEncoderLog> encoderLog = std::make_shared<pockettest::ToyMimiEncoderLog>();
    std::shared_ptr<PocketManagerGate> decoderGate = std::make_shared<PocketManagerGate>();
    // Once armed, holds the next load of the conditioning bundle until opened.
    std::shared_ptr<PocketManagerGate> loadGate = std::make_shared<PocketManagerGate>();
    pockettest::ToyPack pack;
};

// A voice in the form that cloning produces: 2 positions of 1024 values each, so 2048 floats.
// `promptLength` must agree with the size of `audioPrompt`.
PocketTtsVoiceData pocketManagerPromptVoice() {
    PocketTtsVoiceData voice;
    voice.audioPrompt = std::vector<float>(2 * 1024, 0.125f);
    voice.promptLength = 2;
    return voice;
}

// Two seconds of a quiet tone at 24 kHz.
std::vector<float> pocketManagerRecording() {
    // A square wave with a period of 48 samples, which is 500 Hz at 24000 samples a second. 48000
    // samples at that rate make the two seconds.
    std::vector<float> samples(48000);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.1f * static_cast<float>((i % 48) < 24 ? 1 : -1);
    return samples;
}

// One gated call with a label for the failure trace. The path is used by the entry that writes a
// file; the others ignore it.
struct PocketManagerEntry {
    std::string name;
    std::function<void(PocketTtsManager&, const fs::path&)> call;
};

// Every entry behind the initialisation gate.
std::vector<PocketManagerEntry> pocketManagerGatedEntries() {
    // Captured by value below, because the returned entries outlive this function.
    const PocketTtsVoiceData voice = pocketManagerPromptVoice();
    return {
        {"synthesize by name",
         [](auto& m, const auto&) { m.synthesize("Hi.", std::nullopt, pocketManagerTemperature, false, pocketManagerTokens); }},
        {"synthesize with voice data",
         [voice](auto& m, const auto&) { m.synthesize("Hi.", voice, pocketManagerTemperature, false, pocketManagerTokens); }},
        {"synthesizeDetailed",
         [](auto& m, const auto&) { m.synthesizeDetailed("Hi.", "alba", pocketManagerTemperature, true, pocketManagerTokens); }},
        {"synthesizeStreaming by name",
         [](auto& m, const auto&) { m.synthesizeStreaming("Hi.", std::nullopt, pocketManagerTemperature, pocketManagerTokens); }},
        {"synthesizeStreaming with voice data",
         [voice](auto& m, const auto&) { m.synthesizeStreaming("Hi.", voice, pocketManagerTemperature, pocketManagerTokens); }},
        {"makeSession by name", [](auto& m, const auto&) { m.makeSession(std::optional<std::string>("alba")); }},
        {"makeSession with voice data", [voice](auto& m, const auto&) { m.makeSession(voice, 0.5f, 7u); }},
        {"synthesizeToFile",
         [](auto& m, const fs::path& file) {
             m.synthesizeToFile("Hi.", file, std::nullopt, pocketManagerTemperature, false, pocketManagerTokens);
         }},
    };
}

// Runs each entry on a manager that was never initialised and expects the same error from all of
// them. A new method behind the gate needs an entry in pocketManagerGatedEntries() to be covered
// here and in the cleanup test.
TEST_F(PocketTtsManagerTest, EverySynthesisEntryIsGatedUntilInitialised) {
    const auto manager = makeManager();
    EXPECT_FALSE(manager->isAvailable());
    EXPECT_EQ(manager->language(), PocketTtsLanguage::english);
    const fs::path file = output.path() / "gated.wav";
    for (const PocketManagerEntry& entry : pocketManagerGatedEntries()) {
        SCOPED_TRACE(entry.name);
        const auto error = thrownBy<PocketTTSError>([&] { entry.call(*manager, file); });
        EXPECT_EQ(error.kind(), PocketTTSError::Kind::modelNotFound);
        EXPECT_EQ(error.message(), "PocketTTS model not initialized");
        // what() puts the message between "Model " and " not found", which is why the text says
        // "not" twice. message() holds the bare words.
        EXPECT_STREQ(error.what(), "Model PocketTTS model not initialized not found");
    }
    // The gate comes before any model, voice or file is touched.
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(condLog->size(), 0u);
    EXPECT_EQ(loads("cond_prefill.mlmodelc"), 0u);
    EXPECT_EQ(requests(), 0u);
}

TEST_F(PocketTtsManagerTest, CleanupClosesTheGateAndASecondInitializeReusesTheModels) {
    const auto manager = makeManager();
    // Placed before the first initialize(), so the tap also catches that call's notice.
    ScopedAppLogTap tap("PocketTtsManager");
    manager->initialize();
    EXPECT_TRUE(manager->isAvailable());
    const std::vector<std::uint8_t> first =
        manager->synthesize("Hello there.", std::nullopt, pocketManagerTemperature, false, pocketManagerTokens);
    EXPECT_EQ(pocketManagerBytes(first).substr(0, 4), "RIFF");

    manager->cleanup();
    EXPECT_FALSE(manager->isAvailable());
    for (const PocketManagerEntry& entry : pocketManagerGatedEntries()) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(thrownBy<PocketTTSError>([&] { entry.call(*manager, output.path() / "x.wav"); }).message(),
                  "PocketTTS model not initialized");
    }

    manager->initialize();
    EXPECT_TRUE(manager->isAvailable());
    // The toy decoder ignores the noise, so the same text gives the same bytes.
    EXPECT_EQ(manager->synthesize("Hello there.", std::nullopt, pocketManagerTemperature, false, pocketManagerTokens),
              first);
    // One load for each bundle after two initialisations shows that cleanup() kept the models and
    // the second call reused them.
    for (const std::string& bundle : pack.bundles) EXPECT_EQ(loads(bundle), 1u) << bundle;
    // The notice comes once per successful initialize(), also when there was nothing left to load.
    EXPECT_EQ(tap.messages(Level::notice),
              (std::vector<std::string>{"PocketTtsManager initialized", "PocketTtsManager initialized"}));
    EXPECT_EQ(requests(), 0u);
}

TEST_F(PocketTtsManagerTest, TwoInitialisationsAtOnceShareOneLoad) {
    const auto manager = makeManager();
    // Armed before the first call starts, so that call is the one held. The future is taken here
    // too, since a promise hands it out only once.
    loadGate->armed = true;
    std::future<void> entered = loadGate->entered.get_future();
    auto first = std::async(std::launch::async, [&] { manager->initialize(); });
    entered.wait();  // the first call is inside its load
    auto second = std::async(std::launch::async, [&] { manager->initialize(); });
    // A second load would run to its end past the held one; a shared one waits for it.
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    // Has to come before the two get() calls, which would otherwise wait for ever on the held
    // load.
    loadGate->open();
    EXPECT_NO_THROW(first.get());
    EXPECT_NO_THROW(second.get());
    EXPECT_TRUE(manager->isAvailable());
    for (const std::string& bundle : pack.bundles) EXPECT_EQ(loads(bundle), 1u) << bundle;
}

TEST_F(PocketTtsManagerTest, AFailedInitializeLeavesTheManagerAsItWas) {
    // Takes away one bundle after the pack was built, so the load cannot finish from disk. The
    // kind of error is left open; what counts is that the flag stays false.
    fs::remove_all(pack.bundle("mimi_decoder.mlmodelc"));
    const auto manager = makeManager();
    EXPECT_ANY_THROW(manager->initialize());
    EXPECT_FALSE(manager->isAvailable());
}

TEST_F(PocketTtsManagerTest, TheDefaultVoiceServesCallsThatNameNone) {
    const auto manager = makeManager("alba");
    manager->initialize();
    using Voice = std::optional<std::string>;
    // One way to synthesise, with the voice as the only thing that varies.
    struct Form {
        std::string name;
        std::function<void(const Voice&)> call;
    };
    const fs::path file = output.path() / "voice.wav";
    const std::vector<Form> forms = {
        {"synthesize",
         [&](const Voice& v) { manager->synthesize("Hi.", v, pocketManagerTemperature, false, pocketManagerTokens); }},
        {"synthesizeDetailed",
         [&](const Voice& v) { manager->synthesizeDetailed("Hi.", v, pocketManagerTemperature, true, pocketManagerTokens); }},
        {"synthesizeStreaming",
         [&](const Voice& v) {
             auto stream = manager->synthesizeStreaming("Hi.", v, pocketManagerTemperature, pocketManagerTokens);
             // Frames arrive while generation goes on, so the stream is read to its end. Without
             // this the log could be looked at before the text was conditioned.
             while (stream.next()) {
             }
         }},
        {"makeSession",
         [&](const Voice& v) {
             const auto session = manager->makeSession(v, pocketManagerTemperature, 3u);
             session->enqueue("Hi.");
             // Ends the text input, which lets the frame loop below come to an end.
             session->finish();
             auto& frames = session->frames();
             while (frames.next()) {
             }
         }},
        {"synthesizeToFile",
         [&](const Voice& v) {
             manager->synthesizeToFile("Hi.", file, v, pocketManagerTemperature, false, pocketManagerTokens);
         }},
    };
    // The expected positions are 1, 7, 1, 7: two calls that follow the default voice, then two
    // that name the voice which is not the default. Neighbouring calls expect different values,
    // also from one form to the next, so an entry left in the log by the call before cannot pass
    // for the new one.
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        manager->setDefaultVoice("alba");
        form.call(std::nullopt);
        EXPECT_EQ(lastConditionedPosition(), 1);
        manager->setDefaultVoice("marius");
        form.call(std::nullopt);
        EXPECT_EQ(lastConditionedPosition(), mariusLength);
        form.call("alba");
        EXPECT_EQ(lastConditionedPosition(), 1);
        manager->setDefaultVoice("alba");
        form.call("marius");
        EXPECT_EQ(lastConditionedPosition(), mariusLength);
    }
}

TEST_F(PocketTtsManagerTest, AnUnknownDefaultVoiceFailsOnlyWhenUsed) {
    const auto manager = makeManager();
    manager->initialize();
    manager->setDefaultVoice("nobody");
    EXPECT_ANY_THROW(manager->synthesize("Hi.", std::nullopt, pocketManagerTemperature, false, pocketManagerTokens));
    // The name is looked for on disk first and then on the hub, once. The single path also shows
    // that setDefaultVoice() fetched nothing and that the rest of the pack came from disk.
    EXPECT_EQ(fetchedPaths(), std::vector<std::string>{"v2.1/english/constants_bin/nobody.safetensors"});
    // A failed call does not disturb the manager: the bad default stays set, yet a call that names
    // a known voice works.
    EXPECT_NO_THROW(manager->synthesize("Hi.", "alba", pocketManagerTemperature, false, pocketManagerTokens));
    EXPECT_TRUE(manager->isAvailable());
}

TEST_F(PocketTtsManagerTest, TheResultFormsAgree) {
    const auto manager = makeManager();
    manager->initialize();
    // De-essing is off because synthesizeStreaming() has no such option, and the samples of both
    // are compared below.
    const PocketTtsSynthesizer::SynthesisResult detailed =
        manager->synthesizeDetailed("Hi.", std::nullopt, pocketManagerTemperature, false, pocketManagerTokens);
    EXPECT_GT(detailed.frameCount, 0);
    EXPECT_EQ(detailed.samples.size(), static_cast<std::size_t>(detailed.frameCount * PocketTtsConstants::samplesPerFrame));
    EXPECT_EQ(manager->synthesize("Hi.", std::nullopt, pocketManagerTemperature, false, pocketManagerTokens),
              detailed.audio);

    auto stream = manager->synthesizeStreaming("Hi.", "alba", pocketManagerTemperature, pocketManagerTokens);
    std::vector<float> streamed;
    while (const auto frame = stream.next()) streamed.insert(streamed.end(), frame->samples.begin(), frame->samples.end());
    // Exact float equality is meant: the frames joined in order must be the same samples that the
    // detailed form returns in one piece.
    EXPECT_EQ(streamed, detailed.samples);

    // A voice given as data skips the store's voices.
    const PocketTtsVoiceData voice = pocketManagerPromptVoice();
    EXPECT_EQ(pocketManagerBytes(manager->synthesize("Hi.", voice, pocketManagerTemperature, false, pocketManagerTokens))
                  .substr(0, 4),
              "RIFF");
    auto dataStream = manager->synthesizeStreaming("Hi.", voice, pocketManagerTemperature, pocketManagerTokens);
    std::int64_t frames = 0;
    while (dataStream.next()) ++frames;
    EXPECT_GT(frames, 0);
}

TEST_F(PocketTtsManagerTest, SessionsTakeTextPieceByPiece) {
    const auto manager = makeManager();
    manager->initialize();
    // Runs both overloads of makeSession(), the one by voice name and the one with voice data,
    // through the same steps.
    for (const bool named : {true, false}) {
        SCOPED_TRACE(named);
        const std::shared_ptr<PocketTtsSession> session =
            named ? manager->makeSession(std::optional<std::string>("marius"), pocketManagerTemperature, 11u)
                  : manager->makeSession(pocketManagerPromptVoice(), pocketManagerTemperature, 11u);
        ASSERT_NE(session, nullptr);
        session->enqueue("Hello.");
        session->finish();
        auto& frames = session->frames();
        std::int64_t count = 0;
        while (const auto frame = frames.next()) {
            // One enqueue() makes one utterance, so its frames carry index 0.
            EXPECT_EQ(frame->utteranceIndex, std::optional<std::int64_t>(0));
            ++count;
        }
        EXPECT_GT(count, 0);
    }
}

TEST_F(PocketTtsManagerTest, SynthesizeToFileReplacesTheFileAndLogsItsName) {
    const auto manager = makeManager();
    manager->initialize();
    const fs::path file = output.path() / "speech.wav";
    testsupport::writeFile(file, "an older file");
    // Created after initialize(), so that the notice of that call is not in the list compared
    // below.
    ScopedAppLogTap tap("PocketTtsManager");
    manager->synthesizeToFile("Hi.", file, std::nullopt, pocketManagerTemperature, false, pocketManagerTokens);
    // A second synthesis of the same text serves as the expected content, which works because the
    // toy audio is the same on each run.
    EXPECT_EQ(testsupport::readFile(file),
              pocketManagerBytes(manager->synthesize("Hi.", std::nullopt, pocketManagerTemperature, false, pocketManagerTokens)));
    // The notice names the file without its folder, so no path of the user reaches the log.
    EXPECT_EQ(tap.messages(Level::notice), std::vector<std::string>{"Saved synthesized audio to: speech.wav"});
    // No temporary file stays beside it.
    EXPECT_EQ(pocketManagerFolderEntries(output.path()), std::vector<std::string>{"speech.wav"});
}

// A voice print is its owner's alone when new and keeps the mode of one it replaces, but never
// wider than its owner's read and write; the spoken WAV is written anew, as the umask allows, also
// over an older file.
TEST_F(PocketTtsManagerTest, EachWrittenFileTakesTheModeOfItsKind) {
    const auto manager = makeManager();
    manager->initialize();
    const fs::path wav = output.path() / "prompt.wav";
    testsupport::writeFile(wav, pocketManagerBytes(AudioWAV::data(pocketManagerRecording(), 24000.0, false)));
    // Cloned once and saved in every round. The saved mode depends on the target file, not on the
    // voice.
    const PocketTtsVoiceData voice = manager->cloneVoice(pocketManagerRecording());
    struct Entry {
        std::string name;
        // True for files that hold a voice print, false for the spoken WAV; it chooses the rule
        // for the expected mode.
        bool personal;
        std::function<void(const fs::path&)> write;
    };
    // Three writers, two umasks and three starting states give 18 cases, each on the same path.
    const std::vector<Entry> entries = {
        {"saveClonedVoice", true, [&](const fs::path& file) { manager->saveClonedVoice(voice, file); }},
        {"cloneVoiceToFile", true, [&](const fs::path& file) { manager->cloneVoiceToFile(wav, file); }},
        {"synthesizeToFile", false,
         [&](const fs::path& file) {
             manager->synthesizeToFile("Hi.", file, std::nullopt, pocketManagerTemperature, false, pocketManagerTokens);
         }},
    };
    for (const Entry& entry : entries) {
        for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
            // The mode of the file replaced, none for a new one.
            for (const std::optional<mode_t> older : {std::optional<mode_t>{}, std::optional<mode_t>{0640},
                                                      std::optional<mode_t>{0400}}) {
                // Shows the older mode as three octal digits: 0640 >> 6 is 6, (0640 >> 3) & 7 is 4
                // and 0640 & 7 is 0, which gives "640".
                SCOPED_TRACE(entry.name + (mask == 022 ? ", umask 022" : ", umask 077") +
                             (older ? ", over a " + std::to_string(*older >> 6) + std::to_string((*older >> 3) & 7) +
                                          std::to_string(*older & 7) + " file"
                                    : std::string()));
                const fs::path file = output.path() / "written";
                // Clears the result of the round before. Otherwise the case without an older file
                // would start with one.
                fs::remove(file);
                if (older) {
                    testsupport::writeFile(file, "an older file");
                    // Sets the exact mode with replace, since the mode from writeFile() depends on
                    // the umask in force.
                    fs::permissions(file, fs::perms(*older), fs::perm_options::replace);
                }
                // The umask belongs to the whole process, so it is changed just around the write
                // and put back before the checks.
                const mode_t previous = ::umask(mask);
                entry.write(file);
                ::umask(previous);
                // A WAV gets 0666 & ~022 = 0644 or 0666 & ~077 = 0600, whatever was there before.
                // A new voice print gets 0600 under both masks; over 0640 it becomes 0640 & 0600 =
                // 0600, and over 0400 it stays 0400.
                const fs::perms expected = !entry.personal ? fs::perms(0666 & ~mask)
                                           : older         ? fs::perms(*older & 0600)
                                                           : fs::perms(0600);
                EXPECT_EQ(fs::status(file).permissions(), expected);
                // Guards against a right mode on a file that was never replaced, in particular
                // over the read-only 0400 one.
                EXPECT_NE(testsupport::readFile(file), "an older file");
            }
        }
    }
}

TEST_F(PocketTtsManagerTest, AFailedSynthesisKeepsTheEarlierFile) {
    const auto manager = makeManager();
    manager->initialize();
    const fs::path file = output.path() / "speech.wav";
    manager->synthesizeToFile("Hello.", file, std::nullopt, pocketManagerTemperature, false, pocketManagerTokens);
    const std::optional<std::string> earlier = testsupport::readFile(file);
    ASSERT_TRUE(earlier.has_value());

    struct Case {
        std::string name;
        std::optional<std::string> voice;
        std::int64_t tokens;
        bool closeGate;
        // The PocketTTS error's text; none for the downloader's error.
        std::optional<std::string> message;
    };
    // The three cases fail at different points: in the check of the token limit, in the search for
    // the voice and at the gate. The closed gate must stay last, because cleanup() affects every
    // call after it.
    const std::vector<Case> cases = {
        {"a token limit of zero", std::nullopt, 0, false, "PocketTTS maxTokensPerChunk must be greater than zero"},
        {"a voice that does not exist", "nobody", pocketManagerTokens, false, std::nullopt},
        {"a closed gate", std::nullopt, pocketManagerTokens, true, "PocketTTS model not initialized"},
    };
    ScopedAppLogTap tap("PocketTtsManager");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.closeGate) manager->cleanup();
        const auto call = [&] {
            manager->synthesizeToFile("Other words.", file, c.voice, pocketManagerTemperature, false, c.tokens);
        };
        if (c.message) {
            EXPECT_EQ(thrownBy<PocketTTSError>(call).message(), *c.message);
        } else {
            EXPECT_ANY_THROW(call());
        }
        // Checked after each case, not once at the end, so the trace names the case that changed
        // the file or left another one beside it.
        EXPECT_EQ(testsupport::readFile(file), earlier);
        EXPECT_EQ(pocketManagerFolderEntries(output.path()), std::vector<std::string>{"speech.wav"});
    }
    // The tap starts after the first, successful write, so a notice here would be a claim of a
    // save that did not happen.
    EXPECT_TRUE(tap.messages(Level::notice).empty());
}

TEST_F(PocketTtsManagerTest, AnOutputFolderThatDoesNotExistFailsTheWrite) {
    const auto manager = makeManager();
    manager->initialize();
    const fs::path file = output.path() / "missing" / "speech.wav";
    // The error of the file system reaches the caller as it is, not wrapped in a PocketTTSError,
    // and the folder is not created along the way.
    EXPECT_THROW(
        manager->synthesizeToFile("Hi.", file, std::nullopt, pocketManagerTemperature, false, pocketManagerTokens),
        fs::filesystem_error);
    EXPECT_FALSE(fs::exists(file.parent_path()));
}

TEST_F(PocketTtsManagerTest, CloningNeedsNoInitialisation) {
    const auto manager = makeManager();
    // Answers before initialisation: the pack's folder is not known yet, so nothing is on disk for it.
    EXPECT_FALSE(manager->isVoiceCloningAvailable());
    EXPECT_FALSE(manager->isAvailable());

    const std::vector<float> recording = pocketManagerRecording();
    const PocketTtsVoiceData fromSamples = manager->cloneVoice(recording);
    EXPECT_TRUE(fromSamples.isAudioPrompt());
    // Two seconds become 25 positions, so one position stands for 48000 / 25 = 1920 samples.
    EXPECT_EQ(fromSamples.promptLength, 25);
    EXPECT_EQ(fromSamples.audioPrompt.size(), 25u * 1024u);

    const fs::path wav = output.path() / "prompt.wav";
    const std::vector<std::uint8_t> wavBytes = AudioWAV::data(recording, 24000.0, false);
    testsupport::writeFile(wav, pocketManagerBytes(wavBytes));
    const PocketTtsVoiceData fromFile = manager->cloneVoice(wav);
    EXPECT_EQ(fromFile.promptLength, 25);

    const fs::path saved = output.path() / "voice.bin";
    manager->saveClonedVoice(fromSamples, saved);
    // 25 * 1024 floats of 4 bytes are 102400 bytes, which leaves no room for a header beside the
    // values.
    EXPECT_EQ(fs::file_size(saved), 25u * 1024u * 4u);
    const PocketTtsVoiceData loaded = manager->loadClonedVoice(saved);
    EXPECT_EQ(loaded.audioPrompt, fromSamples.audioPrompt);
    EXPECT_EQ(loaded.promptLength, 25);

    // From here the pack's folder is known, so the encoder that cloning already used is now
    // reported as available.
    manager->initialize();
    EXPECT_TRUE(manager->isVoiceCloningAvailable());
    // A cloned voice speaks like any other.
    EXPECT_EQ(pocketManagerBytes(manager->synthesize("Hi.", loaded, pocketManagerTemperature, false, pocketManagerTokens))
                  .substr(0, 4),
              "RIFF");

    manager->cleanup();
    // cleanup() closes the gate for synthesis only. The folder stays known, so cloning is still
    // reported and still works.
    EXPECT_TRUE(manager->isVoiceCloningAvailable());
    const fs::path again = output.path() / "again.bin";
    const PocketTtsVoiceData cloned = manager->cloneVoiceToFile(wav, again);
    EXPECT_EQ(manager->loadClonedVoice(again).audioPrompt, cloned.audioPrompt);
    EXPECT_EQ(requests(), 0u);
}

TEST_F(PocketTtsManagerTest, CloneVoiceToFileIntoAMissingFolderThrowsTheSaveError) {
    const auto manager = makeManager();
    const fs::path wav = output.path() / "prompt.wav";
    testsupport::writeFile(wav, pocketManagerBytes(AudioWAV::data(pocketManagerRecording(), 24000.0, false)));
    const fs::path target = output.path() / "missing" / "voice.bin";
    EXPECT_ANY_THROW(manager->cloneVoiceToFile(wav, target));
    // The clone itself ran.
    {
        // The log is shared with the model, so its counter is read under its mutex. The braces
        // release the lock before the next check.
        std::lock_guard lock(encoderLog->mutex);
        // One prediction shows that the error came from the save and not from an earlier step such
        // as reading the WAV.
        EXPECT_EQ(encoderLog->predictions, 1u);
    }
    EXPECT_FALSE(fs::exists(target.parent_path()));
}

TEST_F(PocketTtsManagerTest, TwoSynthesesOfOneManagerRunAtTheSameTime) {
    const auto manager = makeManager();
    manager->initialize();
    // Taken before the thread starts, so the wait below cannot miss the moment when the first call
    // reaches the decoder.
    std::future<void> entered = decoderGate->entered.get_future();
    decoderGate->armed = true;

    std::vector<std::uint8_t> slow;
    std::atomic<bool> slowDone{false};
    // Declared before the joiner: should it wait for the first call, the joiner releases that first.
    std::future<std::vector<std::uint8_t>> second;
    std::thread first([&] {
        slow = manager->synthesize("Hello there.", std::nullopt, pocketManagerTemperature, false, pocketManagerTokens);
        slowDone = true;
    });
    // A failed ASSERT returns from the test early, and destroying a thread that is still joinable
    // ends the process. The gate is opened before the join, as the thread would otherwise never
    // finish.
    struct Joiner {
        std::thread& thread;
        PocketManagerGate& gate;
        ~Joiner() {
            gate.open();
            if (thread.joinable()) thread.join();
        }
    } joiner{first, *decoderGate};

    // Only guards against a hang: the first call is inside the flow decoder once this returns.
    ASSERT_EQ(entered.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(manager->isAvailable());
    // Done while the first call is held. setDefaultVoice() needs the manager's lock, so it also
    // shows that the lock is free during synthesis.
    manager->setDefaultVoice("marius");
    // A manager that held its lock during synthesis would never let this one in.
    second = std::async(std::launch::async, [&] {
        return manager->synthesize("Hello there.", "alba", pocketManagerTemperature, false, pocketManagerTokens);
    });
    // The gate disarmed itself when it caught the first call, so this one passes the decoder
    // without waiting.
    ASSERT_EQ(second.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const std::vector<std::uint8_t> fast = second.get();
    EXPECT_EQ(pocketManagerBytes(fast).substr(0, 4), "RIFF");
    // The second call has finished while the first is still held, so the two really overlapped.
    EXPECT_FALSE(slowDone.load());

    decoderGate->open();
    // `slow` is written by the thread without a lock, so it may be read only after the join.
    first.join();
    // The waiting call kept the voice it resolved before the default changed.
    EXPECT_EQ(slow, fast);
}

}  // namespace
}  // namespace coravox
