/*
 * Drives the manager over toy models and a local hub, checking when it loads, what it logs and how
 * calls on several threads interact. The fixture supplies a temporary cache, options pointing at
 * it and factories for the toy models. Tests either start from a repository already on disk or
 * publish one on the hub and let the manager fetch it. Load counts, request counts and tapped log
 * messages then show which work was done. The last test needs no manager and checks the timing
 * text alone.
 */
#include "engine/tts-chatterbox/chatterbox_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <latch>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/foundation/system/app_logger.h"
#include "engine/hub/models/model_names.h"
#include "engine/hub/testing/loopback_hub_session.h"
#include "engine/tts-chatterbox/testing/chatterbox_stage_models.h"
#include "engine/tts-chatterbox/testing/chatterbox_toy_repo.h"
#include "tests/support/overlapping_calls.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
using Level = AppLogger::Level;

// GoogleTest builds a new fixture for each test, so the cache folder and the hub's request logs
// are not carried from one test to the next.
class ChatterboxManagerTest : public ::testing::Test, protected hubtest::LoopbackHubSession {
protected:
    fs::path repoDirectory() const { return ChatterboxModels::repoDirectory(temp.path()); }
    static fs::path prefillPath(const fs::path& repo) {
        return repo / std::string(ModelNames::Chatterbox::prefillFile);
    }

    // The toy models, the prefill's load running `beforePrefillLoad` first.
    static chatterboxtest::ChatterboxToyFactories factories(std::function<void()> beforePrefillLoad = {}) {
        chatterboxtest::ChatterboxToyFactories made;
        // An empty function tests false, which leaves the default prefill factory in place.
        if (beforePrefillLoad) {
            // The hook runs inside the model load, so a test can block there or throw as though
            // the load itself had failed.
            made.prefill = [beforePrefillLoad, base = chatterboxtest::chatterboxDefaultPrefill()](
                               const platform::ml::ModelConfiguration& configuration) {
                beforePrefillLoad();
                return base(configuration);
            };
        }
        // Samples that follow the drawn noise, so they follow the seed.
        const ChatterboxGeometry geometry = chatterboxtest::chatterboxToyGeometry();
        // The audio length is tied to the mel bucket at 480 samples a frame, so 10 frames would
        // give 4800 samples.
        const chatterboxtest::RecordingVocoderModel vocoder = chatterboxtest::makeRecordingVocoderModel(
            {.melFrames = geometry.melFrameBucket, .audioLength = geometry.melFrameBucket * 480, .echoNoise = true});
        // The vocoder is made once and captured by value; every load returns that same model.
        made.vocoder = [vocoder](const platform::ml::ModelConfiguration&) -> std::shared_ptr<platform::ml::Model> {
            return vocoder.model;
        };
        return made;
    }

    ChatterboxManager::Options options(const fs::path& directory) const {
        ChatterboxManager::Options made;
        made.directory = directory;
        made.context = context;
        made.geometry = chatterboxtest::chatterboxToyGeometry();
        return made;
    }
    ChatterboxManager::Options options() const { return options(temp.path()); }

    // Counts both kinds of request, so zero means the hub was not contacted at all.
    std::size_t hubTraffic() const { return hub.hubRequests().size() + hub.contentRequests().size(); }

    testsupport::TempDir temp;
};

// Starts from a full cache, loads once, then deletes the cache to prove that later calls stop at
// the readiness check.
TEST_F(ChatterboxManagerTest, InitializeOnALoadedManagerReturnsAtOnce) {
    chatterboxtest::ChatterboxToyRepo repo(temp.path(), factories());
    // The tap follows the manager's category only; the cache message from ChatterboxModels goes to
    // another category and does not count below.
    ScopedAppLogTap tap("ChatterboxManager");
    ChatterboxManager manager(options());
    EXPECT_FALSE(manager.isReady());
    // Stays at zero even through the first call, because a complete cache skips the download that
    // would report progress.
    int reports = 0;
    manager.initialize([&](const DownloadProgress&) { ++reports; });
    ASSERT_TRUE(manager.isReady());
    EXPECT_EQ(hubTraffic(), 0U);  // a complete cache
    EXPECT_EQ(repo.registry().loadCount(prefillPath(repo.repoDirectory())), 1U);
    EXPECT_EQ(tap.messages(Level::info), std::vector<std::string>{"Chatterbox Multilingual models ready"});

    // With the cache gone, anything that looked at the disk would fail or fetch.
    fs::remove_all(repo.repoDirectory());
    tap.clear();
    manager.initialize([&](const DownloadProgress&) { ++reports; });
    manager.initialize();
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(hubTraffic(), 0U);
    EXPECT_EQ(repo.registry().loadCount(prefillPath(repo.repoDirectory())), 1U);
    EXPECT_TRUE(tap.messages(Level::info).empty());
    EXPECT_FALSE(fs::exists(repo.repoDirectory()));
}

// Two failing calls come first, one through each entry point, and then the same manager succeeds
// once the hub has something to serve.
TEST_F(ChatterboxManagerTest, AFailedInitializeIsNotRemembered) {
    testsupport::SyntheticModelRegistry registry;
    chatterboxtest::registerChatterboxToyModels(registry, repoDirectory(), factories());
    ScopedAppLogTap tap("ChatterboxManager");
    // Nothing published yet: the listing fails, and so does the first synthesis.
    ChatterboxManager manager(options());
    EXPECT_THROW(manager.initialize(), std::exception);
    EXPECT_FALSE(manager.isReady());
    // The error comes out of the nested initialisation, so the check for unavailable models after
    // it is not reached.
    EXPECT_THROW(manager.synthesize("hello"), std::exception);
    EXPECT_FALSE(manager.isReady());
    EXPECT_TRUE(tap.messages(Level::info).empty());
    // Kept as a baseline: the later rise above it shows that the retry went back to the hub
    // instead of replaying the old error.
    const std::size_t failedTraffic = hubTraffic();
    EXPECT_GT(failedTraffic, 0U);

    chatterboxtest::publishChatterboxToyRepo(hub);
    int reports = 0;
    manager.initialize([&](const DownloadProgress&) { ++reports; });
    EXPECT_TRUE(manager.isReady());
    EXPECT_GT(hubTraffic(), failedTraffic);
    EXPECT_GT(reports, 0);
    // One load over three calls: the failed ones stopped at the download, before any model was
    // opened.
    EXPECT_EQ(registry.loadCount(prefillPath(repoDirectory())), 1U);
    EXPECT_EQ(tap.messages(Level::info), std::vector<std::string>{"Chatterbox Multilingual models ready"});
}

// A later call, an initialisation or a first synthesis, that arrives while an initialisation
// loads waits for it and shares its outcome instead of downloading into the same cache again.
TEST_F(ChatterboxManagerTest, OverlappingInitializationsShareOneLoad) {
    chatterboxtest::publishChatterboxToyRepo(hub);
    struct Case {
        const char* name;
        bool laterSynthesizes;
        bool loadFails;
    };
    // Crosses the kind of later call with the outcome of the load, since a waiter must receive a
    // failure as well as a success.
    const std::vector<Case> cases = {{"initialize", false, false},
                                     {"synthesize", true, false},
                                     {"initialize, the load fails", false, true},
                                     {"synthesize, the load fails", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool laterSynthesizes = c.laterSynthesizes;
        const bool loadFails = c.loadFails;
        // A new cache for each case makes each one download again; with a shared folder the later
        // cases would find the files in place.
        testsupport::TempDir cache;
        std::latch loading(1);
        std::latch release(1);
        // The latches and this counter are declared before the registry and the manager, so they
        // outlive the factories that hold references to them.
        std::atomic<int> prefillLoads = 0;
        testsupport::SyntheticModelRegistry registry;
        chatterboxtest::registerChatterboxToyModels(registry, ChatterboxModels::repoDirectory(cache.path()),
                                                    factories([&] {
                                                        // Only the first load counts down. Taking a latch
                                                        // below zero is undefined, and a second load should
                                                        // show up as a wrong count further down instead.
                                                        if (++prefillLoads == 1) loading.count_down();
                                                        // Holds the load open until the later call has had
                                                        // time to queue behind it; after the release this
                                                        // returns at once.
                                                        release.wait();
                                                        // Thrown only after the release, so the later call
                                                        // is meant to be waiting already when the failure
                                                        // arrives.
                                                        if (loadFails) throw std::runtime_error("prefill refused");
                                                    }));
        // The hub serves all the cases in turn and its record keeps growing, so the length so far
        // marks where this case begins.
        const std::size_t fetchedBefore = fetchedPaths().size();
        ChatterboxManager manager(options(cache.path()));
        std::atomic<int> laterReports = 0;
        std::vector<float> laterSamples;
        // The first call is past its download, inside the load.
        const testsupport::OverlappingCalls calls = testsupport::overlapCalls(
            [&] { manager.initialize(); },
            [&] {
                if (laterSynthesizes) {
                    // Written on the later call's thread and read only after overlapCalls has
                    // returned.
                    laterSamples = manager.synthesize("hello").samples;
                } else {
                    manager.initialize([&](const DownloadProgress&) { ++laterReports; });
                }
            },
            loading, release, [&] { return manager.waitingInitializations(); },
            [&] { EXPECT_FALSE(manager.isReady()); });
        const std::optional<std::string>& firstError = calls.firstError;
        const std::optional<std::string>& laterError = calls.laterError;
        // The call that runs the load is not counted, so one waiter means the later call joined
        // it.
        EXPECT_EQ(calls.waitersSeen, 1U);
        // Holds for the failing cases too: the waiter takes over the error and does not start a
        // load of its own.
        EXPECT_EQ(prefillLoads, 1);
        EXPECT_EQ(laterReports, 0);
        if (loadFails) {
            ASSERT_TRUE(firstError);
            EXPECT_NE(firstError->find("prefill refused"), std::string::npos) << *firstError;
            // Compares the optional messages whole, so a later call that succeeded, or failed for
            // another reason, would not match.
            EXPECT_EQ(laterError, firstError);
            EXPECT_FALSE(manager.isReady());
        } else {
            EXPECT_FALSE(firstError) << *firstError;
            EXPECT_FALSE(laterError) << *laterError;
            EXPECT_TRUE(manager.isReady());
            if (laterSynthesizes) {
                EXPECT_FALSE(laterSamples.empty());
            }
        }
        // Every file came once.
        std::vector<std::string> fetched = fetchedPaths();
        // Drops the earlier cases' entries: with 9 recorded before and 18 now, the last 9 remain.
        fetched.erase(fetched.begin(), fetched.begin() + static_cast<std::ptrdiff_t>(fetchedBefore));
        EXPECT_FALSE(fetched.empty());
        // adjacent_find compares neighbours only, so the paths are sorted first to bring any
        // repeated one together.
        std::sort(fetched.begin(), fetched.end());
        EXPECT_EQ(std::adjacent_find(fetched.begin(), fetched.end()), fetched.end());
    }
}

// Covers the lazy route, where synthesize() has to download and load before it can produce audio.
TEST_F(ChatterboxManagerTest, SynthesizeOnAFreshManagerLoadsFirst) {
    chatterboxtest::publishChatterboxToyRepo(hub);
    testsupport::SyntheticModelRegistry registry;
    chatterboxtest::registerChatterboxToyModels(registry, repoDirectory(), factories());
    ScopedAppLogTap tap("ChatterboxManager");
    ChatterboxManager manager(options());
    EXPECT_EQ(hubTraffic(), 0U);  // the constructor touches nothing

    // The numbers are, in order, the cfg weight, temperature, repetition penalty, min-p, top-p and
    // seed.
    const ChatterboxManager::Audio audio = manager.synthesize("hello", "en", 0.5f, 0.8f, 2.0f, 0.05f, 1.0f, 7);

    EXPECT_TRUE(manager.isReady());
    EXPECT_EQ(audio.sampleRate, 24000);
    ASSERT_FALSE(audio.samples.empty());
    const std::vector<std::string> fetched = fetchedPaths();
    EXPECT_NE(std::find(fetched.begin(), fetched.end(), std::string(ModelNames::Chatterbox::tablesFile)),
              fetched.end());
    EXPECT_EQ(registry.loadCount(prefillPath(repoDirectory())), 1U);
    const std::vector<std::string> info = tap.messages(Level::info);
    // Exactly two messages, in this order: the load finishes before the synthesis starts, and the
    // timing follows the synthesis.
    ASSERT_EQ(info.size(), 2U);
    EXPECT_EQ(info[0], "Chatterbox Multilingual models ready");
    char seconds[32];
    // Rebuilds the duration from the returned samples, so 60000 of them would have to read 2.50.
    std::snprintf(seconds, sizeof seconds, "%.2f", static_cast<double>(audio.samples.size()) / 24000.0);
    const std::string head = "Synthesized " + std::string(seconds) + "s (";
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    ASSERT_EQ(info[1].rfind(head, 0), 0U) << info[1];
    // The timings differ from run to run, so only their form is checked; regex_match must consume
    // the whole remainder, which rules out trailing text.
    const std::regex rest(R"(\d+ tokens\): prefill \d+ms, decode \d+\.\dms/token, flow \d+ms, vocoder \d+ms)");
    EXPECT_TRUE(std::regex_match(info[1].substr(head.size()), rest)) << info[1];
}

// A refused language must cost neither the loaded set nor a reload on the next call.
TEST_F(ChatterboxManagerTest, AFailedSynthesisLeavesTheSetLoaded) {
    chatterboxtest::ChatterboxToyRepo repo(temp.path(), factories());
    ChatterboxManager manager(options());
    manager.initialize();
    // Opened after initialising, so the ready message is not among those counted below.
    ScopedAppLogTap tap("ChatterboxManager");
    // The error's message carries the rejected language code itself.
    const auto error = testsupport::thrownBy<ChatterboxError>([&] { manager.synthesize("hello", "xx"); });
    EXPECT_EQ(error.kind(), ChatterboxError::Kind::unsupportedLanguage);
    EXPECT_EQ(error.message(), "xx");
    EXPECT_TRUE(manager.isReady());
    EXPECT_TRUE(tap.messages(Level::info).empty());  // no timing line for a failed synthesis

    const ChatterboxManager::Audio audio = manager.synthesize("hello", "en");
    EXPECT_EQ(audio.sampleRate, 24000);
    EXPECT_FALSE(audio.samples.empty());
    // Still the one load from initialize(), after a failed and a successful synthesis.
    EXPECT_EQ(repo.registry().loadCount(prefillPath(repo.repoDirectory())), 1U);
    EXPECT_EQ(tap.messages(Level::info).size(), 1U);
}

// No lock is held across a synthesis: a second one runs to its end while the first is held
// inside its prefill.
TEST_F(ChatterboxManagerTest, SynthesesOverlap) {
    // The first latch tells the test that a prefill has begun; the second keeps that prefill from
    // ending.
    std::latch inFirstPrefill(1);
    std::latch release(1);
    std::atomic<int> prefills = 0;
    chatterboxtest::ChatterboxToyFactories made = factories();
    made.prefill = [&, base = chatterboxtest::chatterboxDefaultPrefill()](
                       const platform::ml::ModelConfiguration& configuration) -> std::shared_ptr<platform::ml::Model> {
        std::shared_ptr<platform::ml::Model> inner = base(configuration);
        // Wraps the toy model under its own description, so the set accepts the wrapper as it
        // would the model inside.
        return std::make_shared<testsupport::SyntheticModel>(
            inner->modelDescription(),
            [&, inner](const platform::ml::FeatureProvider& input, platform::ml::ModelState*,
                       platform::ml::PredictionContext& output) {
                // Only the first prediction blocks. Were the second to wait as well, neither
                // synthesis could finish before the release.
                if (++prefills == 1) {
                    inFirstPrefill.count_down();
                    release.wait();
                }
                // The inner model does the real work and its outputs are copied across by name, so
                // the wrapper changes timing but not results.
                const std::shared_ptr<platform::ml::FeatureProvider> result = inner->prediction(input);
                for (const std::string& name : result->featureNames()) {
                    output.setOutput(name, *result->featureValue(name));
                }
            },
            configuration);
    };
    chatterboxtest::ChatterboxToyRepo repo(temp.path(), made);
    ChatterboxManager manager(options());
    // Loaded beforehand, so both threads go straight to synthesis and neither can be waiting on an
    // initialisation.
    manager.initialize();

    std::vector<float> firstSamples;
    const auto run = [&] { return manager.synthesize("hello", "en", 0.5f, 0.8f, 2.0f, 0.05f, 1.0f, 5).samples; };
    std::jthread first([&] { firstSamples = run(); });
    // Without this wait the second thread could reach its prefill first and be the one that
    // blocks.
    inFirstPrefill.wait();
    std::atomic<bool> secondDone = false;
    std::vector<float> secondSamples;
    std::jthread second([&] {
        secondSamples = run();
        // Set after the samples are stored, so a true flag means the result is complete.
        secondDone = true;
    });
    // Bounded, so a held lock fails the test instead of hanging it.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!secondDone && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
    // An expectation and not an assertion: returning here would skip the release, and the jthread
    // destructors would then join a thread that never ends.
    EXPECT_TRUE(secondDone);
    EXPECT_TRUE(firstSamples.empty());  // still held
    release.count_down();
    first.join();
    second.join();
    EXPECT_FALSE(firstSamples.empty());
    // Both runs use seed 5, so equal samples also show that overlapping syntheses do not disturb
    // each other's state.
    EXPECT_EQ(firstSamples, secondSamples);
}

// Varies the seed alone and keeps the text and every sampling setting fixed, so a difference can
// come from nowhere else.
TEST_F(ChatterboxManagerTest, TheSameSeedGivesTheSameSamples) {
    chatterboxtest::ChatterboxToyRepo repo(temp.path(), factories());
    ChatterboxManager manager(options());
    const auto run = [&](std::uint64_t seed) {
        const ChatterboxManager::Audio audio = manager.synthesize("hello", "en", 0.5f, 0.8f, 2.0f, 0.05f, 1.0f, seed);
        EXPECT_EQ(audio.sampleRate, 24000);
        return audio.samples;
    };
    const std::vector<float> first = run(11);
    ASSERT_FALSE(first.empty());
    // The second run uses the same manager, so this also shows that nothing left over from the
    // first one affects it.
    EXPECT_EQ(run(11), first);
    EXPECT_NE(run(12), first);  // the vocoder's noise follows the seed
}

TEST(ChatterboxManagerTimingTest, TheLineSplitsOneSynthesis) {
    struct Case {
        std::size_t samples;
        std::int64_t tokens;
        double prefill;
        // Total seconds over all the steps, which the expected text divides by the step count.
        double decode;
        std::int64_t steps;
        double flow;
        double vocoder;
        std::string line;
    };
    // In the first case 60000 / 24000 gives 2.50 s, 1.2993 s over 61 steps gives 21.3 ms, and
    // 120.5 ms is cut to 120. The second has 7 tokens but 4 steps, and 39.6 ms / 4 = 9.9 ms shows
    // that steps, not tokens, are the divisor.
    const std::vector<Case> cases = {
        {60000, 61, 0.1205, 1.2993, 61, 0.3109, 0.0959,
         "Synthesized 2.50s (61 tokens): prefill 120ms, decode 21.3ms/token, flow 310ms, vocoder 95ms"},
        // Seconds and the per-token time are rounded, whole milliseconds cut.
        {59999, 7, 0.0999, 0.0396, 4, 0.0019, 1.9999,
         "Synthesized 2.50s (7 tokens): prefill 99ms, decode 9.9ms/token, flow 1ms, vocoder 1999ms"},
        // No sampling step counts as one.
        {0, 0, 0.0, 0.0125, 0, 0.0, 0.0,
         "Synthesized 0.00s (0 tokens): prefill 0ms, decode 12.5ms/token, flow 0ms, vocoder 0ms"},
    };
    for (const Case& c : cases) {
        ChatterboxSynthesizer::Result result;
        // Only the number of samples enters the text; their value does not matter.
        result.samples.assign(c.samples, 0.5f);
        result.speechTokenCount = c.tokens;
        result.prefillSeconds = c.prefill;
        result.decodeSeconds = c.decode;
        result.decodeSteps = c.steps;
        result.flowSeconds = c.flow;
        result.vocoderSeconds = c.vocoder;
        EXPECT_EQ(ChatterboxManager::timingLine(result), c.line);
    }
}

}  // namespace
}  // namespace coravox
