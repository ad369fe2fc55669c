/*
 * Tests the manager end to end on toy models, a scripted environment and a loopback hub. The
 * fixture writes both variants' files into a temporary models root and registers the toys with a
 * model registry keyed by path, so a test can count loads, swap one bundle's loader or read back
 * which models ran. From there the tests follow a manager's life: choosing the variant,
 * initialising (alone, overlapping, failing), synthesizing at the text, phoneme and token levels,
 * cleaning up, and starting again. A test that expects traffic on the hub must set hubAsked,
 * because the fixture's destructor otherwise fails it for the first request.
 */
#include "engine/tts-luxtts/luxtts_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/system/app_logger.h"
#include "engine/hub/testing/loopback_hub_session.h"
#include "engine/tts-luxtts/luxtts_continuation.h"
#include "engine/tts-luxtts/luxtts_tokenizer.h"
#include "engine/tts-luxtts/testing/luxtts_toy_models.h"
#include "engine/tts-luxtts/testing/luxtts_toy_repo.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/ml/model_loader.h"
#include "tests/support/overlapping_calls.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
using Level = AppLogger::Level;
using luxttstest::LuxTtsToyModels;
using luxttstest::LuxTtsToyOptions;
using testsupport::thrownBy;

// A mono 16-bit WAV of `count` samples at `rate`: a 220 Hz tone at a third of full scale.
fs::path luxTtsManagerWriteTone(const fs::path& file, std::int64_t rate, std::int64_t count) {
    // The header is written by hand, field by field, so the order of the calls below is the file
    // layout. The stream closes when the function returns, so the file is complete before the
    // caller opens it.
    std::ofstream out(file, std::ios::binary);
    // Lowest byte first, the order RIFF uses, whatever the byte order of the machine.
    const auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    const auto put16 = [&](std::uint16_t v) {
        out.put(static_cast<char>(v & 0xFF));
        out.put(static_cast<char>(v >> 8));
    };
    // Two bytes a sample: 24000 samples make 48000 data bytes.
    const auto dataBytes = static_cast<std::uint32_t>(count * 2);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own eight leading bytes: 36 bytes of remaining header plus the
    // data, so 48036 for one second at 24 kHz.
    put32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    // The format chunk is 16 bytes long: PCM, one channel, rate, bytes per second, bytes per
    // sample frame, bits per sample. The bytes per second must equal rate times the two bytes of a
    // frame, 48000 at 24 kHz.
    put32(16);
    put16(1);
    put16(1);
    put32(static_cast<std::uint32_t>(rate));
    put32(static_cast<std::uint32_t>(rate * 2));
    put16(2);
    put16(16);
    out.write("data", 4);
    put32(dataBytes);
    for (std::int64_t i = 0; i < count; ++i) {
        const double value = std::sin(2.0 * 3.14159265358979 * 220.0 * static_cast<double>(i) / static_cast<double>(rate));
        // A peak of 10000 stays well inside the 16-bit range, so the rounding cannot overflow.
        // Going through the signed type first keeps the two's complement pattern of negative
        // samples: -1 is written as FF FF.
        put16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(value * 10000.0))));
    }
    return file;
}

// For checks that care which error came out and not how it is worded.
LuxTtsError::Kind luxTtsManagerKindOf(const std::function<void()>& call) {
    return thrownBy<LuxTtsError>(call).kind();
}

// A models root holding both variants' files, toy models at the bundles and a hub that must
// stay unasked unless a test publishes on it.
class LuxTtsManagerTest : public ::testing::Test {
protected:
    // The toys are registered twice: at the folder the managers load from, and at the shadow root,
    // which tests never replace. A test that swaps the loader of a bundle in the folder can then
    // still reach a working model through the shadow path.
    LuxTtsManagerTest() : folder(luxttstest::luxTtsRepositoryFolder(models.path())) {
        for (const std::string& variant : luxttstest::luxTtsToyVariants()) {
            luxttstest::writeLuxTtsModels(models.path(), variant);
        }
        toys.registerAt(registry, folder);
        toys.registerAt(registry, shadow.path());
        // The minimum level is global to the process, so it is saved here and put back in the
        // destructor. Info must pass, because the ready line is logged at that level.
        savedLevel = AppLogger::minimumLevel();
        AppLogger::setMinimumLevel(Level::info);
    }
    ~LuxTtsManagerTest() override {
        AppLogger::setMinimumLevel(savedLevel);
        // Checked after the test body, so a stray request anywhere in the test is caught. With the
        // files already on disk a manager has no reason to ask.
        if (!hubAsked) {
            EXPECT_TRUE(hub.hub.hubRequests().empty());
        }
    }

    // The environment holds just the given variable, or nothing at all, so a variable set on the
    // machine running the tests cannot change a result.
    LuxTtsManager::Options options(std::optional<std::string> variantVariable = std::nullopt) const {
        LuxTtsManager::Options result;
        result.context = hub.context;
        std::map<std::string, std::string, std::less<>> variables;
        if (variantVariable) variables.emplace("CORAVOX_LUXTTS_VARIANT", *variantVariable);
        result.environment = fixedEnvironment(variables);
        return result;
    }
    // No variant is passed, which leaves the choice to the environment inside the options; with
    // the default options that means gpu.
    std::unique_ptr<LuxTtsManager> makeManager(LuxTtsManager::Options managerOptions) const {
        return std::make_unique<LuxTtsManager>(models.path(), std::nullopt, std::nullopt, std::move(managerOptions));
    }
    std::unique_ptr<LuxTtsManager> makeManager() const { return makeManager(options()); }
    std::unique_ptr<LuxTtsManager> readyManager() const {
        auto manager = makeManager();
        manager->initialize();
        return manager;
    }
    // Counts the loads at one bundle's path since its registry entry was added; adding the entry
    // again starts a new count.
    std::size_t loads(std::string_view bundle) const { return registry.loadCount(folder / std::string(bundle)); }
    LuxTtsTokenizer tokenizer() const { return LuxTtsTokenizer(folder / "tokens.txt"); }
    // The name decides the file: a second tone of the same name overwrites the first. Repeated
    // calls of prompt() are harmless for that reason, while tones that differ within a test need
    // names of their own.
    fs::path tone(std::string_view name, std::int64_t rate, std::int64_t count) const {
        return luxTtsManagerWriteTone(prompts.path() / (std::string(name) + ".wav"), rate, count);
    }
    // One second at 24 kHz.
    fs::path prompt() const { return tone("prompt", 24000, 24000); }
    // Ids of a phoneme string the table holds whole.
    std::vector<std::int64_t> ids(std::string_view phonemes) const { return tokenizer().tokenIds(phonemes); }
    // The string is repeated before it is tokenized, so the ids are those of one long text and not
    // of several texts joined afterwards.
    std::vector<std::int64_t> repeatedIds(std::string_view phonemes, int times) const {
        std::string text;
        for (int i = 0; i < times; ++i) text += phonemes;
        return ids(text);
    }

    // Must stay declared before folder, which the constructor derives from this path; members are
    // initialised in the order of declaration.
    testsupport::TempDir models;
    // Paths here keep the plain toy loaders when a test replaces the entry of the same bundle
    // under folder.
    testsupport::TempDir shadow;
    testsupport::TempDir prompts;
    fs::path folder;
    testsupport::SyntheticModelRegistry registry;
    LuxTtsToyModels toys;
    hubtest::LoopbackHubSession hub;
    // Set by a test before the first call that may reach the hub; it turns off the destructor's
    // check.
    bool hubAsked = false;
    Level savedLevel = Level::info;
};

// Covers how the variant is chosen, and that the constructor alone does not make a manager
// available.
TEST_F(LuxTtsManagerTest, TheVariantComesFromTheInjectedEnvironment) {
    struct Case {
        std::optional<std::string> variable;
        std::optional<std::string> given;
        std::string variant;
    };
    // In order: nothing set gives gpu; the variable is trimmed and read without regard to case; an
    // unknown value falls back to gpu; an explicit argument beats the variable, since \"ane\"
    // alone would have chosen ane.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, "gpu"},
        {" ANE ", std::nullopt, "ane"},
        {"something", std::nullopt, "gpu"},
        {"ane", "gpu", "gpu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable.value_or("(unset)"));
        const LuxTtsManager manager(models.path(), c.given, std::nullopt, options(c.variable));
        EXPECT_EQ(manager.variant(), c.variant);
        EXPECT_FALSE(manager.isAvailable());
    }
}

// A second initialize() on a ready manager has to be free of effects, which is checked three ways:
// load count, handler calls and log lines.
TEST_F(LuxTtsManagerTest, InitializeLoadsTheVariantOnceAndLogsTheReadyLine) {
    for (const std::string variant : {"gpu", "ane"}) {
        SCOPED_TRACE(variant);
        // Loads are compared as a difference from here, so the check does not depend on what ran
        // on the registry earlier.
        const std::size_t before = loads(variant + "/TextEncoder.mlmodelc");
        ScopedAppLogTap tap("LuxTtsManager");
        auto manager = makeManager(options(variant));
        EXPECT_FALSE(manager->isAvailable());
        int progressCalls = 0;
        manager->initialize([&](const DownloadProgress&) { ++progressCalls; });
        EXPECT_TRUE(manager->isAvailable());
        // The files are already present, so the test asks for no particular number of calls from
        // the first run; it only requires that the second adds none.
        const int afterFirst = progressCalls;
        // Ready: no load, no handler call, no second ready line.
        manager->initialize([&](const DownloadProgress&) { ++progressCalls; });
        EXPECT_EQ(progressCalls, afterFirst);
        EXPECT_EQ(loads(variant + "/TextEncoder.mlmodelc"), before + 1);
        // The whole list is compared, so a ready line repeated by the second call would fail as
        // surely as a missing one.
        EXPECT_EQ(tap.messages(Level::info), std::vector<std::string>{"LuxTTS ready (variant: " + variant + ")"});
    }
}

// Missing files come from the hub on the first call; a second call asks nothing and does not
// call its handler.
TEST_F(LuxTtsManagerTest, InitializeDownloadsOnceAndAReadyManagerMakesNoRequest) {
    // The models root of this test starts empty, so the first initialisation has to ask the hub.
    hubAsked = true;
    testsupport::TempDir empty;
    luxttstest::publishLuxTtsModels(hub.hub);
    // Registration goes by path and needs no file there yet, so the toys can stand ready before
    // the download puts the bundles in place.
    toys.registerAt(registry, luxttstest::luxTtsRepositoryFolder(empty.path()));
    LuxTtsManager manager(empty.path(), std::string("gpu"), std::nullopt, options());
    int firstProgress = 0;
    manager.initialize([&](const DownloadProgress&) { ++firstProgress; });
    ASSERT_TRUE(manager.isAvailable());
    EXPECT_GT(firstProgress, 0);
    EXPECT_FALSE(hub.hub.hubRequests().empty());
    // Taken after the first run; the second must leave the number as it is, which shows that it
    // does not even ask whether the files are current.
    const std::size_t requests = hub.hub.hubRequests().size();
    int secondProgress = 0;
    manager.initialize([&](const DownloadProgress&) { ++secondProgress; });
    EXPECT_EQ(secondProgress, 0);
    EXPECT_EQ(hub.hub.hubRequests().size(), requests);
}

// The factory either hands over a manager that is already available or lets initialize()'s error
// through with its kind intact.
TEST_F(LuxTtsManagerTest, DownloadAndCreateReturnsAReadyManagerOrPassesTheErrorOn) {
    auto manager = LuxTtsManager::downloadAndCreate(models.path(), std::string("ane"), std::nullopt, options());
    ASSERT_TRUE(manager);
    EXPECT_TRUE(manager->isAvailable());
    EXPECT_EQ(manager->variant(), "ane");

    // One bundle of the gpu variant is taken away and nothing has been published on the hub, so
    // completing the files must fail.
    fs::remove_all(folder / "gpu" / "FmDecoder.mlmodelc");
    hubAsked = true;  // the store looks for the missing bundle on the hub, which has nothing
    const LuxTtsError error = thrownBy<LuxTtsError>(
        [&] { LuxTtsManager::downloadAndCreate(models.path(), std::string("gpu"), std::nullopt, options()); });
    EXPECT_EQ(error.kind(), LuxTtsError::Kind::downloadFailed);
}

// The encoder's load is held open: a second caller arriving meanwhile waits for that run and
// shares its outcome, and a failure is not remembered.
TEST_F(LuxTtsManagerTest, OverlappingInitializationsShareOneRun) {
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "fails" : "completes");
        // The first latch reports that the load has begun, the second keeps it from ending.
        // Between the two the initialisation is certainly still running, so the overlap does not
        // depend on timing.
        std::latch loading(1);
        std::latch release(1);
        // The held loader goes on to the shadow copy. Loading the encoder's own path from inside
        // it would lead back to the same entry.
        const fs::path encoder = folder / "gpu" / "TextEncoder.mlmodelc";
        const fs::path realEncoder = shadow.path() / "gpu" / "TextEncoder.mlmodelc";
        // A new entry counts its own loads.
        registry.add(encoder, [&, realEncoder](const platform::ml::ModelConfiguration& configuration) {
            loading.count_down();
            release.wait();
            // Thrown only after the release, so the second caller is already waiting when the run
            // fails.
            if (fails) throw std::runtime_error("toy encoder held and refused");
            return platform::ml::loadModel(realEncoder, configuration);
        });
        auto manager = makeManager();
        // The waiting caller joins a run that reports to the first caller's handler, so its own
        // handler must stay uncalled in both rounds.
        int laterProgress = 0;
        const testsupport::OverlappingCalls calls = testsupport::overlapCalls(
            [&] { manager->initialize(); },
            [&] { manager->initialize([&](const DownloadProgress&) { ++laterProgress; }); }, loading, release,
            [&] { return manager->waitingInitializations(); }, [&] { EXPECT_FALSE(manager->isAvailable()); });
        const std::optional<std::string>& firstError = calls.firstError;
        const std::optional<std::string>& laterError = calls.laterError;
        // One waiter and not two: the caller that runs the initialisation is not counted.
        EXPECT_EQ(calls.waitersSeen, 1u);
        EXPECT_EQ(registry.loadCount(encoder), 1u);
        // On success both are empty; on failure the waiter gets the same error text as the caller
        // that ran the load.
        EXPECT_EQ(laterError, firstError);
        EXPECT_EQ(laterProgress, 0);
        EXPECT_EQ(manager->isAvailable(), !fails);
        if (!fails) {
            EXPECT_FALSE(firstError) << *firstError;
            continue;
        }
        ASSERT_TRUE(firstError);
        // Only the cause has to appear in the text, which leaves room for wording added around it.
        EXPECT_NE(firstError->find("toy encoder held and refused"), std::string::npos);
        // Nothing was remembered: the next call loads again.
        registry.add(encoder, [realEncoder](const platform::ml::ModelConfiguration& configuration) {
            return platform::ml::loadModel(realEncoder, configuration);
        });
        // The same manager is used again, so a remembered failure would surface here. The count
        // below is 1 because the entry was just replaced and counts from zero.
        manager->initialize();
        EXPECT_TRUE(manager->isAvailable());
        EXPECT_EQ(registry.loadCount(encoder), 1u);
    }
}

// The not-ready check must come before both the prompt and the converter: otherwise the missing
// file would give a different error kind, or the build counter would move.
TEST_F(LuxTtsManagerTest, NotReadyManagersRefuseEverySynthesisBeforeReadingThePrompt) {
    int builds = 0;
    LuxTtsManager::Options managerOptions = options();
    managerOptions.makeG2p = [&] {
        ++builds;
        return LuxTtsG2p();
    };
    auto manager = makeManager(managerOptions);
    // Never initialised: cleanup is harmless.
    manager->cleanup();
    EXPECT_FALSE(manager->isAvailable());
    // The prompt does not exist: a not-ready manager must not get as far as reading it.
    const fs::path missing = prompts.path() / "missing.wav";
    // Run once before the first initialisation and once after a cleanup, since both states must
    // refuse in the same way at all three levels.
    const auto refusals = [&] {
        EXPECT_EQ(luxTtsManagerKindOf([&] { manager->synthesize("Hello.", missing, "Hi."); }),
                  LuxTtsError::Kind::notInitialized);
        EXPECT_EQ(luxTtsManagerKindOf([&] { manager->synthesize(LuxTtsPhonemes{"a"}, missing, LuxTtsPhonemes{"a"}); }),
                  LuxTtsError::Kind::notInitialized);
        EXPECT_EQ(luxTtsManagerKindOf([&] { manager->synthesize(std::vector<std::int64_t>{1}, missing, {1}); }),
                  LuxTtsError::Kind::notInitialized);
    };
    refusals();
    // The text level needs the converter, yet it refused without building one.
    EXPECT_EQ(builds, 0);
    EXPECT_FALSE(manager->hasEnglishG2p());
    EXPECT_EQ(std::string(thrownBy<LuxTtsError>([&] { manager->synthesize("Hello.", missing, "Hi."); }).what()),
              "LuxTTS is not initialized. Call initialize() first.");

    // Ready, then cleaned up: the converter stays, the models go.
    manager->initialize();
    // Two syntheses share one build of the converter. Its build counter must still read 1 at the
    // end of the test, after a cleanup and a second initialisation.
    manager->synthesize("Hello there.", prompt(), "Hi.", 1.0f, 42, 0);
    manager->synthesize("Hello again.", prompt(), "Hi.", 1.0f, 42, 0);
    EXPECT_EQ(builds, 1);
    manager->cleanup();
    EXPECT_FALSE(manager->isAvailable());
    EXPECT_TRUE(manager->hasEnglishG2p());
    refusals();
    EXPECT_TRUE(toys.calls().size() > 0);
    // The calls recorded so far remain in the list, so only growth beyond this number shows that
    // the reloaded models were really used.
    const std::size_t callsBefore = toys.calls().size();
    manager->initialize();
    manager->synthesize("Hello there.", prompt(), "Hi.", 1.0f, 42, 0);
    EXPECT_GT(toys.calls().size(), callsBefore);
    EXPECT_EQ(builds, 1);
}

// The converter is cached only once it has been built, so a failed build costs that one call and
// the next call tries again.
TEST_F(LuxTtsManagerTest, AFailedConverterBuildIsNotKept) {
    int builds = 0;
    LuxTtsManager::Options managerOptions = options();
    managerOptions.makeG2p = [&] {
        // Only the first build fails; the same factory succeeds from the second on.
        if (++builds == 1) throw LuxTtsError::tokenizerFailed("bundled G2P resources missing");
        return LuxTtsG2p();
    };
    auto manager = makeManager(managerOptions);
    manager->initialize();
    const LuxTtsError error = thrownBy<LuxTtsError>([&] { manager->synthesize("Hello.", prompt(), "Hi."); });
    EXPECT_EQ(error, LuxTtsError::tokenizerFailed("bundled G2P resources missing"));
    EXPECT_FALSE(manager->hasEnglishG2p());
    // The converter is needed before the first model call, so a failed build leaves no model work
    // behind.
    EXPECT_TRUE(toys.calls().empty());
    // This call builds again and succeeds; the next one must return the same object. Two builds in
    // all: one failed, one kept.
    const LuxTtsG2p& built = manager->englishG2p();
    EXPECT_EQ(&manager->englishG2p(), &built);
    EXPECT_EQ(builds, 2);
}

// The phoneme level works without the converter and never builds it; both the text and the
// phoneme level give exactly what the token level gives for the ids the tokenizer makes.
TEST_F(LuxTtsManagerTest, TheThreeLevelsMeetInTheSameRun) {
    auto manager = readyManager();
    const LuxTtsTokenizer tokens = tokenizer();
    const std::string phonemes = "hɛloʊ ðɛɹ.";
    const std::string promptPhonemes = "haɪ.";
    // All runs of this test use the same speed, seed and redraw limit, so the samples can be
    // compared for exact equality and a difference can only come from the ids.
    const LuxTtsSynthesisResult byPhonemes =
        manager->synthesize(LuxTtsPhonemes{phonemes}, prompt(), LuxTtsPhonemes{promptPhonemes}, 1.0f, 7, 0);
    // Must be checked before englishG2p() or the text level is called, since either of them builds
    // the converter.
    EXPECT_FALSE(manager->hasEnglishG2p());
    const LuxTtsSynthesisResult byIds =
        manager->synthesize(tokens.tokenIds(phonemes), prompt(), tokens.tokenIds(promptPhonemes), 1.0f, 7, 0);
    EXPECT_FALSE(byIds.samples.empty());
    EXPECT_EQ(byPhonemes.samples, byIds.samples);
    EXPECT_EQ(byPhonemes.generatedFrames, byIds.generatedFrames);

    const std::string text = "Hello there.";
    const std::string promptText = "Hi.";
    const LuxTtsSynthesisResult byText = manager->synthesize(text, prompt(), promptText, 1.0f, 7, 0);
    const LuxTtsG2p& g2p = manager->englishG2p();
    // Repeats by hand what the text level does for itself: phonemize text and transcript, tokenize
    // both, then run at the token level.
    const LuxTtsSynthesisResult expected = manager->synthesize(
        tokens.tokenIds(g2p.phonemize(text)), prompt(), tokens.tokenIds(g2p.phonemize(promptText)), 1.0f, 7, 0);
    EXPECT_FALSE(byText.samples.empty());
    EXPECT_EQ(byText.samples, expected.samples);
    EXPECT_EQ(byText.sampleRate, 48000);
    // One second at 24 kHz: (24000 + 128) / 256 prompt frames.
    EXPECT_EQ(byText.promptFrames, 94);
}

// Each position is the middle of one of n equal parts. The counts used are powers of two, whose
// positions are exact in binary, so plain equality is enough.
TEST_F(LuxTtsManagerTest, ExtraPauseAllowanceSpreadsPositionsEvenly) {
    const std::vector<std::pair<std::int64_t, std::vector<double>>> cases = {
        {-2, {}}, {0, {}}, {1, {0.5}}, {2, {0.25, 0.75}}, {4, {0.125, 0.375, 0.625, 0.875}}};
    for (const auto& [allowance, positions] : cases) {
        EXPECT_EQ(LuxTtsManager::allowancePositions(allowance), positions) << allowance;
    }
}

// The text level counts on the raw text: one "(" and one ")" and nothing else that counts give
// exactly two positions, at their own places.
TEST_F(LuxTtsManagerTest, TheTextLevelTakesItsPausePositionsFromTheRawText) {
    struct Case {
        std::string text;
        std::vector<double> positions;
    };
    // A position is the mark's offset divided by the length of the text: the \"(\" of the first
    // text is at 10 of 36. In the second, the three dots count once, at the first of them, 4 of
    // 12. A single comma or full stop adds nothing, as the last text shows.
    const std::vector<Case> cases = {
        {"He paused (for effect) then went on.", {10.0 / 36.0, 21.0 / 36.0}},
        {"Wait... (no)", {4.0 / 12.0, 8.0 / 12.0, 11.0 / 12.0}},
        {"Plain words, no marks.", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LuxTtsManager::textPausePositions(c.text), c.positions) << c.text;
    }
}

// At this gain the toy speech is loud only for the pad slot and for tokens past the punctuation,
// so every space spoken at this pace is a pause of its own: "one two three four" holds three.
// The spurious count that a synthesis reports shows how many pauses the text allowed.
TEST_F(LuxTtsManagerTest, AllowedPausesReachTheRun) {
    LuxTtsToyOptions quiet;
    quiet.audioGain = 1.0f / 300.0f;
    toys.setOptions(quiet);
    auto manager = readyManager();
    // Two seconds: about sixteen frames a token, so one space spans more than 80 ms.
    const fs::path slow = tone("slow", 24000, 48000);
    const LuxTtsG2p& g2p = manager->englishG2p();
    const LuxTtsTokenizer tokens = tokenizer();
    const std::string promptText = "Hello there.";
    const std::vector<std::int64_t> promptIds = tokens.tokenIds(g2p.phonemize(promptText));
    const std::vector<std::int64_t> target = tokens.tokenIds(g2p.phonemize("one two three four"));
    // The converter drops the parentheses, so both spellings give the same ids. A different pause
    // count between them can then only come from the raw text.
    ASSERT_EQ(tokens.tokenIds(g2p.phonemize("(one) two three four")), target);

    // Token level: extraPauseAllowance n allows n pauses; none for 0 or below.
    for (const auto& [allowance, residual] :
         std::vector<std::pair<std::int64_t, std::int64_t>>{{-1, 3}, {0, 3}, {1, 2}, {2, 1}, {3, 0}, {5, 0}}) {
        SCOPED_TRACE(allowance);
        // The run always holds three pauses and the allowance is taken off them, never below zero:
        // 2 leaves 1, 5 leaves 0, and -1 counts as 0 and leaves 3.
        EXPECT_EQ(manager->synthesize(target, slow, promptIds, 1.0f, 42, 0, allowance).residualPauses, residual);
    }
    // Text level: the parentheses of the raw text allow two, though the phonemes lose them.
    EXPECT_EQ(manager->synthesize("(one) two three four", slow, promptText, 1.0f, 42, 0).residualPauses, 1);
    // Same ids as with the parentheses but no mark that counts, so all three pauses remain instead
    // of 3 - 2 = 1.
    EXPECT_EQ(manager->synthesize("one two three four", slow, promptText, 1.0f, 42, 0).residualPauses, 3);
    // Phoneme level: no text to count, only the allowance.
    const std::string phonemes = g2p.phonemize("(one) two three four");
    // The parentheses are already gone from the phonemes, so only the allowance of 1 counts: 3 - 1
    // = 2.
    EXPECT_EQ(manager->synthesize(LuxTtsPhonemes{phonemes}, slow, LuxTtsPhonemes{g2p.phonemize(promptText)}, 1.0f,
                                  42, 0, 1)
                  .residualPauses,
              2);
}

// The prompt is read at 24 kHz whatever its own rate; a missing or unreadable file is
// invalidPromptAudio naming the path.
TEST_F(LuxTtsManagerTest, ThePromptIsReadAt24kHz) {
    auto manager = readyManager();
    const std::vector<std::int64_t> target = ids("hɛloʊ.");
    const std::vector<std::int64_t> promptIds = ids("haɪ.");
    struct Case {
        std::int64_t rate;
        std::int64_t count;
        std::int64_t frames;
    };
    // The frames follow from the length in seconds. Two seconds become 48000 samples at 24 kHz
    // from either rate, (48000 + 128) / 256 = 188 frames; one second at 16 kHz becomes 24000
    // samples and 94 frames.
    for (const Case& c : {Case{24000, 48000, 188}, Case{48000, 96000, 188}, Case{16000, 16000, 94}}) {
        SCOPED_TRACE(c.rate);
        const LuxTtsSynthesisResult result =
            manager->synthesize(target, tone("rate" + std::to_string(c.rate), c.rate, c.count), promptIds, 1.0f, 42, 0);
        EXPECT_EQ(result.promptFrames, c.frames);
    }

    const fs::path missing = prompts.path() / "missing.wav";
    const fs::path notAudio = prompts.path() / "notes.wav";
    testsupport::writeFile(notAudio, "not a recording");
    for (const fs::path& path : {missing, notAudio}) {
        SCOPED_TRACE(path.string());
        // The syntheses above and the previous round left calls in the list; it must be empty for
        // the check that an unreadable prompt stops the run before a model is used.
        toys.clearCalls();
        const LuxTtsError error = thrownBy<LuxTtsError>([&] { manager->synthesize(target, path, promptIds); });
        EXPECT_EQ(error.kind(), LuxTtsError::Kind::invalidPromptAudio);
        // Only the start of the detail is fixed. What follows the colon is the reader's own
        // reason, so it is merely required to be there.
        const std::string begins = "cannot load " + path.string() + ": ";
        EXPECT_EQ(error.detail().substr(0, begins.size()), begins);
        EXPECT_GT(error.detail().size(), begins.size());
        EXPECT_EQ(std::string(error.what()).rfind("LuxTTS prompt audio invalid: cannot load ", 0), 0u);
        EXPECT_TRUE(toys.calls().empty());
        EXPECT_TRUE(manager->isAvailable());
    }
}

// The limit is 5.0 s, or 120000 samples at 24 kHz. A longer prompt is cut and reported, not
// refused.
TEST_F(LuxTtsManagerTest, ALongPromptWarnsAndStillSynthesizes) {
    auto manager = readyManager();
    const std::string warning =
        "LuxTTS prompt is 7.3 s; only the first 5.0 s condition the model while the whole transcript sets the "
        "duration ratio — trim the clip and transcript to match";
    struct Case {
        std::int64_t count;
        std::vector<std::string> warnings;
    };
    // 175200 / 24000 is 7.3 s and warns; 120000 is exactly the limit and does not; 120001 is one
    // sample over it.
    const std::vector<Case> cases = {{175200, {warning}}, {120000, {}}, {120001, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        ScopedAppLogTap tap("LuxTtsManager");
        const LuxTtsSynthesisResult result = manager->synthesize(
            ids("hɛloʊ."), tone("long" + std::to_string(c.count), 24000, c.count), repeatedIds("haɪ ", 15), 1.0f, 42,
            0);
        EXPECT_FALSE(result.samples.empty());
        // Only the first 120000 samples condition the model.
        EXPECT_EQ(result.promptFrames, (120000 + 128) / 256);
        // One sample over the limit already warns, although the length still prints as 5.0; the
        // table's list is not used for this case.
        if (c.count == 120001) {
            ASSERT_EQ(tap.messages(Level::warning).size(), 1u);
            EXPECT_EQ(tap.messages(Level::warning)[0].substr(0, 21), "LuxTTS prompt is 5.0 ");
        } else {
            EXPECT_EQ(tap.messages(Level::warning), c.warnings);
        }
    }
}

// Two spans: the vocoder's first load runs a cleanup (or a stop request) in the middle of the
// synthesis, and the second span's draw meets it.
TEST_F(LuxTtsManagerTest, ASynthesisKeepsItsModelsAcrossCleanupAndStopsWhenAsked) {
    for (const bool cancels : {false, true}) {
        SCOPED_TRACE(cancels ? "stop requested" : "cleanup");
        auto manager = readyManager();
        std::stop_source stop;
        const fs::path vocoder = folder / "vocoder" / "Vocoder282.mlmodelc";
        const fs::path realVocoder = shadow.path() / "vocoder" / "Vocoder282.mlmodelc";
        const fs::path otherVocoder = folder / "vocoder" / "Vocoder555.mlmodelc";
        const fs::path realOtherVocoder = shadow.path() / "vocoder" / "Vocoder555.mlmodelc";
        // Both vocoder bundles get the same hook, so the test does not depend on which of them the
        // first span needs. The manager is ready by now, yet the hooks still take effect, because
        // a vocoder is loaded during the synthesis.
        for (const std::pair<fs::path, fs::path>& held :
             {std::pair{vocoder, realVocoder}, std::pair{otherVocoder, realOtherVocoder}}) {
            // A copy for the loader to own, as the loop variable is gone by the time the loader
            // runs.
            const fs::path real = held.second;
            registry.add(held.first, [&, real](const platform::ml::ModelConfiguration& configuration) {
                if (cancels) {
                    stop.request_stop();
                } else {
                    // Called on the synthesizing thread from inside a model load. If the manager
                    // held its lock across a synthesis, this would lock the same mutex twice.
                    manager->cleanup();
                }
                return platform::ml::loadModel(real, configuration);
            });
        }
        const std::vector<std::int64_t> target = repeatedIds("hɛloʊ ", 25);
        // Guards the setup: the test needs a target long enough for a second span, because that is
        // where the cleanup or the stop is noticed.
        ASSERT_GT(target.size(), 102u);
        const std::vector<std::int64_t> promptIds = repeatedIds("haɪ ", 5);
        toys.clearCalls();
        if (cancels) {
            // A stop ends this synthesis only; the manager keeps its models and stays available.
            EXPECT_THROW(manager->synthesize(target, prompt(), promptIds, 1.0f, 42, 0, 0, stop.get_token()),
                         platform::CancellationError);
            EXPECT_TRUE(manager->isAvailable());
        } else {
            const LuxTtsError error =
                thrownBy<LuxTtsError>([&] { manager->synthesize(target, prompt(), promptIds, 1.0f, 42, 0, 0); });
            EXPECT_EQ(error.kind(), LuxTtsError::Kind::notInitialized);
            EXPECT_FALSE(manager->isAvailable());
        }
        // The first span was drawn whole with the models the synthesis took; the second never ran.
        EXPECT_EQ(toys.callsOf("gpu/TextEncoder.mlmodelc").size(), 1u);
    }
}

// The run's and the synthesizer's errors pass out unchanged and leave the manager ready.
TEST_F(LuxTtsManagerTest, ASynthesisErrorLeavesTheManagerReady) {
    auto manager = readyManager();
    // Zero is the boundary value of the speed, which has to be above it.
    const LuxTtsError error =
        thrownBy<LuxTtsError>([&] { manager->synthesize(ids("hɛloʊ."), prompt(), ids("haɪ."), 0.0f, 42, 0); });
    EXPECT_EQ(std::string(error.what()), "LuxTTS prompt audio invalid: speed must be > 0 (got 0.0)");
    EXPECT_TRUE(manager->isAvailable());
    // The same ids and prompt succeed at speed 1, so the refused call left nothing behind that
    // hinders the next.
    EXPECT_FALSE(manager->synthesize(ids("hɛloʊ."), prompt(), ids("haɪ."), 1.0f, 42, 0).samples.empty());
}

// With the stop already requested, neither the text nor the token level may reach a model, even
// though three redraws are allowed.
TEST_F(LuxTtsManagerTest, AStopRequestedBeforehandEndsTheSynthesisBeforeAnyDraw) {
    auto manager = readyManager();
    std::stop_source stop;
    stop.request_stop();
    toys.clearCalls();
    EXPECT_THROW(manager->synthesize("Hello.", prompt(), "Hi.", 1.0f, 42, 3, stop.get_token()),
                 platform::CancellationError);
    // This level takes the extra pause allowance before the stop token, hence the additional 0.
    EXPECT_THROW(manager->synthesize(ids("hɛloʊ."), prompt(), ids("haɪ."), 1.0f, 42, 3, 0, stop.get_token()),
                 platform::CancellationError);
    EXPECT_TRUE(toys.calls().empty());
    EXPECT_TRUE(manager->isAvailable());
}

}  // namespace
}  // namespace coravox
