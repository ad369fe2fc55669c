/*
 * Runs the manager over small toy models and a loopback hub, covering loading, failure, overlap,
 * repeatability and the log lines. The fixture supplies a temporary cache, the hub session and
 * flow models that record their input; a test either lays down a complete repo in the cache or
 * publishes one on the hub for the manager to fetch. Counts of hub requests, model loads and log
 * messages then show what a call really did. The threaded tests use latches to hold one call at a
 * known point while another runs.
 */
#include "engine/tts-chatterbox/nano/chatterbox_nano_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <latch>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/foundation/core/raw_value_enum.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/hub/models/model_names.h"
#include "engine/hub/testing/loopback_hub_session.h"
#include "engine/tts-chatterbox/chatterbox_constants.h"
#include "engine/tts-chatterbox/nano/chatterbox_nano_constants.h"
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
using Capacity = ChatterboxNanoOutputCapacity;

// The recorder takes its token and frame sizes from the toy geometry of the same capacity, so it
// accepts exactly what a manager with that geometry sends.
chatterboxtest::RecordingFlowModel chatterboxNanoManagerFlow(Capacity capacity) {
    const ChatterboxNanoGeometry geometry = chatterboxtest::chatterboxNanoToyGeometry(capacity);
    return chatterboxtest::makeRecordingFlowModel(
        {.tokenBucket = geometry.flowTokenBucket, .melFrames = geometry.melFrameBucket});
}

// The loopback session provides the hub and the transfer context. Each test gets a fresh fixture,
// so recorded flow calls and hub requests start from nothing in each test but add up across the
// cases looped over inside one.
class ChatterboxNanoManagerTest : public ::testing::Test, protected hubtest::LoopbackHubSession {
protected:
    fs::path repoDirectory() const { return ChatterboxNanoModels::repoDirectory(temp.path()); }
    static fs::path prefillPath(const fs::path& repo) {
        return repo / std::string(ModelNames::ChatterboxNano::prefillFile);
    }

    // The toy models of both capacities; the flows record their input, the vocoders' samples
    // follow the drawn noise (so the seed), and the prefill's load runs `beforePrefillLoad` first.
    chatterboxtest::ChatterboxNanoToyFactories factories(std::function<void()> beforePrefillLoad = {}) {
        chatterboxtest::ChatterboxNanoToyFactories made;
        const chatterboxtest::ChatterboxNanoToyShape shape;
        if (beforePrefillLoad) {
            // The hook runs on the thread that loads the model, before the default factory, so a
            // test can block there to stretch a load or throw there to make it fail.
            made.prefill = [beforePrefillLoad, base = chatterboxtest::chatterboxNanoDefaultPrefill(shape)](
                               const platform::ml::ModelConfiguration& configuration) {
                beforePrefillLoad();
                return base(configuration);
            };
        }
        // Ignores the configuration and returns the same model on each load, which keeps the test
        // and the manager looking at one object.
        const auto serve = [](std::shared_ptr<testsupport::SyntheticModel> model) {
            return [model](const platform::ml::ModelConfiguration&) -> std::shared_ptr<platform::ml::Model> {
                return model;
            };
        };
        const ChatterboxNanoGeometry& standard = shape.geometry(Capacity::standard);
        const ChatterboxNanoGeometry& extended = shape.geometry(Capacity::extended);
        // The flows are fixture members, so a test can read their logs after the synthesis; the
        // vocoders below are made per call and not kept.
        made.flow = serve(standardFlow.model);
        made.flowExtended = serve(extendedFlow.model);
        const auto noiseVocoder = [](const ChatterboxNanoGeometry& geometry) {
            return chatterboxtest::makeRecordingVocoderModel(
                       {.melFrames = geometry.melFrameBucket,
                        .audioLength = geometry.melFrameBucket * 480,
                        .echoNoise = true})
                .model;
        };
        made.vocoder = serve(noiseVocoder(standard));
        made.vocoderExtended = serve(noiseVocoder(extended));
        return made;
    }

    // The capacity must be the one given to the manager, since it picks the toy geometry that both
    // the loaded models and the synthesizer are held to.
    ChatterboxNanoManager::Options options(Capacity capacity, const fs::path& directory) const {
        ChatterboxNanoManager::Options made;
        made.directory = directory;
        made.context = context;
        made.geometry = chatterboxtest::chatterboxNanoToyGeometry(capacity);
        return made;
    }
    ChatterboxNanoManager::Options options(Capacity capacity = Capacity::standard) const {
        return options(capacity, temp.path());
    }

    static ChatterboxNanoManager::Audio synthesize(ChatterboxNanoManager& manager, std::string_view text,
                                                   std::uint64_t seed = 0) {
        return manager.synthesize(text, ChatterboxNanoConstants::temperature, ChatterboxNanoConstants::topK,
                                  ChatterboxNanoConstants::topP, ChatterboxNanoConstants::repetitionPenalty, seed);
    }

    // Adds listing and content requests, so zero means the cache alone served the call.
    std::size_t hubTraffic() const { return hub.hubRequests().size() + hub.contentRequests().size(); }

    testsupport::TempDir temp;
    chatterboxtest::RecordingFlowModel standardFlow = chatterboxNanoManagerFlow(Capacity::standard);
    chatterboxtest::RecordingFlowModel extendedFlow = chatterboxNanoManagerFlow(Capacity::extended);
};

TEST_F(ChatterboxNanoManagerTest, InitializeOnALoadedManagerReturnsAtOnce) {
    chatterboxtest::ChatterboxNanoToyRepo repo(temp.path(), factories());
    ScopedAppLogTap tap("ChatterboxNanoManager");
    ChatterboxNanoManager manager(Capacity::standard, options());
    EXPECT_FALSE(manager.isReady());
    int reports = 0;
    // The handler counts progress reports. The later check for 0 spans this call too, so a load
    // from a complete cache reports no progress either.
    manager.initialize([&](const DownloadProgress&) { ++reports; });
    ASSERT_TRUE(manager.isReady());
    EXPECT_EQ(hubTraffic(), 0U);  // a complete cache
    EXPECT_EQ(repo.registry().loadCount(prefillPath(repo.repoDirectory())), 1U);
    EXPECT_EQ(tap.messages(Level::info).size(), 1U);

    // With the cache gone, anything that looked at the disk would fail or fetch.
    fs::remove_all(repo.repoDirectory());
    // Drops the ready line of the first load, so the check below sees only what the repeated calls
    // log.
    tap.clear();
    manager.initialize([&](const DownloadProgress&) { ++reports; });
    manager.initialize();
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(hubTraffic(), 0U);
    EXPECT_EQ(repo.registry().loadCount(prefillPath(repo.repoDirectory())), 1U);
    EXPECT_TRUE(tap.messages(Level::info).empty());
    // A repeated call must not even recreate the directory.
    EXPECT_FALSE(fs::exists(repo.repoDirectory()));
}

// Goes from failure to success on one manager: two attempts against an empty hub, then a publish
// and a retry that has to start over.
TEST_F(ChatterboxNanoManagerTest, AFailedInitializeIsNotRemembered) {
    testsupport::SyntheticModelRegistry registry;
    chatterboxtest::registerChatterboxNanoToyModels(registry, repoDirectory(), factories());
    ScopedAppLogTap tap("ChatterboxNanoManager");
    // Nothing published yet: the listing fails, and so does the first synthesis.
    ChatterboxNanoManager manager(Capacity::standard, options());
    EXPECT_THROW(manager.initialize(), std::exception);
    EXPECT_FALSE(manager.isReady());
    // A synthesis on an unloaded manager initialises first, so the listing failure comes out of it
    // as well.
    EXPECT_THROW(synthesize(manager, "hello"), std::exception);
    EXPECT_FALSE(manager.isReady());
    EXPECT_TRUE(tap.messages(Level::info).empty());
    // Baseline for the retry: only growth beyond this count proves that the manager asked the hub
    // again instead of repeating a stored failure.
    const std::size_t failedTraffic = hubTraffic();
    EXPECT_GT(failedTraffic, 0U);

    chatterboxtest::publishChatterboxNanoToyRepo(hub);
    int reports = 0;
    manager.initialize([&](const DownloadProgress&) { ++reports; });
    EXPECT_TRUE(manager.isReady());
    EXPECT_GT(hubTraffic(), failedTraffic);
    EXPECT_GT(reports, 0);
    // One load in all, as the failed attempts ended before reaching the models.
    EXPECT_EQ(registry.loadCount(prefillPath(repoDirectory())), 1U);
    EXPECT_EQ(tap.messages(Level::info), std::vector<std::string>{"Chatterbox Nano models ready (standard capacity)"});
}

// A later call that arrives while an initialisation loads waits for it and shares its outcome.
TEST_F(ChatterboxNanoManagerTest, OverlappingInitializationsShareOneLoad) {
    chatterboxtest::publishChatterboxNanoToyRepo(hub);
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
        const bool loadFails = c.loadFails;
        // A new cache for each case makes each one download and load from the start.
        testsupport::TempDir cache;
        // The load opens the first latch once it is inside the prefill hook, then waits on the
        // second. Latches cannot be reset, so each case makes its own pair.
        std::latch loading(1);
        std::latch release(1);
        std::atomic<int> prefillLoads = 0;
        testsupport::SyntheticModelRegistry registry;
        chatterboxtest::registerChatterboxNanoToyModels(registry, ChatterboxNanoModels::repoDirectory(cache.path()),
                                                        factories([&] {
                                                            // Only the first load counts down, because taking a
                                                            // latch below zero is undefined behaviour. A second
                                                            // load would therefore show up as a wrong
                                                            // prefillLoads and not upset the latch.
                                                            if (++prefillLoads == 1) loading.count_down();
                                                            release.wait();
                                                            if (loadFails) {
                                                                throw std::runtime_error("prefill refused");
                                                            }
                                                        }));
        // The hub's record runs on across the cases, so the position is kept to cut off earlier
        // entries below.
        const std::size_t fetchedBefore = fetchedPaths().size();
        ChatterboxNanoManager manager(Capacity::standard, options(Capacity::standard, cache.path()));
        std::atomic<int> laterReports = 0;
        std::vector<float> laterSamples;
        // The first call is past its download, inside the load.
        const testsupport::OverlappingCalls calls = testsupport::overlapCalls(
            [&] { manager.initialize(); },
            [&] {
                if (laterSynthesizes) {
                    laterSamples = synthesize(manager, "hello").samples;
                } else {
                    manager.initialize([&](const DownloadProgress&) { ++laterReports; });
                }
            },
            loading, release, [&] { return manager.waitingInitializations(); },
            [&] { EXPECT_FALSE(manager.isReady()); });
        const std::optional<std::string>& firstError = calls.firstError;
        const std::optional<std::string>& laterError = calls.laterError;
        // The later call was seen queued behind the running load, which rules out a pass where the
        // two merely ran one after the other.
        EXPECT_EQ(calls.waitersSeen, 1U);
        EXPECT_EQ(prefillLoads, 1);
        // The later call joins a run that reports to the first caller's handler, so its own
        // handler is never called.
        EXPECT_EQ(laterReports, 0);
        if (loadFails) {
            ASSERT_TRUE(firstError);
            EXPECT_NE(firstError->find("prefill refused"), std::string::npos) << *firstError;
            // Equal messages, together with the single load, show that the waiter received the
            // first call's failure and did not try for itself.
            EXPECT_EQ(laterError, firstError);
            EXPECT_FALSE(manager.isReady());
        } else {
            // The streamed text is evaluated only if the expectation fails, which is when the
            // optional holds a message, so an empty one is not dereferenced.
            EXPECT_FALSE(firstError) << *firstError;
            EXPECT_FALSE(laterError) << *laterError;
            EXPECT_TRUE(manager.isReady());
            if (laterSynthesizes) {
                EXPECT_FALSE(laterSamples.empty());
            }
        }
        // Every file came once.
        std::vector<std::string> fetched = fetchedPaths();
        // Keeps this case's paths only. Sorting then puts equal paths side by side, so finding no
        // adjacent pair means no file was fetched twice.
        fetched.erase(fetched.begin(), fetched.begin() + static_cast<std::ptrdiff_t>(fetchedBefore));
        EXPECT_FALSE(fetched.empty());
        std::sort(fetched.begin(), fetched.end());
        EXPECT_EQ(std::adjacent_find(fetched.begin(), fetched.end()), fetched.end());
    }
}

// The first synthesis loads the capacity's set and logs the ready line, then the synthesis line,
// whose token count is the speech tokens the flow was handed, the silence tail included.
TEST_F(ChatterboxNanoManagerTest, SynthesizeOnAFreshManagerLoadsTheCapacitysSetFirst) {
    chatterboxtest::publishChatterboxNanoToyRepo(hub);
    struct Case {
        Capacity capacity;
        std::string_view flowFile;
        std::string_view otherFlowFile;
        std::string readyLine;
    };
    // Each row also names the other capacity's flow file, so the test can show that it was left
    // unloaded.
    const std::vector<Case> cases = {
        {Capacity::standard, ModelNames::ChatterboxNano::flowFile, ModelNames::ChatterboxNano::flowFileExtended,
         "Chatterbox Nano models ready (standard capacity)"},
        {Capacity::extended, ModelNames::ChatterboxNano::flowFileExtended, ModelNames::ChatterboxNano::flowFile,
         "Chatterbox Nano models ready (extended capacity)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.capacity)));
        testsupport::TempDir cache;
        const fs::path repo = ChatterboxNanoModels::repoDirectory(cache.path());
        testsupport::SyntheticModelRegistry registry;
        chatterboxtest::registerChatterboxNanoToyModels(registry, repo, factories());
        ScopedAppLogTap tap("ChatterboxNanoManager");
        ChatterboxNanoManager manager(c.capacity, options(c.capacity, cache.path()));
        EXPECT_EQ(manager.outputCapacity(), c.capacity);

        const ChatterboxNanoManager::Audio audio = synthesize(manager, "hello", 3);

        EXPECT_TRUE(manager.isReady());
        EXPECT_EQ(audio.sampleRate, 24000);
        ASSERT_FALSE(audio.samples.empty());
        EXPECT_EQ(registry.loadCount(repo / std::string(c.flowFile)), 1U);
        EXPECT_EQ(registry.loadCount(repo / std::string(c.otherFlowFile)), 0U);
        const chatterboxtest::RecordingFlowModel& flow =
            c.capacity == Capacity::extended ? extendedFlow : standardFlow;
        const std::vector<chatterboxtest::FlowCall> calls = flow.log->calls();
        // Both cases share the fixture's flows, but each uses a different one, so one call per log
        // holds in either case.
        ASSERT_EQ(calls.size(), 1U);
        const chatterboxtest::FlowCall& call = calls[0];
        // tokenLength counts the voice's prompt as well, so that is taken off to get the tokens
        // the log line should report.
        const std::int32_t handed = call.tokenLength - call.promptLength;
        ASSERT_GE(handed, 4);  // at least one speech token and the tail
        // Steps back from the last token in use, at tokenLength - 1, and not from the end of the
        // tokens array.
        for (std::int32_t i = 1; i <= 3; ++i) {
            EXPECT_EQ(call.tokens[static_cast<std::size_t>(call.tokenLength - i)],
                      ChatterboxNanoConstants::silenceToken);
        }
        const std::vector<std::string> info = tap.messages(Level::info);
        // Exactly two lines in this order: the set is ready before the synthesis is timed.
        ASSERT_EQ(info.size(), 2U);
        EXPECT_EQ(info[0], c.readyLine);
        char seconds[32];
        // Seconds are worked out from the returned samples in the format the log uses, so the line
        // must describe this very audio.
        std::snprintf(seconds, sizeof seconds, "%.2f", static_cast<double>(audio.samples.size()) / 24000.0);
        const std::string head = "Synthesized " + std::string(seconds) + "s (" + std::to_string(handed) + " tokens): ";
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        ASSERT_EQ(info[1].rfind(head, 0), 0U) << info[1];
        // Real timings differ from run to run, so only their form is checked: whole milliseconds,
        // and one decimal for the time per token.
        EXPECT_TRUE(std::regex_match(info[1].substr(head.size()),
                                     std::regex(R"(prefill \d+ms, decode \d+\.\dms/token, flow \d+ms, vocoder \d+ms)")))
            << info[1];
    }
}

// A text error belongs to its one call: the set stays loaded and the next synthesis uses it
// without loading again.
TEST_F(ChatterboxNanoManagerTest, AFailedSynthesisLeavesTheSetLoaded) {
    chatterboxtest::ChatterboxNanoToyRepo repo(temp.path(), factories());
    ChatterboxNanoManager manager(Capacity::standard, options());
    manager.initialize();
    // Opened after initialize, so the ready line is not captured and the counts below cover
    // syntheses alone.
    ScopedAppLogTap tap("ChatterboxNanoManager");
    std::string tooLong;
    for (int i = 0; i < 100; ++i) tooLong += "hello ";
    const auto error = testsupport::thrownBy<ChatterboxError>([&] { synthesize(manager, tooLong); });
    EXPECT_EQ(error.kind(), ChatterboxError::Kind::textTooLong);
    // The limit follows the toy geometry's prefill length and not the full 512, which shows that
    // the manager passes its geometry option on to the synthesizer.
    EXPECT_EQ(error.max(), chatterboxtest::chatterboxNanoToyGeometry(Capacity::standard).prefillLength - 1 - 4);
    EXPECT_TRUE(manager.isReady());
    EXPECT_TRUE(tap.messages(Level::info).empty());  // no timing line for a failed synthesis

    EXPECT_FALSE(synthesize(manager, "hello").samples.empty());
    EXPECT_EQ(repo.registry().loadCount(prefillPath(repo.repoDirectory())), 1U);
    // A single line, the timing of the good synthesis; a reload would have added a ready line.
    EXPECT_EQ(tap.messages(Level::info).size(), 1U);
}

// No lock is held across a synthesis: a second one runs to its end while the first is held
// inside its prefill.
TEST_F(ChatterboxNanoManagerTest, SynthesesOverlap) {
    std::latch inFirstPrefill(1);
    std::latch release(1);
    std::atomic<int> prefills = 0;
    chatterboxtest::ChatterboxNanoToyFactories made = factories();
    // Wraps the model itself, so the block falls in a prediction and not in the load as with the
    // beforePrefillLoad hook. The lambdas hold references to the latches and the counter, which
    // are declared before the repo and manager and so outlive them.
    made.prefill = [&, base = chatterboxtest::chatterboxNanoDefaultPrefill()](
                       const platform::ml::ModelConfiguration& configuration) -> std::shared_ptr<platform::ml::Model> {
        std::shared_ptr<platform::ml::Model> inner = base(configuration);
        return std::make_shared<testsupport::SyntheticModel>(
            inner->modelDescription(),
            [&, inner](const platform::ml::FeatureProvider& input, platform::ml::ModelState*,
                       platform::ml::PredictionContext& output) {
                // Only the first prediction stops here. Later ones pass straight through, which
                // lets the second synthesis finish while the first is held.
                if (++prefills == 1) {
                    inFirstPrefill.count_down();
                    release.wait();
                }
                // Hands the input to the default model and copies each output over, so the wrapper
                // changes the timing but not the values.
                const std::shared_ptr<platform::ml::FeatureProvider> result = inner->prediction(input);
                for (const std::string& name : result->featureNames()) {
                    output.setOutput(name, *result->featureValue(name));
                }
            },
            configuration);
    };
    chatterboxtest::ChatterboxNanoToyRepo repo(temp.path(), made);
    ChatterboxNanoManager manager(Capacity::standard, options());
    // Loading up front keeps both threads out of initialize, leaving the syntheses as the only
    // work that can collide.
    manager.initialize();

    std::vector<float> firstSamples;
    std::jthread first([&] { firstSamples = synthesize(manager, "hello", 5).samples; });
    // The second thread starts only once the first is inside the prefill, so the call that gets
    // held is surely the first one.
    inFirstPrefill.wait();
    std::atomic<bool> secondDone = false;
    std::vector<float> secondSamples;
    std::jthread second([&] {
        secondSamples = synthesize(manager, "hello", 5).samples;
        secondDone = true;
    });
    // Bounded, so a held lock fails the test instead of hanging it.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!secondDone && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
    // Has to stay an EXPECT: an early return would leave the release latch closed, and the jthread
    // destructors would then wait for a thread that never ends.
    EXPECT_TRUE(secondDone);
    // The first thread writes this vector only after the release below, so reading it here does
    // not race with the write.
    EXPECT_TRUE(firstSamples.empty());  // still held
    release.count_down();
    // Joining comes before the vectors are read, since it is what makes the threads' writes
    // visible here.
    first.join();
    second.join();
    EXPECT_FALSE(firstSamples.empty());
    // Same text and seed, so overlapping runs must agree sample for sample; any state mixed
    // between them would show as a difference.
    EXPECT_EQ(firstSamples, secondSamples);
}

TEST_F(ChatterboxNanoManagerTest, TheSameSeedGivesTheSameSamples) {
    chatterboxtest::ChatterboxNanoToyRepo repo(temp.path(), factories());
    ChatterboxNanoManager manager(Capacity::standard, options());
    // This first call also loads the set, so the repeat below compares a fresh manager's output
    // with that of a loaded one.
    const std::vector<float> first = synthesize(manager, "hello", 11).samples;
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(synthesize(manager, "hello", 11).samples, first);
    EXPECT_NE(synthesize(manager, "hello", 12).samples, first);  // the vocoder's noise follows the seed
}

// Needs neither fixture nor models, because timingLine is static and works from a filled-in
// result.
TEST(ChatterboxNanoManagerTimingTest, TheLineSplitsOneSynthesis) {
    struct Case {
        std::size_t samples;
        std::int64_t tokens;
        double prefill;
        double decode;
        std::int64_t steps;
        double flow;
        double vocoder;
        std::string line;
    };
    // In the first row 60000 samples / 24000 give 2.50s and 1.2780s over 60 steps gives 21.3ms per
    // token, while 0.1205s is cut to 120ms. The divisor is the step count, not the 61 tokens. In
    // the second, 2879 / 24000 is 0.11996 and rounds up to 0.12, and 0.0999s is cut to 99ms.
    const std::vector<Case> cases = {
        {60000, 61, 0.1205, 1.2780, 60, 0.3109, 0.0959,
         "Synthesized 2.50s (61 tokens): prefill 120ms, decode 21.3ms/token, flow 310ms, vocoder 95ms"},
        // Seconds and the per-token time are rounded, whole milliseconds cut.
        {2879, 6, 0.0999, 0.0396, 4, 0.0019, 1.9999,
         "Synthesized 0.12s (6 tokens): prefill 99ms, decode 9.9ms/token, flow 1ms, vocoder 1999ms"},
        // No sampling step counts as one.
        {2880, 3, 0.0, 0.0125, 0, 0.0, 0.0,
         "Synthesized 0.12s (3 tokens): prefill 0ms, decode 12.5ms/token, flow 0ms, vocoder 0ms"},
    };
    for (const Case& c : cases) {
        ChatterboxNanoSynthesizer::Result result;
        // Only the number of samples reaches the line; their value plays no part.
        result.samples.assign(c.samples, 0.5f);
        result.speechTokenCount = c.tokens;
        result.prefillSeconds = c.prefill;
        result.decodeSeconds = c.decode;
        result.decodeSteps = c.steps;
        result.flowSeconds = c.flow;
        result.vocoderSeconds = c.vocoder;
        EXPECT_EQ(ChatterboxNanoManager::timingLine(result), c.line);
    }
}

}  // namespace
}  // namespace coravox
