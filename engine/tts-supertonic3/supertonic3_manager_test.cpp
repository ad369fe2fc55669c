/*
 * Exercises the manager end to end on toy models: its life cycle, the joining of chunks, the
 * cutting of text to the encoder width, refused input, indexer failures and overlapping
 * initialisations. The fixture writes a models folder, registers toy models at its bundles and
 * hands each manager a loopback hub context and a repeatable noise source. Tests then judge the
 * manager by the samples it returns, by the inputs the toy models recorded and by how often the
 * registry loaded a bundle. Those records build up within a test, so tests that loop over cases
 * clear them or compare with an earlier count.
 */
#include "engine/tts-supertonic3/supertonic3_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <latch>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/foundation/system/app_logger.h"
#include "engine/hub/testing/loopback_hub_session.h"
#include "engine/tts-supertonic3/supertonic3_constants.h"
#include "engine/tts-supertonic3/testing/supertonic3_toy_models.h"
#include "engine/tts-supertonic3/testing/supertonic3_toy_repo.h"
#include "engine/tts-supertonic3/supertonic3_text_processor.h"
#include "platform/ml/model_loader.h"
#include "platform/text/text.h"
#include "tests/support/overlapping_calls.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
using platform::ml::ComputeUnits;
using Level = AppLogger::Level;
using supertonic3test::Supertonic3ToyModels;
using testsupport::thrownBy;

// Three sentences of 40, 41 and 48 characters: the chunker at 70 gives one chunk each.
constexpr std::string_view kSupertonic3ThreeSentences =
    "The morning train left the station late. Nobody on the platform seemed to mind it. "
    "The conductor waved and the doors closed slowly.";

// Every synthesis in these tests uses this one voice, so the cases differ in text, language or
// silence but not in style.
Supertonic3VoiceStyle supertonic3ManagerStyle() {
    return Supertonic3VoiceStyle{"F1", supertonic3test::supertonic3ToyTtlValues(Supertonic3Voice::f1), {1, 50, 256},
                                 supertonic3test::supertonic3ToyDpValues(Supertonic3Voice::f1), {1, 8, 16}};
}

// A fixed sequence, so the noise and hence the samples repeat from run to run.
Supertonic3RandomBits supertonic3CountingBits() {
    // The state sits behind a shared_ptr so that copies of the callable continue one sequence
    // instead of each restarting it. The unsigned arithmetic wraps modulo 2^64, which is well
    // defined.
    auto state = std::make_shared<std::uint64_t>(0x1234);
    return [state] {
        *state = *state * 6364136223846793005ull + 1442695040888963407ull;
        return *state;
    };
}

// A models root holding the default variant's files, toy models at its bundles and a hub that
// must stay unasked.
class Supertonic3ManagerTest : public ::testing::Test {
protected:
    // folder is initialised from models.path(), so models has to stay declared before it. The
    // minimum log level is shared by the whole process; it is set to info so that the ready line
    // can be observed, and the old level is kept for the destructor.
    Supertonic3ManagerTest()
        : folder(supertonic3test::writeSupertonic3Models(models.path(),
                                                         Supertonic3VectorEstimator::defaultValue().veVariant())) {
        toys.registerAt(registry, folder);
        savedLevel = AppLogger::minimumLevel();
        AppLogger::setMinimumLevel(Level::info);
    }
    ~Supertonic3ManagerTest() override {
        AppLogger::setMinimumLevel(savedLevel);
        // Checked after each test of the fixture: since all files are already in the folder, a
        // request to the hub would mean that the store had taken a present file for missing.
        EXPECT_TRUE(hub.hub.hubRequests().empty());
    }

    // Each call creates a new noise source with the same start value, so two managers made in one
    // test draw the same sequence.
    Supertonic3ManagerOptions options() const {
        Supertonic3ManagerOptions result;
        result.context = hub.context;
        result.randomBits = supertonic3CountingBits();
        return result;
    }
    std::unique_ptr<Supertonic3Manager> makeManager(ComputeUnits units = ComputeUnits::all) const {
        return std::make_unique<Supertonic3Manager>(models.path(), units, Supertonic3VectorEstimator::defaultValue(),
                                                    options());
    }
    std::unique_ptr<Supertonic3Manager> readyManager() const {
        auto manager = makeManager();
        manager->initialize();
        return manager;
    }
    // Counts the loads of one bundle under folder, which shows whether an initialisation really
    // loaded models or returned early.
    std::size_t loads(std::string_view bundle) const { return registry.loadCount(folder / std::string(bundle)); }
    // The vocoder runs once for each rendered chunk, so this number stands for the number of
    // chunks a synthesis was cut into.
    std::size_t vocoderCalls() const { return toys.callsOf("Vocoder.mlmodelc").size(); }

    testsupport::TempDir models;
    fs::path folder;
    testsupport::SyntheticModelRegistry registry;
    Supertonic3ToyModels toys;
    hubtest::LoopbackHubSession hub;
    Level savedLevel = Level::info;
};

std::string supertonic3WhatOf(const std::exception& error) { return error.what(); }

TEST_F(Supertonic3ManagerTest, NothingRunsBeforeInitializeAndAfterCleanup) {
    auto manager = makeManager();
    EXPECT_FALSE(manager->isAvailable());
    // A cleanup on a manager that holds nothing is harmless.
    manager->cleanup();
    const std::string notInitialized = Supertonic3Error::notInitialized().what();
    EXPECT_EQ(notInitialized, "Supertonic3 manager has not been initialized. Call initialize() first.");
    EXPECT_EQ(supertonic3WhatOf(thrownBy<Supertonic3Error>([&] { manager->synthesize("Hello.", "en", supertonic3ManagerStyle()); })),
              notInitialized);
    // Neither the constructor nor the refused synthesis may load a model; loading belongs to
    // initialize() alone.
    EXPECT_EQ(loads("TextEncoder.mlmodelc"), 0u);

    manager->initialize();
    EXPECT_TRUE(manager->isAvailable());
    EXPECT_FALSE(manager->synthesize("Hello.", "en", supertonic3ManagerStyle()).samples.empty());

    manager->cleanup();
    EXPECT_FALSE(manager->isAvailable());
    // The successful synthesis above has already left calls behind, so the refused one is checked
    // by an unchanged count and not by an empty list.
    const std::size_t callsBefore = toys.calls().size();
    EXPECT_EQ(supertonic3WhatOf(thrownBy<Supertonic3Error>([&] { manager->synthesize("Hello.", "en", supertonic3ManagerStyle()); })),
              notInitialized);
    EXPECT_EQ(toys.calls().size(), callsBefore);

    // A new initialisation builds a fresh store from the cached files.
    manager->initialize();
    EXPECT_TRUE(manager->isAvailable());
    // One load for each of the two initialisations, which shows that cleanup() did not leave the
    // old models in use.
    EXPECT_EQ(loads("TextEncoder.mlmodelc"), 2u);
    EXPECT_FALSE(manager->synthesize("Hello.", "en", supertonic3ManagerStyle()).samples.empty());
}

TEST_F(Supertonic3ManagerTest, InitializeTwiceLoadsOnceAndLogsTheReadyLineOnce) {
    const std::vector<std::pair<ComputeUnits, std::string>> cases = {
        {ComputeUnits::cpuOnly, "cpuOnly"},
        {ComputeUnits::cpuAndGPU, "cpuAndGPU"},
        {ComputeUnits::all, "all"},
        {ComputeUnits::cpuAndNeuralEngine, "cpuAndNeuralEngine"},
    };
    for (const auto& [units, name] : cases) {
        SCOPED_TRACE(name);
        // The registry keeps counting across the four cases, so each case compares with the count
        // from just before it.
        const std::size_t before = loads("Vocoder.mlmodelc");
        ScopedAppLogTap tap("Supertonic3Manager");
        auto manager = makeManager(units);
        manager->initialize();
        // The second call finds the synthesizer and returns at the first check, so it adds neither
        // a load nor a second ready line.
        manager->initialize();
        EXPECT_EQ(loads("Vocoder.mlmodelc"), before + 1);
        EXPECT_EQ(tap.messages(Level::info),
                  std::vector<std::string>{"Supertonic-3 ready (compute units: " + name + ")"});
    }
    // 17 matches none of the four values above, so the lookup gives no name and the fallback text
    // is returned.
    EXPECT_EQ(Supertonic3Manager::computeUnitsName(static_cast<ComputeUnits>(17)), "unknown");
}

TEST_F(Supertonic3ManagerTest, DownloadAndCreateReturnsAReadyManager) {
    auto manager = Supertonic3Manager::downloadAndCreate(models.path(), ComputeUnits::cpuOnly,
                                                         Supertonic3VectorEstimator::defaultValue(), options());
    EXPECT_TRUE(manager->isAvailable());
    // The load has already happened when the factory returns; the test never calls initialize()
    // itself.
    EXPECT_EQ(loads("TextEncoder.mlmodelc"), 1u);
}

// The toy duration predictor says 1 s for every chunk, so each chunk yields the same number of
// samples; between chunks stand exactly the silence's zero samples, none before or after.
TEST_F(Supertonic3ManagerTest, ChunksAreJoinedByTheSilence) {
    struct Case {
        float silence;
        std::int64_t gap;
    };
    // The gaps are 44100 times the silence, truncated: 0.05 s gives 2205 and 0.1 s gives 4410. For
    // -0.2 s the product is -8820, which is clamped to 0 samples.
    const std::vector<Case> cases = {{0.05f, 2205}, {0.0f, 0}, {0.1f, 4410}, {-0.2f, 0}};
    auto manager = readyManager();
    // The predicted second is divided by the speed. The lower bound of 0.05 s would only take
    // effect at speeds above 20, because 1 / 20 is 0.05.
    const float chunkDuration = std::max(1.0f / Supertonic3Constants::defaultSpeed, 0.05f);
    const auto chunkSamples = static_cast<std::int64_t>(44100.0f * chunkDuration);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.silence);
        // One manager serves all cases, so without clearing, the second case would count six
        // vocoder calls instead of three.
        toys.clearCalls();
        const Supertonic3Speech speech =
            manager->synthesize(kSupertonic3ThreeSentences, "en", supertonic3ManagerStyle(),
                                Supertonic3Constants::defaultTotalSteps, Supertonic3Constants::defaultSpeed, c.silence);
        // The first two sentences with the space between them make 40 + 1 + 41 = 82 characters,
        // and the last two make 90. Both exceed 70, so no two sentences share a chunk.
        ASSERT_EQ(vocoderCalls(), 3u);
        ASSERT_EQ(static_cast<std::int64_t>(speech.samples.size()), 3 * chunkSamples + 2 * c.gap);
        float expectedDuration = chunkDuration;
        // Repeats the manager's additions in the same order, because the comparison below is
        // exact. The negative silence shortens the duration here although it removes no samples.
        for (int chunk = 1; chunk < 3; ++chunk) expectedDuration = chunkDuration + c.silence + expectedDuration;
        EXPECT_EQ(speech.duration, expectedDuration);
        for (std::int64_t chunk = 0; chunk < 3; ++chunk) {
            // Each chunk starts one chunk length and one gap after the one before it, so with a
            // gap of 2205 the third starts at 2 * (chunkSamples + 2205).
            const std::int64_t start = chunk * (chunkSamples + c.gap);
            // The chunk's own samples come from the noise and are not silent at their ends.
            EXPECT_NE(speech.samples[static_cast<std::size_t>(start)], 0.0f);
            EXPECT_NE(speech.samples[static_cast<std::size_t>(start + chunkSamples - 1)], 0.0f);
            // Nothing follows the last chunk, so there is no gap left to examine.
            if (chunk == 2) break;
            const auto gapBegin = speech.samples.begin() + start + chunkSamples;
            // Every sample of the gap has to be zero. With a gap of 0 the range is empty and the
            // count of 0 matches.
            EXPECT_EQ(std::count(gapBegin, gapBegin + c.gap, 0.0f), c.gap);
        }
    }
}

TEST_F(Supertonic3ManagerTest, OneChunkIsReturnedAsTheSynthesizerGaveIt) {
    auto manager = readyManager();
    const Supertonic3Speech speech = manager->synthesize("Hello there.", "en", supertonic3ManagerStyle());
    ASSERT_EQ(vocoderCalls(), 1u);
    const float chunkDuration = std::max(1.0f / Supertonic3Constants::defaultSpeed, 0.05f);
    // With a single chunk no silence is added to the duration, so it equals the chunk's own value
    // exactly.
    EXPECT_EQ(speech.duration, chunkDuration);
    EXPECT_EQ(static_cast<std::int64_t>(speech.samples.size()), static_cast<std::int64_t>(44100.0f * chunkDuration));
}

// "ko" and "ja" cut at 57 characters, every other code (compared exactly) at 70: a 62-character
// sentence pair is one chunk or two.
TEST_F(Supertonic3ManagerTest, TheLanguageChoosesTheChunkLimit) {
    const std::string text = "Twenty eight characters go. Thirty six more characters follow.";
    // These bounds keep the text between the two limits; outside them both languages would be cut
    // alike and the test would prove nothing. The text is ASCII, so size() counts characters: 27 +
    // 1 + 34 = 62.
    ASSERT_GT(text.size(), 57u);
    ASSERT_LE(text.size(), 70u);
    const std::vector<std::pair<std::string, std::size_t>> cases = {
        {"ja", 2}, {"ko", 2}, {"en", 1}, {"cs", 1}, {"JA", 1}};
    auto manager = readyManager();
    for (const auto& testCase : cases) {
        const std::string& language = testCase.first;
        const std::size_t chunks = testCase.second;
        SCOPED_TRACE(language);
        // The expected number of chunks also tells which limit applies: two chunks mean 57, one
        // means 70. For "JA" the 1 is used only here, since its synthesis is refused.
        EXPECT_EQ(Supertonic3Manager::chunkLimit(language), chunks == 2 ? 57 : 70);
        toys.clearCalls();
        if (language == "JA") {
            // Outside the table: chunked at 70, then refused by the chunk's synthesis.
            EXPECT_EQ(thrownBy<Supertonic3Error>([&] { manager->synthesize(text, language, supertonic3ManagerStyle()); })
                          .kind(),
                      Supertonic3Error::Kind::unsupportedLanguage);
            continue;
        }
        manager->synthesize(text, language, supertonic3ManagerStyle());
        EXPECT_EQ(vocoderCalls(), chunks);
    }
}

// Hangul syllables and voiced kana take two or three scalars each once decomposed, so a chunk
// within 57 characters can exceed the encoder's 128 scalars: it is cut again, and every scalar
// reaches the encoder inside its tags.
TEST_F(Supertonic3ManagerTest, ChunksPastTheEncoderWidthAreCutAgainAndKeepEveryScalar) {
    struct Case {
        std::string language;
        std::string text;
    };
    std::string kana;
    // Sixty kana without a space form one word, so the manager has no word boundary to cut at and
    // must cut between characters. The Korean text has spaces and goes through the word packing.
    for (int i = 0; i < 60; ++i) kana += "\u304C";  // が
    const std::vector<Case> cases = {
        {"ko", "\uAD6D\uB9BD\uC911\uC559\uBC15\uBB3C\uAD00\uC5D0\uC11C \uC5F4\uB9B0 "
               "\uD2B9\uBCC4\uC804\uC2DC\uD68C\uB97C \uAD00\uB78C\uD55C \uB4A4 \uADFC\uCC98 "
               "\uC2DD\uB2F9\uC5D0\uC11C \uC810\uC2EC\uC744 \uBA39\uC5C8\uC2B5\uB2C8\uB2E4 "
               "\uC815\uB9D0 \uC990\uAC70\uC6E0\uC2B5\uB2C8\uB2E4"},
        {"ja", kana},
    };
    auto manager = readyManager();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        toys.clearCalls();
        manager->synthesize(c.text, c.language, supertonic3ManagerStyle());
        const std::u32string open = platform::text::scalars("<" + c.language + ">");
        const std::u32string close = platform::text::scalars("</" + c.language + ">");
        std::u32string spoken;
        const auto encoderCalls = toys.callsOf("TextEncoder.mlmodelc");
        // More encoder calls than the chunker gave chunks proves that fitToEncoder() cut at least
        // one of them again.
        EXPECT_GT(encoderCalls.size(), Supertonic3TextChunker::chunkText(c.text, 57).size());
        for (const supertonic3test::Supertonic3ToyCall& call : encoderCalls) {
            const std::vector<float>& ids = call.input("text_ids").values;
            const std::vector<float>& mask = call.input("text_mask").values;
            // The mask holds 1 for each used position, so its ones give the length of the tagged
            // text within the fixed-width input.
            const auto used = static_cast<std::size_t>(std::count(mask.begin(), mask.end(), 1.0f));
            std::u32string tagged;
            // Ids are read back as the scalars themselves, which relies on a toy indexer that maps
            // the scalars used here to their own numbers.
            for (std::size_t i = 0; i < used; ++i) tagged.push_back(static_cast<char32_t>(ids[i]));
            // The tags take 4 and 5 scalars and the full stop 1, so a piece must have at least 11:
            // one that held only tags and a stop would have nothing to speak.
            ASSERT_TRUE(tagged.starts_with(open) && tagged.ends_with(close) &&
                        tagged.size() > open.size() + close.size() + 1);
            // The full stop the normaliser adds to each piece.
            EXPECT_EQ(tagged[tagged.size() - close.size() - 1], U'.');
            spoken += tagged.substr(open.size(), tagged.size() - open.size() - close.size() - 1);
        }
        std::u32string expected = platform::text::scalars(Supertonic3UnicodeProcessor::preprocessText(c.text));
        // Normalising the whole text adds one full stop at its end. The stops of the pieces were
        // stripped above, so this one has to go as well.
        expected.pop_back();
        // A cut at a word boundary drops the space there, while a cut between characters drops
        // nothing. Removing all spaces from both sides makes the comparison independent of where
        // the cuts fell.
        std::erase(expected, U' ');
        std::erase(spoken, U' ');
        EXPECT_EQ(spoken, expected);
    }
}

TEST_F(Supertonic3ManagerTest, RefusedInputStopsBeforeAnyModelRuns) {
    struct Case {
        std::string text;
        std::string language;
        float silence;
        std::string error;
    };
    // An empty error means that std::invalid_argument is expected, raised by the silence
    // computation. 1e30 s is finite, but at 44100 Hz it gives about 4.4e34 samples, far past the
    // 64-bit range. The what() texts are copied into strings before the temporary errors are
    // destroyed.
    const std::vector<Case> cases = {
        {"Hello.", "xx", 0.05f, Supertonic3Error::unsupportedLanguage("xx").what()},
        {"  \n \n  ", "en", 0.05f, Supertonic3Error::emptyText().what()},
        {"", "en", 0.05f, Supertonic3Error::emptyText().what()},
        {"Hello.", "en", std::numeric_limits<float>::infinity(), ""},
        {"Hello.", "en", std::numeric_limits<float>::quiet_NaN(), ""},
        {"Hello.", "en", 1e30f, ""},
    };
    auto manager = readyManager();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " / " + c.language + " / " + std::to_string(c.silence));
        toys.clearCalls();
        const auto call = [&] {
            manager->synthesize(c.text, c.language, supertonic3ManagerStyle(), Supertonic3Constants::defaultTotalSteps,
                                Supertonic3Constants::defaultSpeed, c.silence);
        };
        if (c.error.empty()) {
            EXPECT_THROW(call(), std::invalid_argument);
        } else {
            EXPECT_EQ(supertonic3WhatOf(thrownBy<Supertonic3Error>(call)), c.error);
        }
        // Holds for each kind of refusal, including the unknown language, which is found only once
        // the chunk's synthesis has begun.
        EXPECT_TRUE(toys.calls().empty());
    }
}

TEST(Supertonic3ManagerSilence, SamplesAreTruncatedAndNeverNegative) {
    // 44100 * 0.00001 is 0.441, which truncates to 0, and a negative second is clamped to 0.
    const std::vector<std::tuple<std::int64_t, float, std::int64_t>> cases = {
        {44100, 0.05f, 2205}, {44100, 0.0f, 0}, {44100, -1.0f, 0}, {24000, 0.5f, 12000}, {44100, 0.00001f, 0}};
    for (const auto& [rate, seconds, samples] : cases) {
        SCOPED_TRACE(std::to_string(rate) + " " + std::to_string(seconds));
        EXPECT_EQ(Supertonic3Manager::silenceSamples(rate, seconds), samples);
    }
    // -1e30 and negative infinity throw although smaller negative values give 0, because the range
    // is checked before the clamp.
    for (float seconds : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN(), 1e30f, -1e30f}) {
        SCOPED_TRACE(seconds);
        EXPECT_THROW(Supertonic3Manager::silenceSamples(44100, seconds), std::invalid_argument);
    }
}

TEST_F(Supertonic3ManagerTest, AnUnreadableIndexerFailsAndLeavesTheManagerAsItWas) {
    // The contents fail at different points of the read: the first does not parse, the second is
    // not an array, and the last two hold an entry that is not a whole number, at positions 2 and
    // 1.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"not json", "{"}, {"an object", "{\"a\": 1}"}, {"a fraction", "[0, 1, 2.5]"}, {"text", "[0, \"1\"]"}};
    for (const auto& [label, content] : cases) {
        SCOPED_TRACE(label);
        testsupport::writeFile(folder / "unicode_indexer.json", content);
        auto manager = makeManager();
        const Supertonic3Error error = thrownBy<Supertonic3Error>([&] { manager->initialize(); });
        EXPECT_EQ(error.kind(), Supertonic3Error::Kind::unicodeIndexerLoadFailed);
        // rfind() with position 0 can only match at the start, so this tests for the prefix; the
        // cause follows it.
        EXPECT_EQ(std::string(error.what()).rfind("Supertonic3 unicode_indexer.json load failed: ", 0), 0u);
        EXPECT_FALSE(error.text().empty());
        // The indexer is read after the store has loaded its models, so this shows that a late
        // failure still publishes nothing.
        EXPECT_FALSE(manager->isAvailable());
    }
    // With valid content in the same folder a manager becomes ready, so the failures above came
    // from the indexer alone.
    testsupport::writeFile(folder / "unicode_indexer.json", supertonic3test::supertonic3ToyIndexerJson());
    auto manager = makeManager();
    manager->initialize();
    EXPECT_TRUE(manager->isAvailable());
}

// The vocoder's load is held open: a second caller arriving meanwhile waits for that run and
// shares its outcome, and a failure is not remembered.
TEST_F(Supertonic3ManagerTest, OverlappingInitializationsShareOneRun) {
    testsupport::TempDir shadow;
    // The toys are registered a second time under another root, so the held loader can fetch a
    // working vocoder from there while its own path stays occupied by the loader itself.
    toys.registerAt(registry, shadow.path());
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "fails" : "completes");
        // loading tells that the first run has reached the vocoder, and release keeps it there
        // until the second caller has arrived.
        std::latch loading(1);
        std::latch release(1);
        const fs::path vocoder = folder / "Vocoder.mlmodelc";
        const fs::path realVocoder = shadow.path() / "Vocoder.mlmodelc";
        // The loader refers to the latches of this pass, so it must not run after the pass ends.
        // It is replaced by the next pass or, when the load fails, by the loader registered
        // further down.
        registry.add(vocoder, [&, realVocoder](const platform::ml::ModelConfiguration& configuration) {
            loading.count_down();
            release.wait();
            if (fails) throw std::runtime_error("toy vocoder held and refused");
            return platform::ml::loadModel(realVocoder, configuration);
        });
        auto manager = makeManager();
        // The waiting count shows when the second caller has joined the run. isAvailable() must
        // answer false while the load is held, which it can do because the manager's lock is not
        // kept across a load.
        const testsupport::OverlappingCalls calls = testsupport::overlapCalls(
            [&] { manager->initialize(); }, [&] { manager->initialize(); }, loading, release,
            [&] { return manager->waitingInitializations(); }, [&] { EXPECT_FALSE(manager->isAvailable()); });
        const std::optional<std::string>& firstError = calls.firstError;
        const std::optional<std::string>& laterError = calls.laterError;
        EXPECT_EQ(calls.waitersSeen, 1u);
        // Two callers but one load: the second took the outcome of the first instead of starting
        // its own run.
        EXPECT_EQ(registry.loadCount(vocoder), 1u);
        // On success both are empty; on failure both carry the same text.
        EXPECT_EQ(laterError, firstError);
        EXPECT_EQ(manager->isAvailable(), !fails);
        if (!fails) {
            // The streamed message is evaluated only when the expectation fails, and then
            // firstError holds a value, so the dereference is valid.
            EXPECT_FALSE(firstError) << *firstError;
            EXPECT_FALSE(manager->synthesize("Hello.", "en", supertonic3ManagerStyle()).samples.empty());
            continue;
        }
        ASSERT_TRUE(firstError);
        // The loader's own message reaches the caller, since errors of the model load are not
        // turned into an indexer error.
        EXPECT_NE(firstError->find("toy vocoder held and refused"), std::string::npos);
        // Nothing was remembered: the next call loads again.
        registry.add(vocoder, [realVocoder](const platform::ml::ModelConfiguration& configuration) {
            return platform::ml::loadModel(realVocoder, configuration);
        });
        manager->initialize();
        EXPECT_TRUE(manager->isAvailable());
        EXPECT_EQ(registry.loadCount(vocoder), 1u);
    }
}

}  // namespace
}  // namespace coravox
