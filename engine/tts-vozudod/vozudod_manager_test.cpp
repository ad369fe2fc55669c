/*
 * Exercises the symbol table, the static helpers and the whole manager against toy models on disk.
 * Most manager tests build a rig, initialize a manager and compare sample vectors exactly, often
 * with the same manager's output for separately rendered chunks, so seeds, order and pauses are
 * all checked at once. Two tests hold an initialization inside its front end with a gated G2P to
 * observe waiting and cleanup from other threads. The last one serves the lexicon slowly from a
 * loopback hub and stops the download midway.
 */
#include "engine/tts-vozudod/vozudod_manager.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/foundation/system/environment.h"
#include "engine/hub/testing/loopback_hub_session.h"
#include "engine/tts-styletts2/testing/styletts2_fake_g2p.h"
#include "engine/tts-styletts2/testing/styletts2_toy_repo.h"
#include "engine/tts-vozudod/testing/vozudod_toy_models.h"
#include "engine/tts-vozudod/testing/vozudod_toy_repo.h"
#include "platform/concurrency/cancellation_error.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using platform::ml::ComputeUnits;
using platform::ml::MultiArrayDataType;
using testsupport::thrownBy;

// Models of the micro variant on disk and served; the English front end's files in place (the
// lexicon below HOME, where the front end always reads it), so nothing is fetched.
struct VozudodManagerRig {
    // Declared first because the members below take their paths from it; being destroyed last, the
    // folder also outlasts everything that uses it.
    testsupport::TempDir temp;
    testsupport::SyntheticModelRegistry registry;
    testsupport::ScopedEnvironmentVariable home{"HOME", temp.path().string()};
    std::filesystem::path models = temp.path() / "models";
    // Each frame's samples follow its channel-0 latent, so a wrong seed, order or frame shows.
    vozudodtest::VozudodToyModels toys{{}, {.channels = 192, .level = 0.0f, .gain = 1.0f, .audioSamples = -1,
                                            .audioType = MultiArrayDataType::float32}};
    std::filesystem::path encoderBundle;

    // The encoder's bundle path is kept because the tests count loads by it: one load of the
    // encoder stands for one load of the models.
    VozudodManagerRig() {
        const std::filesystem::path folder = vozudodtest::writeVozudodVariant(models, VozudodVariant::micro);
        encoderBundle = folder / "encoder.mlmodelc";
        toys.registerAt(registry, folder);
        // Files the front end checks for before it downloads. They only need to exist here,
        // because the managers in these tests are given their own G2P.
        for (const char* name : {"g2p_vocab.json", "G2PEncoder.mlmodelc", "G2PDecoder.mlmodelc"}) {
            testsupport::writeFile(models / "kokoro" / name, "{}");
        }
        // Three entries stand under "lower" and one under "caseSensitive"; the ready line reports
        // 3. The "8" in "spam" is deliberately a token outside the symbol table.
        testsupport::writeFile(temp.path() / ".cache" / "coravox" / "Models" / "kokoro" / "us_lexicon_cache.json",
                               R"({"lower": {"hello": ["h", "ɛ", "l", "o"], "world": ["w", "ɜ", "l", "d"],
                                             "spam": ["s", "p", "8"]},
                                   "caseSensitive": {"U": ["j", "u"]}})");
    }

    std::unique_ptr<VozudodManager> manager(float speed = 1.0f, std::shared_ptr<G2PModel> g2p = nullptr,
                                            ComputeUnits units = ComputeUnits::all, float noiseScale = 0.667f) {
        // A manager with no G2P would use the shared one, so the rig fills in a fake; callers pass
        // their own when they need to inspect or control it.
        if (!g2p) g2p = std::make_shared<styletts2test::StyleTTS2FakeG2P>();
        return std::make_unique<VozudodManager>(VozudodVariant::micro, models, units, noiseScale, speed,
                                                VozudodManagerOptions{.context = {}, .g2p = std::move(g2p)});
    }
};

// Builds the expected output independently of the manager: first chunk, the given number of zero
// samples, second chunk.
std::vector<float> vozudodJoined(const std::vector<float>& first, std::size_t zeros, const std::vector<float>& second) {
    std::vector<float> joined = first;
    joined.insert(joined.end(), zeros, 0.0f);
    joined.insert(joined.end(), second.begin(), second.end());
    return joined;
}

// A G2P whose vocabulary load holds until released, to stop an initialisation inside its
// front end; it answers no word.
class VozudodGatedG2P : public G2PModel {
public:
    void loadVocabulary() override {
        // A promise can be set once, so a second vocabulary load on the same instance would throw
        // std::future_error. Each test therefore makes its own gate and runs one initialization
        // through it.
        entered_.set_value();
        release_.get_future().wait();
    }
    // No answer for any word, so text succeeds in these tests only when the lexicon covers it.
    std::optional<std::vector<std::string>> phonemize(const std::string&) override { return std::nullopt; }

    std::future<void> entered() { return entered_.get_future(); }
    // May come before or after the load starts waiting; the shared state remembers the value.
    void release() { release_.set_value(); }

private:
    std::promise<void> entered_;
    std::promise<void> release_;
};

TEST(VozudodSymbols, TableHolds178ScalarsAndTheLaterApostropheWins) {
    const std::vector<char32_t>& table = vozudodSymbolTable();
    ASSERT_EQ(table.size(), 178u);
    // Spot checks at the seams of the table: the blank at 0, the space closing the punctuation at
    // 16, and the first apostrophe two places before the one that wins.
    EXPECT_EQ(table[0], U'_');
    EXPECT_EQ(table[16], U' ');
    EXPECT_EQ(table[174], U'\'');
    EXPECT_EQ(table[175], U'\u0329');
    EXPECT_EQ(table[177], U'\u1D7B');
    EXPECT_EQ(vozudodSymbolIds().at(U'\''), 176);
    // 177 distinct scalars: the apostrophe is listed twice.
    EXPECT_EQ(vozudodSymbolIds().size(), 177u);
    EXPECT_EQ(vozudodAllowedTokens().size(), 177u);
    // Mapping a symbol to its id and back gives the same symbol, even for the apostrophe at 174:
    // its id is 176, and that slot holds an apostrophe too.
    for (char32_t symbol : table) {
        EXPECT_EQ(table[static_cast<std::size_t>(vozudodSymbolIds().at(symbol))], symbol);
    }
    EXPECT_TRUE(vozudodAllowedTokens().count("\u0259"));
    EXPECT_FALSE(vozudodAllowedTokens().count("8"));
}

TEST(VozudodSymbols, IdsAreTokenizedAndInterleavedWithBlanks) {
    struct Case {
        const char* phonemes;
        std::vector<std::int32_t> ids;
    };
    const std::vector<Case> cases = {
        {"a b", {0, 43, 0, 16, 0, 44, 0}},
        {"", {0}},
        {"123", {0}},  // digits are not symbols
        {"a1'", {0, 43, 0, 176, 0}},
        {"_;\u1D7B", {0, 0, 0, 1, 0, 177, 0}},
        {"\u0251\u2198", {0, 69, 0, 173, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VozudodManager::interleaveBlanks(VozudodManager::tokenize(c.phonemes)), c.ids) << c.phonemes;
    }
}

TEST(VozudodSymbols, PauseFollowsTheLastCharacterOfThePreviousChunk) {
    struct Case {
        const char* chunk;
        std::int64_t samples;
    };
    // Besides the table's own entries, "a? " shows the trimming and "?a" that only the last
    // character counts. The ellipsis and the dash can end a chunk but have no pause of their own,
    // so they get 1920.
    const std::vector<Case> cases = {
        {"a?", 6720}, {"a!", 5760}, {"a.", 5280}, {"a;", 3840}, {"a:", 3120}, {"a,", 2160},
        {"ab", 1920}, {"", 1920},   {"a? ", 6720}, {"a\u2026", 1920}, {"a\u2014", 1920}, {"?a", 1920},
    };
    for (const Case& c : cases) EXPECT_EQ(VozudodManager::pauseSamples(c.chunk), c.samples) << c.chunk;
}

TEST(VozudodSymbols, ComputeUnitsHaveTheirLabels) {
    struct Case {
        ComputeUnits units;
        const char* label;
    };
    // The casts make values outside the named units, on both sides of the range, to reach the
    // fallback label.
    const std::vector<Case> cases = {
        {ComputeUnits::cpuOnly, "cpuOnly"},
        {ComputeUnits::cpuAndGPU, "cpuAndGPU"},
        {ComputeUnits::all, "all"},
        {ComputeUnits::cpuAndNeuralEngine, "cpuAndNeuralEngine"},
        {static_cast<ComputeUnits>(7), "unknown"},
        {static_cast<ComputeUnits>(-1), "unknown"},
    };
    for (const Case& c : cases) EXPECT_EQ(VozudodManager::computeUnitsLabel(c.units), c.label);
}

TEST(VozudodManager, NothingLoadedBeforeInitializeAndAfterCleanup) {
    VozudodManagerRig rig;
    auto manager = rig.manager();
    EXPECT_EQ(manager->sampleRate(), 24000);
    EXPECT_FALSE(manager->isAvailable());
    // Checks both entries, because they test different members: text looks for the phonemizer,
    // phonemes for the synthesizer.
    const auto expectNotInitialized = [&] {
        EXPECT_EQ(thrownBy<VozudodError>([&] { manager->synthesize("hello", 1); }).kind(),
                  VozudodError::Kind::notInitialized);
        EXPECT_EQ(thrownBy<VozudodError>([&] { manager->synthesize(VozudodManager::Ipa{"a b"}, 1); }).kind(),
                  VozudodError::Kind::notInitialized);
    };
    expectNotInitialized();
    // Construction alone has not touched the models.
    EXPECT_EQ(rig.registry.loadCount(rig.encoderBundle), 0u);

    manager->initialize();
    EXPECT_TRUE(manager->isAvailable());
    const std::vector<float> before = manager->synthesize(VozudodManager::Ipa{"a b"}, 5);
    // "a b" is three symbols, which blanks extend to 7 ids; the toy models give each id one frame
    // of 256 samples at speed 1, so 1792 in all.
    EXPECT_EQ(before.size(), 7u * 256u);
    ASSERT_EQ(rig.toys.encoderTokens().size(), 1u);
    const std::vector<std::int32_t> fed = rig.toys.encoderTokens()[0];
    // The eighth value lies past the 7 ids and must be zero, which shows that the encoder input is
    // filled up behind them.
    EXPECT_EQ(std::vector<std::int32_t>(fed.begin(), fed.begin() + 8), (std::vector<std::int32_t>{0, 43, 0, 16, 0, 44, 0, 0}));

    manager->cleanup();
    EXPECT_FALSE(manager->isAvailable());
    expectNotInitialized();

    // A second life loads again and renders the same.
    manager->initialize();
    // One load for each life of the manager: cleanup() really dropped the first set, and the
    // second initialize() did not reuse it.
    EXPECT_EQ(rig.registry.loadCount(rig.encoderBundle), 2u);
    EXPECT_EQ(manager->synthesize(VozudodManager::Ipa{"a b"}, 5), before);
}

TEST(VozudodManager, InitializeTwiceLoadsOnceAndLogsTheReadyLine) {
    struct Case {
        ComputeUnits units;
        const char* line;
    };
    const std::vector<Case> cases = {
        {ComputeUnits::all, "Vozudod micro ready \u2014 lexicon 3 entries, compute all"},
        {ComputeUnits::cpuOnly, "Vozudod micro ready \u2014 lexicon 3 entries, compute cpuOnly"},
        {static_cast<ComputeUnits>(9), "Vozudod micro ready \u2014 lexicon 3 entries, compute unknown"},
    };
    for (const Case& c : cases) {
        VozudodManagerRig rig;
        auto g2p = std::make_shared<styletts2test::StyleTTS2FakeG2P>();
        auto manager = rig.manager(1.0f, g2p, c.units);
        // The tap has to exist before initialize(), since the ready line is logged during that
        // call.
        ScopedAppLogTap tap("VozudodManager");
        manager->initialize();
        manager->initialize();
        EXPECT_EQ(rig.registry.loadCount(rig.encoderBundle), 1u);
        // The second call finds the synthesizer and the phonemizer in place and returns before the
        // front end is touched again.
        EXPECT_EQ(g2p->vocabularyLoads(), 1);
        EXPECT_EQ(tap.messages(AppLogger::Level::info), std::vector<std::string>{c.line});
        EXPECT_TRUE(tap.messages(AppLogger::Level::warning).empty());
    }
}

TEST(VozudodManager, DownloadAndCreateReturnsAReadyManager) {
    VozudodManagerRig rig;
    auto manager = VozudodManager::downloadAndCreate(
        VozudodVariant::micro, rig.models, ComputeUnits::cpuOnly,
        VozudodManagerOptions{.context = {}, .g2p = std::make_shared<styletts2test::StyleTTS2FakeG2P>()});
    EXPECT_TRUE(manager->isAvailable());
    // The compute units given to the factory reach the model's own load configuration, not just
    // the log line.
    EXPECT_EQ(rig.registry.lastConfiguration(rig.encoderBundle)->computeUnits, ComputeUnits::cpuOnly);
    // Default noise scale and speed: the same samples as a manager made with 0.667 and 1.
    auto explicitManager = rig.manager(1.0f, nullptr, ComputeUnits::cpuOnly, 0.667f);
    explicitManager->initialize();
    EXPECT_EQ(manager->synthesize(VozudodManager::Ipa{"a b"}, 3),
              explicitManager->synthesize(VozudodManager::Ipa{"a b"}, 3));
}

TEST(VozudodManager, TextGoesThroughTheLexiconAndTheG2PToTheSamePhonemes) {
    VozudodManagerRig rig;
    // "Zork" is the one word of the sentence that the lexicon lacks, so its phonemes have to come
    // from this answer.
    auto g2p = std::make_shared<styletts2test::StyleTTS2FakeG2P>(
        styletts2test::StyleTTS2FakeG2P::Answers{{"Zork", {"z", "\u0254", "k"}}});
    auto manager = rig.manager(1.0f, g2p);
    manager->initialize();
    // "spam" keeps only the allowed tokens of its entry ("8" is not a symbol); "Zork" is the
    // G2P's.
    EXPECT_EQ(manager->synthesize("Hello world, spam Zork.", 11),
              manager->synthesize(VozudodManager::Ipa{"h\u025Blo w\u025Cld , sp z\u0254k ."}, 11));
    // Lexicon hits do not go to the G2P. "Hello" is not asked for either, although the entry is
    // stored in lower case.
    EXPECT_EQ(g2p->askedWords(), std::vector<std::string>{"Zork"});
}

TEST(VozudodManager, AFrontEndFailureLeavesPhonemeInputWorking) {
    // The G2P cannot load (no vocabulary in its cache); with "CI" set it then answers nothing,
    // without it every word fails. Either way text has no words and phonemes still render.
    for (const bool ci : {true, false}) {
        VozudodManagerRig rig;
        std::map<std::string, std::string, std::less<>> variables;
        if (ci) variables.emplace("CI", "true");
        const std::filesystem::path emptyCache = rig.temp.path() / "empty-cache";
        // A real G2PModel, not the fake, pointed at a folder that holds no vocabulary, so that
        // loadVocabulary() fails with its true message.
        auto g2p = std::make_shared<G2PModel>(G2PModel::Options{
            .cacheDirectory = [emptyCache] { return emptyCache; }, .environment = fixedEnvironment(variables)});
        auto manager = rig.manager(1.0f, g2p);
        ScopedAppLogTap tap("VozudodManager");
        manager->initialize();
        EXPECT_TRUE(manager->isAvailable());
        // The ready line is logged after loadFrontEnd() returns, so a failed front end leaves no
        // info message at all.
        EXPECT_TRUE(tap.messages(AppLogger::Level::info).empty());
        const std::vector<std::string> warnings = tap.messages(AppLogger::Level::warning);
        ASSERT_EQ(warnings.size(), 1u);
        const std::string detail = "Failed to load G2P g2p_vocab.json: g2p_vocab.json not found at " +
                                   (emptyCache / "Models" / "kokoro" / "g2p_vocab.json").string();
        // The same detail appears twice in the warning, once in parentheses and once at the end.
        EXPECT_EQ(warnings[0], "English frontend load failed (" + detail +
                                   "); text synthesis unavailable, use synthesize(ipa:). Detail: " + detail);

        EXPECT_EQ(manager->synthesize(VozudodManager::Ipa{"a b"}, 2).size(), 7u * 256u) << ci;
        const VozudodError error = thrownBy<VozudodError>([&] { manager->synthesize("hello", 2); });
        // The kind is phonemizationFailed and not notInitialized, because the fallback phonemizer
        // with empty lexicons is installed and fails on the word itself.
        EXPECT_EQ(error.kind(), VozudodError::Kind::phonemizationFailed) << ci;
        EXPECT_NE(error.message().find("input='hello'"), std::string::npos) << error.message();
    }
}

TEST(VozudodManager, ChunksAreJoinedByThePauseOfThePreviousChunk) {
    VozudodManagerRig rig;
    auto manager = rig.manager();
    manager->initialize();
    // 238 letters plus one closing character make 239; the space brings the text to 240 and "ab"
    // carries it over the limit, which forces a second chunk.
    const std::string first(238, 'a');
    struct Case {
        std::string end;        // closes the first chunk
        std::size_t pause;
    };
    const std::vector<Case> cases = {
        {"?", 6720}, {"!", 5760}, {".", 5280}, {";", 3840}, {":", 3120}, {",", 2160}, {"b", 1920},
        {"\u2026", 1920}, {"\u2014", 1920},
    };
    for (const Case& c : cases) {
        // 239 characters, then one past the limit: the cut falls after the break character or,
        // for a letter, at the space.
        const std::string chunk = first + c.end;
        const std::string text = chunk + " ab";
        const std::vector<float> whole = manager->synthesize(VozudodManager::Ipa{text}, 40);
        // Chunk i renders with seed 40 + i.
        const std::vector<float> expected =
            vozudodJoined(manager->synthesize(VozudodManager::Ipa{chunk}, 40), c.pause,
                          manager->synthesize(VozudodManager::Ipa{"ab"}, 41));
        EXPECT_EQ(whole, expected) << c.end;
    }
}

TEST(VozudodManager, ChunkingCutsAtTheLastBreakWithin240Characters) {
    VozudodManagerRig rig;
    auto manager = rig.manager();
    manager->initialize();
    struct Case {
        std::string text;
        std::vector<std::string> chunks;
    };
    const std::string a100(100, 'a');
    const std::string b200(200, 'b');
    // The first two texts have 301 characters and split after their break character at 101. The
    // 300 letters offer no break, so they are cut hard at 240, leaving 60. White space around a
    // text does not make a chunk.
    const std::vector<Case> cases = {
        {a100 + "\u2026" + b200, {a100 + "\u2026", b200}},
        {a100 + "," + b200, {a100 + ",", b200}},
        {std::string(300, 'a'), {std::string(240, 'a'), std::string(60, 'a')}},
        {"  " + a100 + "  ", {a100}},
    };
    for (const Case& c : cases) {
        const std::vector<float> whole = manager->synthesize(VozudodManager::Ipa{c.text}, 7);
        std::vector<float> expected = manager->synthesize(VozudodManager::Ipa{c.chunks[0]}, 7);
        // Adds the chunks one by one, each after the pause of the one before it and with seed 7 +
        // i.
        for (std::size_t i = 1; i < c.chunks.size(); ++i) {
            expected = vozudodJoined(expected, static_cast<std::size_t>(VozudodManager::pauseSamples(c.chunks[i - 1])),
                                     manager->synthesize(VozudodManager::Ipa{c.chunks[i]}, 7 + i));
        }
        EXPECT_EQ(whole, expected) << c.text.size();
    }
}

TEST(VozudodManager, ASilentChunkStillLeavesItsPause) {
    VozudodManagerRig rig;
    auto manager = rig.manager();
    manager->initialize();
    // The middle chunk holds only digits: no audio, but its pause (after a letter) stays, and
    // the pause before it goes too.
    const std::string first = std::string(239, 'a') + "?";
    // Exactly 240 digits, so they fill a chunk of their own between the two spoken ones.
    const std::string digits = std::string(239, '1') + "2";
    const std::vector<float> whole = manager->synthesize(VozudodManager::Ipa{first + " " + digits + " ab"}, 0);
    // "ab" is the third chunk and renders with seed 2: the silent one still used up index 1. The
    // silence is 1920 for the digits' ending, and the 6720 that "?" would have given is absent.
    const std::vector<float> expected =
        vozudodJoined(manager->synthesize(VozudodManager::Ipa{first}, 0), 1920,
                      manager->synthesize(VozudodManager::Ipa{"ab"}, 2));
    EXPECT_EQ(whole, expected);
}

TEST(VozudodManager, InputWithoutSpeechOrWithABadSpeedFails) {
    VozudodManagerRig rig;
    struct Case {
        float speed;
        const char* phonemes;
        const char* message;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The first two inputs yield no chunk and fail before rendering. "123456" does yield one, but
    // none of its characters is a symbol, so the failure comes from the empty output at the end.
    const std::vector<Case> cases = {
        {1.0f, "", "no speakable phonemes in input"},
        {1.0f, " \t\n ", "no speakable phonemes in input"},
        {1.0f, "123456", "synthesis produced no audio"},
        {0.0f, "a b", "speed must be finite and positive (got 0)"},
        {-1.0f, "a b", "speed must be finite and positive (got -1)"},
        {nan, "a b", "speed must be finite and positive (got nan)"},
        {inf, "a b", "speed must be finite and positive (got inf)"},
    };
    for (const Case& c : cases) {
        auto manager = rig.manager(c.speed);
        // Initialization succeeds with a bad speed too; the value is checked when synthesize() is
        // called.
        manager->initialize();
        // Encoder runs add up over the rig's managers, so the count is compared with its value
        // just before the call.
        const std::size_t runsBefore = rig.toys.encoderTokens().size();
        const VozudodError error =
            thrownBy<VozudodError>([&] { manager->synthesize(VozudodManager::Ipa{c.phonemes}, 1); });
        EXPECT_EQ(error.kind(), VozudodError::Kind::inputProcessingFailed) << c.phonemes;
        EXPECT_EQ(error.message(), c.message);
        EXPECT_EQ(rig.toys.encoderTokens().size(), runsBefore) << "no chunk reached the encoder";
    }
}

TEST(VozudodManager, SpeedDividesTheDurations) {
    VozudodManagerRig rig;
    struct Case {
        float speed;
        std::size_t samples;  // 7 tokens of one frame each at speed 1
    };
    // Powers of two divide exactly: one frame per token becomes 2 at speed 0.5 and 4 at 0.25, so 7
    // tokens give 14 and 28 frames of 256 samples.
    const std::vector<Case> cases = {{1.0f, 7 * 256}, {0.5f, 14 * 256}, {0.25f, 28 * 256}};
    for (const Case& c : cases) {
        auto manager = rig.manager(c.speed);
        manager->initialize();
        EXPECT_EQ(manager->synthesize(VozudodManager::Ipa{"a b"}, 1).size(), c.samples) << c.speed;
    }
}

TEST(VozudodManager, AnInitializeArrivingDuringAnotherWaitsForItsFrontEnd) {
    VozudodManagerRig rig;
    auto g2p = std::make_shared<VozudodGatedG2P>();
    auto manager = rig.manager(1.0f, g2p);
    std::future<void> entered = g2p->entered();
    std::thread first([&] { manager->initialize(); });
    // Returns once the run is inside loadVocabulary(), which comes after the synthesizer is
    // published and before the phonemizer is.
    entered.wait();
    // The models are in: phonemes already render while the front end loads.
    EXPECT_TRUE(manager->isAvailable());
    EXPECT_EQ(manager->synthesize(VozudodManager::Ipa{"a b"}, 1).size(), 7u * 256u);

    // Stays empty if the second thread's text call succeeds, so the outcome can be checked on the
    // main thread after the join.
    std::optional<VozudodError::Kind> secondTextError;
    std::atomic<bool> secondDone{false};
    std::thread second([&] {
        manager->initialize();
        try {
            manager->synthesize("Hello", 1);
        } catch (const VozudodError& error) {
            secondTextError = error.kind();
        }
        secondDone = true;
    });
    // Either it waits for the first run, or (wrongly) it has already returned.
    while (manager->waitingInitializations() == 0 && !secondDone) std::this_thread::yield();
    // Released only when the second caller is known to be waiting; releasing earlier could let the
    // first run finish before the second call arrives, and the wait would go untested.
    g2p->release();
    first.join();
    second.join();
    // "Hello" is in the lexicon, so it renders without the gated G2P's help. An error here would
    // mean that initialize() returned before the front end was in.
    EXPECT_EQ(secondTextError, std::nullopt);
    // Both callers shared one run.
    EXPECT_EQ(rig.registry.loadCount(rig.encoderBundle), 1u);
}

TEST(VozudodManager, ACleanupDuringInitializeWins) {
    VozudodManagerRig rig;
    auto g2p = std::make_shared<VozudodGatedG2P>();
    auto manager = rig.manager(1.0f, g2p);
    std::future<void> entered = g2p->entered();
    std::thread first([&] { manager->initialize(); });
    entered.wait();
    // Lands between the two publications: the models are in and the front end is held at the gate.
    // cleanup() clears store_, so the resumed run no longer finds its own store there and drops
    // its phonemizer.
    manager->cleanup();
    g2p->release();
    first.join();
    EXPECT_FALSE(manager->isAvailable());
    // Text must fail as well, which shows that the late front end was not installed into the
    // emptied manager.
    EXPECT_EQ(thrownBy<VozudodError>([&] { manager->synthesize("Hello", 1); }).kind(),
              VozudodError::Kind::notInitialized);
    EXPECT_EQ(thrownBy<VozudodError>([&] { manager->synthesize(VozudodManager::Ipa{"a b"}, 1); }).kind(),
              VozudodError::Kind::notInitialized);
}

// The lexicon arrives one byte at a time, so the stop lands while it downloads: the call fails
// with the cancellation, logs no front-end failure, and leaves nothing loaded.
TEST(VozudodManager, AStopDuringTheLexiconDownloadFailsTheInitialization) {
    VozudodManagerRig rig;
    hubtest::LoopbackHubSession session;
    const std::filesystem::path lexicon =
        rig.temp.path() / ".cache" / "coravox" / "Models" / "kokoro" / std::string(styletts2test::kLexiconFile);
    // The rig put a lexicon in place; without it the front end has to download one.
    std::filesystem::remove(lexicon);
    // JSON allows trailing white space, so the 200 spaces only lengthen the transfer: at one byte
    // every 30 ms they alone take about 6 seconds, ample time for the stop to arrive.
    testsupport::HubFile file = testsupport::HubFile::of(std::string(styletts2test::kLexiconFile),
                                                         styletts2test::styleTts2ToyLexicon() + std::string(200, ' '));
    file.trickleChunk = 1;
    file.trickleDelay = std::chrono::milliseconds(30);
    session.hub.addFile(styletts2test::kKokoroRepository, "main", file);

    std::stop_source stop;
    ModelHub::TransferContext context = session.context;
    context.stop = stop.get_token();
    // Built directly because the rig's helper uses an empty transfer context, while this test
    // needs the loopback session and the stop token.
    VozudodManager manager(VozudodVariant::micro, rig.models, ComputeUnits::all, 0.667f, 1.0f,
                           VozudodManagerOptions{.context = context,
                                                 .g2p = std::make_shared<styletts2test::StyleTTS2FakeG2P>()});
    ScopedAppLogTap tap("VozudodManager");
    // Runs on another thread so that the main one can request the stop; the future carries the
    // exception over to get().
    std::future<void> run = std::async(std::launch::async, [&] { manager.initialize(); });
    while (session.fetchedPaths().empty()) std::this_thread::yield();
    stop.request_stop();
    EXPECT_THROW(run.get(), platform::CancellationError);
    // The models and the G2P files are already on disk, so the lexicon is the one path requested.
    EXPECT_EQ(session.fetchedPaths(), std::vector<std::string>{std::string(styletts2test::kLexiconFile)});
    EXPECT_TRUE(tap.messages(AppLogger::Level::warning).empty());
    // The models had been loaded and published before the lexicon download began, so this shows
    // that the cancellation path took them out again.
    EXPECT_FALSE(manager.isAvailable());
    // The interrupted transfer must not leave a partial file under the final name, where a later
    // run would take it for the lexicon.
    EXPECT_FALSE(std::filesystem::exists(lexicon));
    EXPECT_EQ(thrownBy<VozudodError>([&] { manager.synthesize(VozudodManager::Ipa{"a b"}, 1); }).kind(),
              VozudodError::Kind::notInitialized);
}

}  // namespace
}  // namespace coravox
