/*
 * Runs the manager from end to end over toy models, a fake G2P and a loopback hub, and checks what
 * it returns, throws, logs and feeds to the models. A fixture gives each test its own home and
 * models directories, already filled, and options() ties a manager to the fakes. Results are
 * observed through load counts, recorded model calls, the words the G2P was asked and a log tap. A
 * hook inside the G2P load can stop or fail a run whose store is already in place. The recordings
 * come from the espeak-ng and sox commands, which must be installed.
 */
#include "engine/tts-styletts2/styletts2_manager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <latch>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/audio/audio_converter.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/hub/testing/loopback_hub_session.h"
#include "engine/tts-styletts2/styletts2_constants.h"
#include "engine/tts-styletts2/styletts2_text_cleaner.h"
#include "engine/tts-styletts2/testing/styletts2_fake_g2p.h"
#include "engine/tts-styletts2/testing/styletts2_toy_models.h"
#include "engine/tts-styletts2/testing/styletts2_toy_repo.h"
#include "platform/audio/audio_file.h"
#include "tests/support/overlapping_calls.h"
#include "tests/support/command_output.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
using platform::ml::ComputeUnits;
using Level = AppLogger::Level;
using styletts2test::StyleTTS2FakeG2P;
using styletts2test::StyleTTS2ToyModels;
using testsupport::thrownBy;

// Spelled out a second time on purpose of comparison: a change to the manager's log line has to be
// made here too.
const std::string kStyleTts2MisakiLine =
    "StyleTTS2 phonemizer mirrors Kokoro: Misaki lexicon-cache lookup first, BART G2P CoreML for OOV. Pass IPA "
    "directly via synthesize(ipa:...) when you have a higher-quality phonemizer.";

// Two lower-case words and one case-sensitive entry, tokens as the cleaner knows them.
constexpr std::string_view kStyleTts2ManagerLexicon =
    R"({"lower": {"hello": ["h", "ə", "l", "ˈ", "o", "ʊ"], "world": ["w", "ˈ", "ɜ", "ː", "l", "d"]},
        "caseSensitive": {"Hello": ["h", "ə", "l", "ˈ", "o", "ʊ"]}})";

// The fake G2P, with a hook run inside loadVocabulary() so a test can hold or fail the load.
class StyleTts2HookedG2P : public StyleTTS2FakeG2P {
public:
    using StyleTTS2FakeG2P::StyleTTS2FakeG2P;
    // The base call comes first, so the load is already counted when the hook blocks or throws.
    // The failing case of the overlap test relies on that when it expects one vocabulary load.
    void loadVocabulary() override {
        StyleTTS2FakeG2P::loadVocabulary();
        if (hook) hook();
    }
    // Runs on the thread that initialises and has no lock of its own, so set it while no
    // initialisation is running.
    std::function<void()> hook;
};

// Gives one token per element, so ("ɑ", 100) is a word of 100 phoneme characters. The parentheses
// matter: they choose the constructor that takes a count and a value.
std::vector<std::string> styleTts2Repeated(std::string_view symbol, std::size_t count) {
    return std::vector<std::string>(count, std::string(symbol));
}

// Repeats the manager's wording independently, so that a change to the message there shows up as a
// failure here.
std::string styleTts2ZeroFrames(const fs::path& file) {
    return "reference audio at " + file.filename().string() + " yielded 0 mel frames";
}

// A home whose cache holds the lexicon, a models root with the eight default bundles, the
// bucket pairs and the G2P files, toy models at the bundles and a hub that must stay unasked.
class StyleTTS2ManagerTest : public ::testing::Test {
protected:
    // Members are built in the order of their declaration, so home and models must stay declared
    // ahead of homeVariable and folder, which read their paths.
    StyleTTS2ManagerTest() : homeVariable("HOME", home.path().string()), folder(models.path() / "styletts2") {
        styletts2test::writeStyleTts2Items(folder, styletts2test::styleTts2AllItems());
        styletts2test::writeStyleTts2G2PAssets(models.path());
        writeLexicon(kStyleTts2ManagerLexicon);
        toys.registerAt(registry, folder);
        // The minimum level belongs to the whole process, so the old one is kept for the
        // destructor. Info has to pass because several tests read info lines.
        savedLevel = AppLogger::minimumLevel();
        AppLogger::setMinimumLevel(Level::info);
    }
    // Puts the level back, so tests that run later in the same process do not inherit this one.
    ~StyleTTS2ManagerTest() override { AppLogger::setMinimumLevel(savedLevel); }

    // Writes below the temporary HOME, not below the models root where the G2P files are. A test
    // that changes the lexicon must call this before initialize(), which is when the file is read.
    void writeLexicon(std::string_view content) const {
        testsupport::writeFile(home.path() / ".cache" / "coravox" / "Models" / "kokoro" / "us_lexicon_cache.json",
                               content);
    }

    // Reads g2p at the time of the call, so a test that replaces the fake must do it before making
    // its manager. The mel extractor stays null, which gives the manager the family's own.
    StyleTTS2ManagerOptions options() const {
        StyleTTS2ManagerOptions result;
        result.context = hub.context;
        result.g2pModel = g2p;
        return result;
    }
    // The manager is not initialised yet; readyManager() does that as well.
    std::unique_ptr<StyleTTS2Manager> makeManager(ComputeUnits units = ComputeUnits::all) const {
        return std::make_unique<StyleTTS2Manager>(models.path(), units, options());
    }
    std::unique_ptr<StyleTTS2Manager> readyManager() const {
        auto manager = makeManager();
        manager->initialize();
        return manager;
    }
    // The registry counts for the whole fixture, across managers. Tests that make several managers
    // therefore compare with a count taken beforehand.
    std::size_t loads(std::string_view bundle) const { return registry.loadCount(folder / std::string(bundle)); }

    // A recording of `text` spoken by espeak-ng at its own rate, and sox's copy of it at 24 kHz.
    fs::path espeakRecording(std::string_view name, std::string_view text) const {
        const fs::path file = home.path() / (std::string(name) + ".wav");
        // Path and text stand between single quotes for the shell, so neither may contain an
        // apostrophe.
        const std::string command = "espeak-ng -w '" + file.string() + "' '" + std::string(text) + "'";
        // A tool that is missing or fails throws, so the test fails instead of going on without
        // its recording.
        if (!testsupport::commandOutput(command)) throw std::runtime_error("espeak-ng failed: " + command);
        return file;
    }
    fs::path resampled(const fs::path& file) const {
        // The copy goes beside its source under a new name: "reference.wav" gives
        // "reference-24k.wav".
        const fs::path output = file.parent_path() / (file.stem().string() + "-24k.wav");
        const std::string command = "sox '" + file.string() + "' -r 24000 '" + output.string() + "'";
        if (!testsupport::commandOutput(command)) throw std::runtime_error("sox failed: " + command);
        return output;
    }
    fs::path reference() const {
        // Made on first use and then kept. Every test has a fixture of its own, so this happens at
        // most once per test; the member is mutable because the method is const.
        if (!cachedReference) cachedReference = resampled(espeakRecording("reference", "Hello there."));
        return *cachedReference;
    }
    // A WAV file that holds no sample.
    fs::path emptyRecording() const {
        const fs::path output = home.path() / "empty.wav";
        // The null input trimmed to a length of zero leaves a file with a valid header and no
        // audio data.
        const std::string command = "sox -n -r 24000 -c 1 -b 16 '" + output.string() + "' trim 0 0";
        if (!testsupport::commandOutput(command)) throw std::runtime_error("sox failed: " + command);
        return output;
    }

    testsupport::TempDir home;
    testsupport::TempDir models;
    testsupport::ScopedEnvironmentVariable homeVariable;
    fs::path folder;
    testsupport::SyntheticModelRegistry registry;
    StyleTTS2ToyModels toys;
    hubtest::LoopbackHubSession hub;
    // The lengths sit around the limit of 255 characters per chunk: "alpha beta" is 100 + 1 + 155
    // = 256, just over it, "delta" meets it exactly, and "gamma" exceeds it without a place to
    // break. "broken" is a word on which the G2P fails.
    std::shared_ptr<StyleTts2HookedG2P> g2p = std::make_shared<StyleTts2HookedG2P>(
        StyleTTS2FakeG2P::Answers{{"alpha", styleTts2Repeated("ɑ", 100)},
                                  {"beta", styleTts2Repeated("ɑ", 155)},
                                  {"gamma", styleTts2Repeated("ɑ", 300)},
                                  {"delta", styleTts2Repeated("ɑ", 255)}},
        std::set<std::string>{"broken"});
    Level savedLevel = Level::info;
    mutable std::optional<fs::path> cachedReference;
};

TEST_F(StyleTTS2ManagerTest, InitializeLoadsEverythingOnceAndASecondCallReturnsAtOnce) {
    // The tap is opened before the manager exists, so it catches the first line of the run.
    ScopedAppLogTap tap("StyleTTS2Manager");
    auto manager = makeManager();
    EXPECT_FALSE(manager->isAvailable());
    EXPECT_FALSE(manager->hasStore());

    manager->initialize();
    // Must take the early return: a second run would raise the load counts and repeat the log
    // lines checked below.
    manager->initialize();

    EXPECT_TRUE(manager->isAvailable());
    EXPECT_TRUE(manager->hasStore());
    for (const std::string& bundle : styletts2test::styleTts2DefaultItems()) EXPECT_EQ(loads(bundle), 1u) << bundle;
    EXPECT_EQ(g2p->vocabularyLoads(), 1);
    // Everything needed was written to disk by the fixture, so a single request would mean that a
    // present file was not recognised.
    EXPECT_TRUE(hub.hub.hubRequests().empty());
    // The whole list is compared, so a repeated or additional info line fails too. The 2 lower
    // entries are "hello" and "world", the 1 case-sensitive entry is "Hello".
    EXPECT_EQ(tap.messages(Level::info),
              (std::vector<std::string>{kStyleTts2MisakiLine,
                                        "Loaded Misaki lexicon cache: 2 lower entries, 1 case-sensitive entries",
                                        "StyleTTS2 ready (compute units: all)"}));
    EXPECT_TRUE(tap.messages(Level::warning).empty());

    // The lexicon reached the phonemizer: its words never go to the G2P.
    EXPECT_FALSE(manager->synthesize("hello world", reference()).empty());
    EXPECT_TRUE(g2p->askedWords().empty());
}

TEST_F(StyleTTS2ManagerTest, TheReadyLineNamesTheComputeUnits) {
    // The values 4 and -1 match none of the named units and stand for whatever else a cast could
    // bring in.
    const std::vector<std::pair<ComputeUnits, std::string>> cases = {
        {ComputeUnits::cpuOnly, "cpuOnly"},
        {ComputeUnits::cpuAndGPU, "cpuAndGPU"},
        {ComputeUnits::all, "all"},
        {ComputeUnits::cpuAndNeuralEngine, "cpuAndNeuralEngine"},
        {static_cast<ComputeUnits>(4), "unknown"},
        {static_cast<ComputeUnits>(-1), "unknown"},
    };
    // A new tap for each case keeps the lines of earlier managers out of the list.
    for (const auto& [units, name] : cases) {
        ScopedAppLogTap tap("StyleTTS2Manager");
        makeManager(units)->initialize();
        const std::vector<std::string> lines = tap.messages(Level::info);
        // Has to be an ASSERT, since back() on an empty vector is undefined.
        ASSERT_FALSE(lines.empty()) << name;
        EXPECT_EQ(lines.back(), "StyleTTS2 ready (compute units: " + name + ")");
    }
}

TEST_F(StyleTTS2ManagerTest, ALexiconThatFailsLeavesAWarningAndEveryWordGoesToTheG2P) {
    struct Case {
        const char* content;
        std::string cause;  // the start of the error's description
    };
    // Three ways to be unusable: well-formed but without entries, lacking the case-sensitive
    // section, and not JSON at all.
    const std::vector<Case> cases = {
        {R"({"lower": {}, "caseSensitive": {}})",
         "Processing failed: us_lexicon_cache.json had no entries within the allowed token set"},
        {R"({"lower": {"hello": ["h"]}})", "Processing failed: Failed to load lexicon cache: "},
        {"not json", "Processing failed: Failed to load lexicon cache: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        writeLexicon(c.content);
        // Replaces the fake so that its list of asked words starts empty. It is set before
        // readyManager(), because options() picks it up there.
        g2p = std::make_shared<StyleTts2HookedG2P>(StyleTTS2FakeG2P::Answers{{"hello", {"h", "ə"}}});
        ScopedAppLogTap tap("StyleTTS2Manager");
        auto manager = readyManager();

        EXPECT_TRUE(manager->isAvailable());
        const std::vector<std::string> warnings = tap.messages(Level::warning);
        ASSERT_EQ(warnings.size(), 1u);
        // Compares just the beginning and the end, since the text between them can hold a parser's
        // own wording.
        const std::string prefix = "Lexicon cache load failed (" + c.cause;
        const std::string suffix = "); falling back to G2P-only path";
        EXPECT_EQ(warnings[0].substr(0, prefix.size()), prefix) << warnings[0];
        // Guards the subtraction below: the sizes are unsigned, so a warning shorter than the
        // suffix would wrap to a huge offset and substr would throw.
        ASSERT_GE(warnings[0].size(), suffix.size());
        EXPECT_EQ(warnings[0].substr(warnings[0].size() - suffix.size()), suffix) << warnings[0];
        EXPECT_EQ(tap.messages(Level::info).back(), "StyleTTS2 ready (compute units: all)");

        EXPECT_FALSE(manager->synthesize("hello", reference()).empty());
        // The fixture's usual lexicon has "hello", so being asked for it shows that the phonemizer
        // was built with empty maps.
        EXPECT_EQ(g2p->askedWords(), std::vector<std::string>{"hello"});
    }
}

// Long phoneme strings are cut into chunks of at most 255 characters; each is synthesised with
// the one reference mel and the caller's seed and weights, and the results are joined as they are.
TEST_F(StyleTTS2ManagerTest, LongPhonemeStringsAreSynthesizedInChunksOverOneReferenceMel) {
    struct Case {
        const char* text;
        std::vector<std::size_t> chunkLengths;  // in phoneme characters
    };
    const std::vector<Case> cases = {
        {"alpha beta", {100, 155}},  // 256 characters, the space the 101st
        {"gamma", {255, 45}},        // 300 without a break
        {"delta", {255}},            // exactly the limit: one chunk, encoded whole
        {" \n ", {0}},               // nothing to say: no chunk, the empty string encoded
    };
    // Every word in these cases is made of this one symbol, so a chunk is fully described by its
    // length.
    const std::int32_t symbolId = StyleTTS2TextCleaner::dictionary().at("ɑ");
    const float alpha = 0.25f;
    const float beta = 0.5f;
    const std::uint64_t seed = 42;
    auto manager = readyManager();
    // Computed once through the public call and used below both as input for the expected speech
    // and as the mel that each chunk must receive.
    const StyleTTS2Manager::ReferenceMel mel = manager->referenceMel(reference());
    ASSERT_GT(mel.frames, 0);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<float> expected;
        std::vector<std::vector<std::int32_t>> expectedTokens;
        for (std::size_t length : c.chunkLengths) {
            // One id more than symbols, because encoding puts the pad 0 in front: 100 symbols give
            // 101 ids, and the empty string gives the pad alone.
            std::vector<std::int32_t> ids(length + 1, symbolId);
            ids[0] = 0;
            // The expected speech comes from the overload that takes ids and a mel, run once per
            // expected chunk with the same weights and seed.
            const std::vector<float> part = manager->synthesize(std::span<const std::int32_t>(ids),
                                                                std::span<const float>(mel.mel), mel.frames, alpha,
                                                                beta, seed);
            ASSERT_FALSE(part.empty());
            expected.insert(expected.end(), part.begin(), part.end());
            expectedTokens.push_back(std::move(ids));
        }
        // Forgets the calls made for the expected result, so the counts below belong to the text
        // overload alone.
        toys.clearCalls();

        // Exact equality of floats is meant: the same ids, mel, weights and seed must give
        // identical samples, with nothing added where two chunks meet.
        EXPECT_EQ(manager->synthesize(std::string_view(c.text), reference(), alpha, beta, seed), expected);

        const std::vector<styletts2test::StyleTTS2ToyCall> encoderCalls = toys.callsOf("text_encoder_fp16.mlmodelc");
        // The counts are asserted because the loop further down indexes these lists by chunk.
        ASSERT_EQ(encoderCalls.size(), c.chunkLengths.size());
        const std::vector<styletts2test::StyleTTS2ToyCall> refCalls = toys.callsOf("ref_encoder_fp16.mlmodelc");
        ASSERT_EQ(refCalls.size(), c.chunkLengths.size());
        std::vector<styletts2test::StyleTTS2ToyCall> samplerCalls;
        // Sampler calls are recognised by their noise input instead of a bundle name, so it does
        // not matter which bundle served a chunk.
        for (const styletts2test::StyleTTS2ToyCall& call : toys.calls()) {
            if (call.inputs.count("noise_init") != 0) samplerCalls.push_back(call);
        }
        ASSERT_EQ(samplerCalls.size(), c.chunkLengths.size());
        for (std::size_t i = 0; i < c.chunkLengths.size(); ++i) {
            const std::vector<float>& tokens = encoderCalls[i].input("tokens").values;
            // The toy model records its inputs as floats; ids this small convert back to integers
            // without loss.
            EXPECT_EQ(std::vector<std::int32_t>(tokens.begin(), tokens.end()), expectedTokens[i]) << i;
            // The text overload computed this mel itself from the file, and every chunk must have
            // been given the very same values.
            EXPECT_EQ(refCalls[i].input("mel").values, mel.mel) << i;
            // The seed is passed on unchanged for each chunk, so each one starts from the noise of
            // the first.
            EXPECT_EQ(samplerCalls[i].input("noise_init").values, samplerCalls[0].input("noise_init").values) << i;
        }
    }
}

TEST_F(StyleTTS2ManagerTest, ReferenceRecordingsAreReadAt24kHz) {
    auto manager = readyManager();
    const fs::path native = espeakRecording("native", "The quick brown fox jumps over the lazy dog.");
    const fs::path at24k = resampled(native);
    // soxi -s prints the number of samples, which gives a frame count that does not depend on the
    // manager's own reading of the file.
    const std::string samples = testsupport::firstWordOf("soxi -s '" + at24k.string() + "'");
    ASSERT_FALSE(samples.empty());
    // Integer division, plus one: a recording shorter than one hop still has 1 frame.
    const std::int64_t expectedFrames = std::stoll(samples) / StyleTTS2Constants::melHopLength + 1;

    const StyleTTS2Manager::ReferenceMel fromSox = manager->referenceMel(at24k);
    EXPECT_EQ(fromSox.frames, expectedFrames);
    // The mel is one flat vector, so its size is bands times frames.
    EXPECT_EQ(fromSox.mel.size(), static_cast<std::size_t>(StyleTTS2Constants::melNMels * fromSox.frames));
    // espeak-ng speaks at 22,050 Hz; the manager's own conversion lands within a frame of sox's.
    EXPECT_NEAR(static_cast<double>(manager->referenceMel(native).frames), static_cast<double>(expectedFrames), 1.0);

    // A file and the mel computed from it earlier give the same samples.
    const std::vector<std::int32_t> ids = StyleTTS2TextCleaner::encode("həlˈoʊ", true);
    // Here the manager reads the file and computes the mel itself; below it gets the earlier mel,
    // and weights and seed are the same.
    const std::vector<float> fromFile = manager->synthesize(std::span<const std::int32_t>(ids), at24k, 0.3f, 0.7f, 9);
    EXPECT_FALSE(fromFile.empty());
    EXPECT_EQ(fromFile, manager->synthesize(std::span<const std::int32_t>(ids), std::span<const float>(fromSox.mel),
                                            fromSox.frames, 0.3f, 0.7f, 9));
    // The last call is the one made with the ready mel, so this shows that its values reached the
    // model unaltered.
    EXPECT_EQ(toys.lastCallOf("ref_encoder_fp16.mlmodelc").input("mel").values, fromSox.mel);
}

// Every operation that takes a reference recording, each way it can fail.
TEST_F(StyleTTS2ManagerTest, AReferenceThatCannotBeReadOrGivesNoFrameIsUnsupported) {
    const std::vector<std::int32_t> ids = StyleTTS2TextCleaner::encode("həlˈoʊ", true);
    // One callback per entry point, so each can be tried on each bad file. "hello" takes the path
    // of a single chunk, while "alpha beta" has 256 characters and goes through
    // synthesizeChunks(), which has a frame check of its own.
    const std::vector<std::pair<std::string, std::function<std::vector<float>(StyleTTS2Manager&, const fs::path&)>>>
        operations = {
            {"text", [](StyleTTS2Manager& m, const fs::path& f) { return m.synthesize("hello", f); }},
            {"long text", [](StyleTTS2Manager& m, const fs::path& f) { return m.synthesize("alpha beta", f); }},
            {"ipa", [](StyleTTS2Manager& m, const fs::path& f) { return m.synthesize(StyleTTS2Manager::Ipa{"həlˈoʊ"}, f); }},
            {"token ids", [&](StyleTTS2Manager& m, const fs::path& f) {
                 return m.synthesize(std::span<const std::int32_t>(ids), f);
             }},
        };
    const fs::path missing = home.path() / "missing.wav";
    const fs::path notAudio = home.path() / "notes.wav";
    // The file exists but is no WAV, so it fails in decoding where the other path fails in
    // opening.
    testsupport::writeFile(notAudio, "not a recording");

    auto manager = readyManager();
    for (const fs::path& file : {missing, notAudio}) {
        // The expected cause is taken from the converter itself, so the audio layer may reword its
        // errors without breaking this test.
        const std::string cause =
            thrownBy<platform::AudioFileError>([&] { (void)AudioConverter(24000.0).resampleAudioFile(file); }).what();
        for (const auto& operation : operations) {
            const StyleTTS2Error error = thrownBy<StyleTTS2Error>([&] { operation.second(*manager, file); });
            EXPECT_EQ(error, StyleTTS2Error::unsupportedReferenceAudio(cause)) << operation.first << " " << file;
        }
        EXPECT_EQ(thrownBy<StyleTTS2Error>([&] { manager->referenceMel(file); }),
                  StyleTTS2Error::unsupportedReferenceAudio(cause));
    }

    // With the family's extractor even an empty recording has a frame; one whose first frame
    // needs a sample more shows the guard.
    const fs::path empty = emptyRecording();
    EXPECT_EQ(manager->referenceMel(empty).frames, 1);
    StyleTTS2ManagerOptions shortSighted = options();
    shortSighted.melExtractor = std::make_shared<const StyleTTS2MelExtractor>(
        StyleTTS2Constants::melNFFT + 1, StyleTTS2Constants::melWinLength, StyleTTS2Constants::melHopLength,
        StyleTTS2Constants::melNMels, StyleTTS2Constants::melFilterSampleRate, StyleTTS2Constants::melLogMean,
        StyleTTS2Constants::melLogStd, StyleTTS2Constants::melLogEpsilon);
    StyleTTS2Manager strict(models.path(), ComputeUnits::all, shortSighted);
    strict.initialize();
    const StyleTTS2Manager::ReferenceMel none = strict.referenceMel(empty);
    // Asking for the mel alone does not throw; the empty result is returned, and refusing it is
    // left to the synthesize operations.
    EXPECT_EQ(none.frames, 0);
    EXPECT_TRUE(none.mel.empty());
    // Wipes the record so that the final check proves no model ran: the frame check has to come
    // before the synthesizer.
    toys.clearCalls();
    for (const auto& operation : operations) {
        EXPECT_EQ(thrownBy<StyleTTS2Error>([&] { operation.second(strict, empty); }),
                  StyleTTS2Error::unsupportedReferenceAudio(styleTts2ZeroFrames(empty)))
            << operation.first;
    }
    EXPECT_TRUE(toys.calls().empty());
}

// Before initialize(), after cleanup(), and after an initialisation that failed past the store,
// every operation says the manager is not initialised.
TEST_F(StyleTTS2ManagerTest, CleanupEmptiesTheManagerAndOperationsThenNeedInitialize) {
    const std::vector<std::int32_t> ids = StyleTTS2TextCleaner::encode("həlˈoʊ", true);
    // Three silent frames. The values are irrelevant, because the missing synthesizer is noticed
    // before the mel is used.
    const std::vector<float> mel(StyleTTS2Constants::melNMels * 3, 0.0f);
    // The overload with ids and a mel needs no recording, and referenceMel() needs no synthesizer;
    // both must still refuse, as the parts come and go together.
    const std::vector<std::pair<std::string, std::function<void(StyleTTS2Manager&)>>> operations = {
        {"text", [&](StyleTTS2Manager& m) { m.synthesize("hello", reference()); }},
        {"ipa", [&](StyleTTS2Manager& m) { m.synthesize(StyleTTS2Manager::Ipa{"həlˈoʊ"}, reference()); }},
        {"token ids", [&](StyleTTS2Manager& m) { m.synthesize(std::span<const std::int32_t>(ids), reference()); }},
        {"token ids and mel",
         [&](StyleTTS2Manager& m) {
             m.synthesize(std::span<const std::int32_t>(ids), std::span<const float>(mel), 3);
         }},
        {"reference mel", [&](StyleTTS2Manager& m) { m.referenceMel(reference()); }},
    };
    // Takes a label for the stage, so that a failure tells which stage and which operation it
    // belongs to.
    const auto expectEmpty = [&](StyleTTS2Manager& manager, const std::string& when) {
        EXPECT_FALSE(manager.isAvailable()) << when;
        for (const auto& operation : operations) {
            EXPECT_EQ(thrownBy<StyleTTS2Error>([&] { operation.second(manager); }), StyleTTS2Error::notInitialized())
                << when << ": " << operation.first;
        }
    };

    auto manager = makeManager();
    // Cleaning up a manager that was never initialised finds no store and must do nothing.
    manager->cleanup();
    EXPECT_FALSE(manager->hasStore());
    expectEmpty(*manager, "new");

    manager->initialize();
    const fs::path textEncoder = folder / "text_encoder_fp16.mlmodelc";
    // Kept to compare with the speech after the second initialisation; both calls use the default
    // weights and seed.
    std::vector<float> before = manager->synthesize(StyleTTS2Manager::Ipa{"həlˈoʊ"}, reference());
    manager->cleanup();
    EXPECT_FALSE(manager->hasStore());
    expectEmpty(*manager, "cleaned up");

    // Initialising again loads a new store and gives the same speech.
    manager->initialize();
    // One load for each initialize(): the second run must not take up the store that cleanup()
    // unloaded.
    EXPECT_EQ(registry.loadCount(textEncoder), 2u);
    EXPECT_EQ(manager->synthesize(StyleTTS2Manager::Ipa{"həlˈoʊ"}, reference()), before);
}

TEST_F(StyleTTS2ManagerTest, AFailedInitializationKeepsOnlyAStoreLoadedBeforeTheFailure) {
    // Each case breaks something on disk or in the fake and mends it again, because the later
    // cases use the same folder and the same G2P.
    struct Case {
        const char* name;
        std::function<void()> breakIt;
        std::function<void()> mendIt;
        StyleTTS2Error::Kind kind;
        // True when the failure comes after the store was loaded and put in place.
        bool storeKept;
    };
    const fs::path removed = folder / "decoder_upsample_fp16.mlmodelc";
    // Holds the G2P files alone; the lexicon lies below HOME, so removing this directory does not
    // touch it.
    const fs::path kokoro = models.path() / "kokoro";
    const std::vector<Case> cases = {
        // The hub has no file, so the missing bundle cannot arrive.
        {"a default model missing", [&] { fs::remove_all(removed); },
         [&] { styletts2test::writeStyleTts2Items(folder, {"decoder_upsample_fp16.mlmodelc"}); },
         StyleTTS2Error::Kind::downloadFailed, false},
        {"the G2P assets missing", [&] { fs::remove_all(kokoro); },
         [&] { styletts2test::writeStyleTts2G2PAssets(models.path()); }, StyleTTS2Error::Kind::downloadFailed, true},
        {"the G2P load failing", [&] { g2p->hook = [] { throw StyleTTS2Error::inferenceFailed("g2p", "refused"); }; },
         [&] { g2p->hook = nullptr; }, StyleTTS2Error::Kind::inferenceFailed, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto manager = makeManager();
        // Counts add up over the cases, so each one measures from its own start.
        const std::size_t loadsBefore = loads("text_encoder_fp16.mlmodelc");
        c.breakIt();
        EXPECT_EQ(thrownBy<StyleTTS2Error>([&] { manager->initialize(); }).kind(), c.kind);
        EXPECT_EQ(manager->hasStore(), c.storeKept);
        EXPECT_FALSE(manager->isAvailable());
        EXPECT_EQ(thrownBy<StyleTTS2Error>([&] { manager->referenceMel(reference()); }),
                  StyleTTS2Error::notInitialized());

        // Not remembered: the next call runs every step again with a new store.
        c.mendIt();
        manager->initialize();
        EXPECT_TRUE(manager->isAvailable());
        // A failure past the store has already loaded the text encoder, and the retry loads it
        // again, hence 2. With a bundle missing the failed run loads nothing, so the retry adds
        // just 1.
        EXPECT_EQ(loads("text_encoder_fp16.mlmodelc"), loadsBefore + (c.storeKept ? 2 : 1));
    }
    // This root is empty, so everything would have to come from the hub, which has no file; the
    // error must reach the caller in place of a manager.
    EXPECT_THROW(StyleTTS2Manager::downloadAndCreate(models.path() / "elsewhere", ComputeUnits::all, options()),
                 StyleTTS2Error);
    EXPECT_TRUE(StyleTTS2Manager::downloadAndCreate(models.path(), ComputeUnits::all, options())->isAvailable());
}

// A call that arrives while an initialisation runs waits for it and shares its outcome: one
// store and one set of parts, never two loads.
TEST_F(StyleTTS2ManagerTest, OverlappingInitializationsShareOneRun) {
    enum class Ending { completes, fails, cleanedUp };
    const std::vector<std::pair<const char*, Ending>> cases = {
        {"completes", Ending::completes}, {"fails", Ending::fails}, {"cleaned up meanwhile", Ending::cleanedUp}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.first);
        const Ending ending = testCase.second;
        // A new fake for each case starts its count of vocabulary loads at zero.
        g2p = std::make_shared<StyleTts2HookedG2P>();
        // The first latch reports that the run has reached the G2P load; the second holds it there
        // until the other caller has arrived.
        std::latch loading(1);
        std::latch release(1);
        const bool fails = ending == Ending::fails;
        // Captures the latches by reference, so the hook must not run after this iteration has
        // ended.
        g2p->hook = [&] {
            loading.count_down();
            release.wait();
            if (fails) throw StyleTTS2Error::inferenceFailed("g2p", "refused");
        };
        auto manager = makeManager();
        const std::size_t loadsBefore = loads("text_encoder_fp16.mlmodelc");
        ScopedAppLogTap tap("StyleTTS2Manager");
        // Past the store, inside the G2P load.
        const testsupport::OverlappingCalls calls = testsupport::overlapCalls(
            [&] { manager->initialize(); }, [&] { manager->initialize(); }, loading, release,
            [&] { return manager->waitingInitializations(); },
            [&] {
                // The run is held between its two publications: the store is in place, the
                // synthesizer is not.
                EXPECT_TRUE(manager->hasStore());
                EXPECT_FALSE(manager->isAvailable());
                // Takes the store away from the held run, which finds the counter changed when it
                // comes to publish its parts.
                if (ending == Ending::cleanedUp) manager->cleanup();
            });
        const std::optional<std::string>& firstError = calls.firstError;
        const std::optional<std::string>& laterError = calls.laterError;
        // Makes sure the case was really tested: the second caller was waiting and did not simply
        // arrive after the end.
        EXPECT_EQ(calls.waitersSeen, 1u);
        // Two callers, one load: the waiter must not have started a run of its own.
        EXPECT_EQ(loads("text_encoder_fp16.mlmodelc"), loadsBefore + 1);
        EXPECT_EQ(g2p->vocabularyLoads(), 1);
        // Both are empty on success; otherwise the waiter gets the same error text as the caller
        // that ran.
        EXPECT_EQ(laterError, firstError);
        switch (ending) {
        case Ending::completes:
            // The error is dereferenced just when the check fails, and then it holds a value.
            EXPECT_FALSE(firstError) << *firstError;
            EXPECT_TRUE(manager->isAvailable());
            EXPECT_EQ(tap.messages(Level::info).back(), "StyleTTS2 ready (compute units: all)");
            EXPECT_FALSE(manager->synthesize(StyleTTS2Manager::Ipa{"həlˈoʊ"}, reference()).empty());
            break;
        case Ending::fails:
            EXPECT_EQ(firstError, std::string(StyleTTS2Error::inferenceFailed("g2p", "refused").what()));
            // The failure came after the store was published and nobody cleaned up, so the store
            // stays without the other parts.
            EXPECT_TRUE(manager->hasStore());
            EXPECT_FALSE(manager->isAvailable());
            break;
        case Ending::cleanedUp:
            // The cleanup unloaded the run's store, so the run leaves nothing behind.
            EXPECT_EQ(firstError, std::string(StyleTTS2Error::notInitialized().what()));
            EXPECT_FALSE(manager->hasStore());
            EXPECT_FALSE(manager->isAvailable());
            break;
        }
        if (ending != Ending::completes) {
            // Nothing was remembered: the next call runs again.
            g2p->hook = nullptr;
            // The hook is gone by now: it would count down a latch already at zero, which is
            // undefined, and in the failing case throw again.
            manager->initialize();
            EXPECT_TRUE(manager->isAvailable());
            // One load by the held run and one by this call.
            EXPECT_EQ(loads("text_encoder_fp16.mlmodelc"), loadsBefore + 2);
        }
    }
}

// IPA goes to the synthesizer whole: 255 symbols and the pad fill the largest bucket, one more
// is too many.
TEST_F(StyleTTS2ManagerTest, IpaIsNeverSplit) {
    auto manager = readyManager();
    const std::int32_t symbolId = StyleTTS2TextCleaner::dictionary().at("ɑ");
    std::string ipa;
    // Appended in a loop because the symbol takes two bytes in UTF-8, so the string constructor
    // that repeats a single char cannot build it.
    for (int i = 0; i < 255; ++i) ipa += "ɑ";
    EXPECT_FALSE(manager->synthesize(StyleTTS2Manager::Ipa{ipa}, reference()).empty());
    const std::vector<styletts2test::StyleTTS2ToyCall> calls = toys.callsOf("text_encoder_fp16.mlmodelc");
    ASSERT_EQ(calls.size(), 1u);
    // The pad and 255 symbols make 256 ids, with the pad's 0 in front.
    std::vector<float> expected(256, static_cast<float>(symbolId));
    expected[0] = 0.0f;
    EXPECT_EQ(calls[0].input("tokens").values, expected);

    ipa += "ɑ";
    // 256 symbols and the pad make 257 ids, which no bucket holds. The same phonemes coming from
    // English text would have been cut into chunks.
    EXPECT_EQ(thrownBy<StyleTTS2Error>([&] { manager->synthesize(StyleTTS2Manager::Ipa{ipa}, reference()); }).kind(),
              StyleTTS2Error::Kind::noBucketAvailable);
}

// A front end that fails for a text leaves the manager whole: IPA still synthesises.
TEST_F(StyleTTS2ManagerTest, AfterAFrontEndFailureIpaStillSynthesizes) {
    auto manager = readyManager();
    // The baseline: the same request after each failure must give exactly these samples.
    const std::vector<float> ipa = manager->synthesize(StyleTTS2Manager::Ipa{"həlˈoʊ"}, reference());
    ASSERT_FALSE(ipa.empty());

    // No word resolves: the G2P knows nothing of them, or fails on them.
    for (const char* text : {"zyxwv qqq", "broken"}) {
        const StyleTTS2Error error = thrownBy<StyleTTS2Error>([&] { manager->synthesize(text, reference()); });
        // Checks the kind and not the wording, since the two texts fail for different reasons
        // inside the G2P.
        EXPECT_EQ(error.kind(), StyleTTS2Error::Kind::phonemizationFailed) << text;
        // Equal samples show that the failed text changed nothing that later requests depend on.
        EXPECT_EQ(manager->synthesize(StyleTTS2Manager::Ipa{"həlˈoʊ"}, reference()), ipa) << text;
    }
    // A failed request does not drop the parts, so no new initialize() is needed.
    EXPECT_TRUE(manager->isAvailable());
}

}  // namespace
}  // namespace coravox
