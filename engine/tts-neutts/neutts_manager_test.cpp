/*
 * Runs the manager end to end on toy models and a loopback hub, with a score script that makes a
 * successful synthesis return the same 24 samples. Because the audio is known in advance, the
 * tests can concentrate on the manager's own duties: loading on demand, retrying after a failure,
 * sharing one initialisation between callers and letting syntheses overlap. Hub requests, model
 * load counts and captured log lines serve as evidence of work done or skipped, and latches hold a
 * load or a prefill at a known point where two calls must meet.
 */
#include "engine/tts-neutts/neutts_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <filesystem>
#include <latch>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/foundation/system/app_logger.h"
#include "engine/hub/testing/loopback_hub_session.h"
#include "engine/tts-neutts/neutts_prompt.h"
#include "engine/tts-neutts/testing/neutts_tokenizer_fixture.h"
#include "engine/tts-neutts/testing/neutts_toy_models.h"
#include "engine/tts-neutts/testing/neutts_toy_repo.h"
#include "tests/support/overlapping_calls.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
using Level = AppLogger::Level;

// Small caches; the prompt of a fixture speaker stays well inside the prefill window.
NeuTtsGeometry neuTtsManagerGeometry() {
    // Fields not set here, such as maxCodecCodes, keep their full-size defaults. One layer's cache
    // comes to 1 × 128 × 4 = 512 values.
    NeuTtsGeometry geometry;
    geometry.layerCount = 2;
    geometry.kvHeads = 1;
    geometry.maxContext = 128;
    geometry.headDim = 4;
    geometry.prefillLength = 64;
    geometry.minNewTokens = 2;
    return geometry;
}

// Length of each score vector. The script indexes it without a bounds check, so the speech ids it
// uses and the end id must stay below this.
constexpr std::int64_t kNeuTtsManagerVocab = 420;
// Codes start at 0, so a synthesis writes six of them.
constexpr std::int64_t kNeuTtsManagerLastCode = 5;
// Samples per code in the toy codec: six codes make 24 samples.
constexpr std::int64_t kNeuTtsManagerHop = 4;

// The prompt's scores pick "<|speech_0|>"; each speech token fed to the decode picks the next
// code, and after the last code the end token: every synthesis writes codes 0 … 5.
std::vector<float> neuTtsManagerScores(std::int64_t /*position*/, std::int64_t token) {
    // One entry gets 10 and the rest stay 0, so a synthesis with topK 1 follows the script
    // whatever its seed.
    std::vector<float> scores(kNeuTtsManagerVocab, 0.0f);
    const std::int64_t speech0 = neuttstest::kNeuTtsSpeech0Id;
    // The fallback for a token outside the scripted speech range, which is how the end of the
    // prompt leads to code 0.
    std::int64_t next = speech0;
    // Codes 0 to 4 lead to their successor. Code 5 fails this test and takes the branch below,
    // which ends the synthesis.
    if (token >= speech0 && token < speech0 + kNeuTtsManagerLastCode) {
        next = token + 1;
    } else if (token == speech0 + kNeuTtsManagerLastCode) {
        next = neuttstest::kNeuTtsSpeechGenerationEndId;
    }
    scores[static_cast<std::size_t>(next)] = 10.0f;
    return scores;
}

std::vector<float> neuTtsManagerExpectedSamples() {
    std::vector<float> samples;
    for (std::int64_t code = 0; code <= kNeuTtsManagerLastCode; ++code) {
        // Each code becomes four equal samples of its own value: 0, 0, 0, 0, 1, 1, 1, 1 and so on
        // up to 5.
        samples.insert(samples.end(), kNeuTtsManagerHop, static_cast<float>(code));
    }
    return samples;
}

// Holds the toy models, their registry and a temporary cache for one test. Managers are locals of
// the test bodies, so they are gone before the models they were given.
class NeuTtsManagerTest : public ::testing::Test, protected hubtest::LoopbackHubSession {
protected:
    NeuTtsManagerTest()
        : prefill(neuTtsManagerGeometry(), {.vocabSize = kNeuTtsManagerVocab, .scores = neuTtsManagerScores}),
          decode(neuTtsManagerGeometry(), {.vocabSize = kNeuTtsManagerVocab, .scores = neuTtsManagerScores}),
          codec(neuTtsManagerGeometry(), {.hopLength = kNeuTtsManagerHop}) {}

    // Built from the same root that options() passes as the cache directory, so models registered
    // here sit at the paths the manager loads from.
    fs::path repoDirectory() const { return NeuTtsModels::repoDirectory(temp.path()); }
    fs::path prefillPath() const { return repoDirectory() / "LM-Prefill-T768-M2048-fp16.mlmodelc"; }

    // The toy models, served at the bundles of the repository folder; `beforePrefillLoad` runs
    // inside the load of the prefill model.
    neuttstest::NeuTtsToyFactories factories(std::function<void()> beforePrefillLoad = {}) {
        neuttstest::NeuTtsToyFactories made;
        // The hook is captured by value because the returned factories outlive this call's
        // parameter.
        made.prefill = [this, beforePrefillLoad](const platform::ml::ModelConfiguration&) {
            if (beforePrefillLoad) beforePrefillLoad();
            return std::shared_ptr<platform::ml::Model>(prefill.model());
        };
        made.decode = [this](const platform::ml::ModelConfiguration&) {
            return std::shared_ptr<platform::ml::Model>(decode.model());
        };
        made.codec = [this](const platform::ml::ModelConfiguration&) {
            return std::shared_ptr<platform::ml::Model>(codec.model());
        };
        return made;
    }

    // The repository on the hub only; the cache starts empty.
    void publishRepository(std::function<void()> beforePrefillLoad = {}) {
        // Both halves are needed: the hub supplies the files to download, and the registry
        // supplies the toy models when the downloaded bundles are loaded.
        neuttstest::publishToyRepo(hub);
        neuttstest::registerToyModels(registry, repoDirectory(), factories(std::move(beforePrefillLoad)));
    }

    NeuTtsManager::Options options() const {
        NeuTtsManager::Options made;
        made.cacheDirectory = temp.path();
        made.context = context;
        // Must be the geometry the toy models were built with, since the synthesizer takes its
        // sizes from here.
        made.geometry = neuTtsManagerGeometry();
        return made;
    }

    // Adds both request lists, so zero means that the hub was not contacted for either kind.
    std::size_t hubTraffic() const { return hub.hubRequests().size() + hub.contentRequests().size(); }

    // Declared first and therefore destroyed last, after the registry and the models.
    testsupport::TempDir temp;
    testsupport::SyntheticModelRegistry registry;
    neuttstest::NeuTtsToyPrefill prefill;
    neuttstest::NeuTtsToyDecode decode;
    neuttstest::NeuTtsToyCodec codec;
};

TEST_F(NeuTtsManagerTest, SynthesizeOnANewManagerDownloadsAndLoadsFirst) {
    publishRepository();
    // Opened before the synthesis, so it captures the line logged by the load as well as the
    // timing line.
    ScopedAppLogTap tap("NeuTtsManager");
    NeuTtsManager manager(options());
    EXPECT_FALSE(manager.isReady());
    EXPECT_EQ(hubTraffic(), 0U);  // the constructor touches nothing

    const NeuTtsManager::Audio audio = manager.synthesize("hello world", "paul", "happy", 1.0f, 1, 7);

    EXPECT_TRUE(manager.isReady());
    EXPECT_EQ(audio.sampleRate, 24000);
    EXPECT_EQ(audio.samples, neuTtsManagerExpectedSamples());
    const std::vector<std::string> fetched = fetchedPaths();
    EXPECT_NE(std::find(fetched.begin(), fetched.end(), "tokenizer.json"), fetched.end());
    EXPECT_EQ(registry.loadCount(prefillPath()), 1U);
    const std::vector<std::string> info = tap.messages(Level::info);
    // Exactly two lines, the load's first and the synthesis's second, because the load happens
    // inside the synthesize call.
    ASSERT_EQ(info.size(), 2U);
    EXPECT_EQ(info[0], "NeuTTS-2E models ready");
    // 24 samples / 24000 = 0.001 s, which prints as 0.00. The timings vary from run to run, so
    // only their format is checked.
    EXPECT_TRUE(std::regex_match(
        info[1], std::regex(R"(Synthesized 0\.00s \(6 codes\): prefill \d+ms, decode \d+\.\dms/token, codec \d+ms)")))
        << info[1];
}

TEST_F(NeuTtsManagerTest, InitializeOnAReadyManagerReturnsAtOnceWithoutTheDisk) {
    neuttstest::NeuTtsToyRepo repo(temp.path(), factories());
    NeuTtsManager manager(options());
    // Shared by both handlers below. It must still be 0 at the end, so even the first load, from a
    // complete cache, reports no progress.
    int reports = 0;
    manager.initialize([&](const DownloadProgress&) { ++reports; });
    ASSERT_TRUE(manager.isReady());
    EXPECT_EQ(hubTraffic(), 0U);  // a complete cache
    const std::size_t loads = repo.registry().loadCount(repo.prefillPath());
    EXPECT_EQ(loads, 1U);

    // With the cache gone, anything that looked at the disk would fail or fetch.
    fs::remove_all(repo.repoDirectory());
    // Opened after the first load, so its "models ready" line is not captured and any line seen
    // here would mean a second load.
    ScopedAppLogTap tap("NeuTtsManager");
    manager.initialize([&](const DownloadProgress&) { ++reports; });
    manager.initialize();
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(hubTraffic(), 0U);
    EXPECT_EQ(repo.registry().loadCount(repo.prefillPath()), loads);
    EXPECT_TRUE(tap.messages(Level::info).empty());
    EXPECT_FALSE(fs::exists(repo.repoDirectory()));
}

TEST_F(NeuTtsManagerTest, AFailedInitializeIsNotRememberedByTheNextCall) {
    // Nothing published yet: the listing fails.
    NeuTtsManager manager(options());
    EXPECT_THROW(manager.initialize(), std::exception);
    EXPECT_FALSE(manager.isReady());
    // The implicit initialisation inside synthesize fails in the same way and leaves the manager
    // just as unloaded.
    EXPECT_THROW(manager.synthesize("hello world"), std::exception);
    EXPECT_FALSE(manager.isReady());
    // Taken after both failures, so the growth checked further down belongs to the retry alone.
    const std::size_t failedTraffic = hubTraffic();
    EXPECT_GT(failedTraffic, 0U);

    publishRepository();
    int reports = 0;
    manager.initialize([&](const DownloadProgress&) { ++reports; });
    EXPECT_TRUE(manager.isReady());
    EXPECT_GT(hubTraffic(), failedTraffic);
    EXPECT_GT(reports, 0);
    EXPECT_EQ(registry.loadCount(prefillPath()), 1U);
    // Uses the default arguments, topK 50 and seed 0, unlike the other successful syntheses here,
    // which pass topK 1.
    EXPECT_EQ(manager.synthesize("hello world").samples, neuTtsManagerExpectedSamples());
}

// A later call, an initialisation or a first synthesis, that arrives while an initialisation
// loads waits for it and shares its outcome instead of downloading into the same cache again.
TEST_F(NeuTtsManagerTest, OverlappingInitializationsShareOneDownload) {
    // Published once for all cases. Each case has its own empty cache, so it downloads everything
    // again from the same hub.
    neuttstest::publishToyRepo(hub);
    struct Case {
        const char* name;
        bool laterSynthesizes;
        bool loadFails;
    };
    const std::vector<Case> cases = {{"initialize", false, false},
                                     {"synthesize", true, false},
                                     {"initialize, the load fails", false, true},
                                     {"synthesize, the load fails", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool laterSynthesizes = c.laterSynthesizes;
        testsupport::TempDir cache;
        // The first latch tells that the load has been entered; the second keeps it there until
        // the later caller has had time to arrive.
        std::latch loading(1);
        std::latch release(1);
        std::atomic<int> prefillLoads = 0;
        // Separate from the fixture's registry, because the bundle paths depend on this case's
        // cache directory.
        testsupport::SyntheticModelRegistry models;
        neuttstest::registerToyModels(models, NeuTtsModels::repoDirectory(cache.path()), factories([&] {
                                          // Only the first load counts down: taking a latch below
                                          // zero is undefined, and a repeated load should show up
                                          // in the counter check instead.
                                          if (++prefillLoads == 1) loading.count_down();
                                          release.wait();
                                          // Thrown after the release, so the failure comes while
                                          // the later caller is already waiting for the outcome.
                                          if (c.loadFails) throw std::runtime_error("prefill refused");
                                      }));
        // The hub keeps the requests of earlier cases, so this marks where the present one begins.
        const std::size_t trafficBefore = fetchedPaths().size();
        NeuTtsManager::Options managerOptions = options();
        managerOptions.cacheDirectory = cache.path();
        NeuTtsManager manager(managerOptions);
        std::atomic<int> laterReports = 0;
        std::vector<float> laterSamples;
        // The first call is past its download, inside the load.
        const testsupport::OverlappingCalls calls = testsupport::overlapCalls(
            [&] { manager.initialize(); },
            [&] {
                if (laterSynthesizes) {
                    // The first synthesis on an unloaded manager enters initialize() itself, so it
                    // joins the running load without an explicit call.
                    laterSamples = manager.synthesize("hello world", "emily", "neutral", 1.0f, 1, 0).samples;
                } else {
                    manager.initialize([&](const DownloadProgress&) { ++laterReports; });
                }
            },
            loading, release, [&] { return manager.waitingInitializations(); },
            [&] { EXPECT_FALSE(manager.isReady()); });
        const std::optional<std::string>& firstError = calls.firstError;
        const std::optional<std::string>& laterError = calls.laterError;
        EXPECT_EQ(calls.waitersSeen, 1U);
        // Holds in the failing cases too: the waiting caller takes over the error and does not
        // start a load of its own.
        EXPECT_EQ(prefillLoads, 1);
        EXPECT_EQ(laterReports, 0);
        if (c.loadFails) {
            ASSERT_TRUE(firstError);
            EXPECT_NE(firstError->find("prefill refused"), std::string::npos) << *firstError;
            // Compares the optional texts, so the later caller must have failed, and with the same
            // message.
            EXPECT_EQ(laterError, firstError);
            EXPECT_FALSE(manager.isReady());
        } else {
            EXPECT_FALSE(firstError) << *firstError;
            EXPECT_FALSE(laterError) << *laterError;
            EXPECT_TRUE(manager.isReady());
            if (laterSynthesizes) {
                EXPECT_EQ(laterSamples, neuTtsManagerExpectedSamples());
            }
        }
        // Every file came once.
        std::vector<std::string> fetched = fetchedPaths();
        fetched.erase(fetched.begin(), fetched.begin() + static_cast<std::ptrdiff_t>(trafficBefore));
        // Without this check the search for duplicates would also pass on an empty list.
        EXPECT_FALSE(fetched.empty());
        std::sort(fetched.begin(), fetched.end());
        // Sorting has put equal paths side by side, so finding no adjacent pair means that no path
        // was fetched twice.
        EXPECT_EQ(std::adjacent_find(fetched.begin(), fetched.end()), fetched.end());
    }
}

TEST_F(NeuTtsManagerTest, AnUnknownSpeakerFailsAndTheManagerStaysReady) {
    neuttstest::NeuTtsToyRepo repo(temp.path(), factories());
    NeuTtsManager manager(options());
    manager.initialize();
    // Opened after initialize(), so the load's own line does not disturb the check for an empty
    // log.
    ScopedAppLogTap tap("NeuTtsManager");
    // A name shaped like a relative path is refused as an unknown speaker, and the error carries
    // it unchanged.
    const auto error = testsupport::thrownBy<NeuTtsPrompt::PromptError>(
        [&] { manager.synthesize("hello world", "../emily", "neutral", 1.0f, 1, 0); });
    EXPECT_EQ(error.kind(), NeuTtsPrompt::PromptError::Kind::unknownSpeaker);
    EXPECT_EQ(error.value(), "../emily");
    EXPECT_TRUE(manager.isReady());
    EXPECT_TRUE(tap.messages(Level::info).empty());  // nothing logged for a failed synthesis
    EXPECT_EQ(manager.synthesize("hello world", "emily", "neutral", 1.0f, 1, 0).samples,
              neuTtsManagerExpectedSamples());
    // The failed and the successful synthesis both ran on the models loaded at the start.
    EXPECT_EQ(repo.registry().loadCount(repo.prefillPath()), 1U);
}

// No lock is held across a synthesis: a second one runs to its end while the first is held
// inside its prefill.
TEST_F(NeuTtsManagerTest, SynthesesOverlap) {
    std::latch inFirstPrefill(1);
    std::latch release(1);
    // Atomic because both synthesis threads reach the script through the one shared prefill model.
    std::atomic<int> prefills = 0;
    const neuttstest::NeuTtsScoreScript heldScores = [&](std::int64_t position, std::int64_t token) {
        // Only the first request for scores is held. Later ones, including those of the second
        // synthesis, pass straight through.
        if (++prefills == 1) {
            inFirstPrefill.count_down();
            release.wait();
        }
        return neuTtsManagerScores(position, token);
    };
    neuttstest::NeuTtsToyPrefill heldPrefill(neuTtsManagerGeometry(),
                                             {.vocabSize = kNeuTtsManagerVocab, .scores = heldScores});
    neuttstest::NeuTtsToyFactories made = factories();
    made.prefill = [&](const platform::ml::ModelConfiguration&) {
        return std::shared_ptr<platform::ml::Model>(heldPrefill.model());
    };
    neuttstest::NeuTtsToyRepo repo(temp.path(), made);
    NeuTtsManager manager(options());
    // Loaded up front, so neither thread goes through the single flight and only the syntheses
    // themselves can block each other.
    manager.initialize();

    std::vector<float> firstSamples;
    std::jthread first(
        [&] { firstSamples = manager.synthesize("hello world", "emily", "neutral", 1.0f, 1, 0).samples; });
    // The second synthesis starts only once the first is known to be inside its prefill; otherwise
    // the two might simply run one after the other.
    inFirstPrefill.wait();
    std::atomic<bool> secondDone = false;
    std::vector<float> secondSamples;
    std::jthread second([&] {
        secondSamples = manager.synthesize("hello", "paul", "angry", 1.0f, 1, 9).samples;
        // Set after the samples are stored, so seeing true means the second result is complete.
        secondDone = true;
    });
    // Bounded, so a held lock fails the test instead of hanging it.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!secondDone && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
    // A non-fatal check on purpose: returning from the test here would skip the release below, and
    // the destructor of the first thread would then wait forever.
    EXPECT_TRUE(secondDone);
    EXPECT_TRUE(firstSamples.empty());  // still held
    release.count_down();
    // Both threads must have ended before their sample vectors are compared.
    first.join();
    second.join();
    EXPECT_EQ(firstSamples, neuTtsManagerExpectedSamples());
    EXPECT_EQ(secondSamples, neuTtsManagerExpectedSamples());
}

TEST_F(NeuTtsManagerTest, EveryAudioIsAt24000Hz) {
    neuttstest::NeuTtsToyRepo repo(temp.path(), factories());
    NeuTtsManager manager(options());
    struct Case {
        std::string text;
        std::string speaker;
        std::string emotion;
    };
    // The texts, speakers and emotions all differ, one text being a two-byte UTF-8 character, yet
    // the samples agree because the script looks only at tokens.
    const std::vector<Case> cases = {
        {"hello world", "emily", "neutral"}, {"é", "sophie", "sad"}, {"hello", "steven", "surprised"}};
    for (const Case& c : cases) {
        const NeuTtsManager::Audio audio = manager.synthesize(c.text, c.speaker, c.emotion, 1.0f, 1, 3);
        EXPECT_EQ(audio.sampleRate, 24000) << c.text;
        EXPECT_EQ(audio.samples, neuTtsManagerExpectedSamples()) << c.text;
    }
}

// Needs no fixture: timingLine is static and reads nothing but the output it is given.
TEST(NeuTtsManagerTimingTest, TheLineSplitsOneSynthesis) {
    struct Case {
        std::size_t samples;
        std::int64_t codes;
        double prefill;
        double decode;
        std::int64_t tokens;
        double codec;
        std::string line;
    };
    // First case: 84480 / 24000 = 3.52 s, 85.9 ms is cut to 85, and 3766.4 ms / 176 tokens = 21.4.
    // The second has 25 codes but 50 tokens, so its 500 ms / 50 = 10.0 shows that tokens are the
    // divisor.
    const std::vector<Case> cases = {
        {84480, 176, 0.0859, 3.7664, 176, 0.1409,
         "Synthesized 3.52s (176 codes): prefill 85ms, decode 21.4ms/token, codec 140ms"},
        // Milliseconds are truncated, not rounded.
        {12000, 25, 0.0999, 0.5, 50, 0.0019,
         "Synthesized 0.50s (25 codes): prefill 99ms, decode 10.0ms/token, codec 1ms"},
        // No token generated counts as one.
        {0, 0, 0.0, 0.0125, 0, 0.0, "Synthesized 0.00s (0 codes): prefill 0ms, decode 12.5ms/token, codec 0ms"},
    };
    for (const Case& c : cases) {
        NeuTtsSynthesizer::Output output;
        // Only the number of samples enters the line, so their value is arbitrary.
        output.samples.assign(c.samples, 0.25f);
        output.codeCount = c.codes;
        output.prefillSeconds = c.prefill;
        output.decodeSeconds = c.decode;
        output.generatedTokenCount = c.tokens;
        output.codecSeconds = c.codec;
        EXPECT_EQ(NeuTtsManager::timingLine(output), c.line);
    }
}

}  // namespace
}  // namespace coravox
