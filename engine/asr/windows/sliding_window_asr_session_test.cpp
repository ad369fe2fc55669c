/*
 * Runs the session against a loopback model hub and synthetic networks, and checks what is shared,
 * what is made once and what remains after a failure. The evidence is mostly counts: hub requests,
 * preprocessor loads, the session's log records and the counters in CountingEngine. Tests take a
 * count, act, and compare it with the new one. The fixture's engineGate and failEngineLoad are
 * read when the factory makes an engine, so a test has to set them before it calls createEngine().
 */
#include "engine/asr/windows/sliding_window_asr_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/hub/models/model_registry.h"
#include "platform/files/testing/scoped_data_home.h"
#include "platform/log/capture_log_sink.h"
#include "tests/support/loopback_model_hub.h"
#include "tests/support/synthetic_model.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
using testsupport::HubFile;

// An engine that counts what the session does with it.
class CountingEngine : public StreamingAsrManager {
public:
    explicit CountingEngine(StreamingModelVariant variant) : variant_(variant) {}

    // The qualified name is needed: inside the class, this member hides the free function of the
    // same name.
    std::string displayName() const override { return std::string(coravox::displayName(variant_)); }
    // Waits for the gate first, then fails or counts, so loads holds successful loads and a test
    // can keep a creation in progress for as long as it likes.
    void loadModels() override {
        if (loadGate) loadGate->wait();
        if (failLoad) throw std::runtime_error("engine load failed");
        ++loads;
    }
    void appendAudio(const platform::PcmBuffer&) override {}
    void processBufferedAudio() override {}
    std::string finish() override { return {}; }
    void reset() override {
        // Counted before the throw, so a reset that fails still shows up in the counter.
        ++resets;
        if (failReset) throw std::runtime_error("engine reset failed");
    }
    void cleanup() noexcept override {}
    void setPartialTranscriptCallback(PartialTranscriptCallback) override {}
    std::string getPartialTranscript() const override { return {}; }

    StreamingModelVariant variant() const { return variant_; }

    // Not owned: the future belongs to the test and must outlive the load. Null means that loading
    // does not wait.
    std::shared_future<void>* loadGate = nullptr;
    bool failLoad = false;
    bool failReset = false;
    // Atomic because the racing test loads engines on threads other than the one that reads the
    // counters.
    std::atomic<int> loads{0};
    std::atomic<int> resets{0};

private:
    StreamingModelVariant variant_;
};

// Builds a JSON array of made-up tokens numbered from zero: a count of 3 gives ["t0","t1","t2"],
// and 0 gives [].
std::string vocabularyJson(std::int64_t count) {
    std::string json = "[";
    // The comma goes in front of each token except the first, so none is left hanging at the end.
    for (std::int64_t id = 0; id < count; ++id) json += (id ? ",\"t" : "\"t") + std::to_string(id) + "\"";
    return json + "]";
}

class SlidingWindowAsrSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ModelRegistry::setBaseURL(hub.baseURL());
        // The v3 int8 set on the hub; the model layer serves synthetic networks for its bundles
        // in the default model folder.
        const auto names = AsrModels::modelFileNames(AsrModelVersion::v3, ParakeetEncoderPrecision::int8);
        const fs::path folder = AsrModels::defaultCacheDirectory(AsrModelVersion::v3);
        for (const std::string& name : {std::string("Preprocessor.mlmodelc"), names.encoder, names.decoder, names.joint}) {
            hub.addFile(v3Repo, "main", HubFile::of(name + "/coremldata.bin", "data"));
            // Registered under the bundle's path in the model folder, the same path that
            // preprocessorLoads() asks about. The callback does nothing, which is enough here
            // because no test feeds audio.
            registry.add(folder / name, platform::ml::ModelDescription{}, [](const auto&, auto*, auto&) {});
        }
        // One token for each id below the blank id, which itself gets no entry.
        hub.addFile(v3Repo, "main", HubFile::of(names.vocabulary, vocabularyJson(blankId(AsrModelVersion::v3))));
    }
    // The base URL is set through a static function and would outlast the fixture, leaving later
    // tests pointed at a hub that is gone.
    void TearDown() override { ModelRegistry::setBaseURL(std::nullopt); }

    // Adds both kinds of request, so an unchanged sum means that the hub was not contacted at all.
    std::size_t hubTraffic() const { return hub.hubRequests().size() + hub.contentRequests().size(); }
    // One network stands for the whole bundle. Tests compare this count before and after a step
    // and do not rely on how many loads one bundle takes.
    std::size_t preprocessorLoads() const {
        return registry.loadCount(AsrModels::defaultCacheDirectory(AsrModelVersion::v3) / "Preprocessor.mlmodelc");
    }
    // The session's records at info level, or (warning) above it: the unified log keeps
    // warnings at its error level.
    static std::size_t sessionRecords(const platform::ScopedLogCapture& capture, platform::LogLevel level) {
        std::size_t count = 0;
        for (const auto& record : capture.records()) {
            // Other components log during the same capture; their records would upset the exact
            // counts.
            if (record.category != "SlidingWindowSession") continue;
            // Info must match exactly, while any other argument selects everything above info.
            // With session records info, info, error, asking for info gives 2 and asking for
            // warning gives 1.
            if (level == platform::LogLevel::info ? record.level == level : record.level > platform::LogLevel::info) {
                ++count;
            }
        }
        return count;
    }

    // Engines made by the session's factory, in order.
    SlidingWindowAsrSession::EngineFactory countingFactory() {
        // The lambda captures the fixture and reads its settings at each call, so a change made
        // after the session was built still affects the next engine.
        return [this](StreamingModelVariant variant) {
            auto engine = std::make_shared<CountingEngine>(variant);
            engine->loadGate = engineGate;
            engine->failLoad = failEngineLoad;
            // Kept before the session loads the engine, so engines whose load fails are listed
            // too, and the counters stay readable after the session has forgotten the engine.
            made.push_back(engine);
            return engine;
        };
    }

    static constexpr std::string_view v3Repo = "Quarnel/parakeet-tdt-0.6b-v3-coreml";
    platform::testing::ScopedDataHome dataHome;
    testsupport::LoopbackModelHub hub;
    testsupport::SyntheticModelRegistry registry;
    std::vector<std::shared_ptr<CountingEngine>> made;
    std::shared_future<void>* engineGate = nullptr;
    bool failEngineLoad = false;
};

TEST_F(SlidingWindowAsrSessionTest, StreamsOfTwoSourcesShareOneBundleAndASecondAskReturnsTheFirst) {
    SlidingWindowAsrSession session;
    platform::ScopedLogCapture capture;

    const auto microphone = session.createStream(AudioSource::microphone, SlidingWindowAsrConfig::streaming());
    ASSERT_NE(microphone, nullptr);
    EXPECT_TRUE(session.hasLoadedModels());
    // Baseline after the first stream: the second source must add neither hub requests nor network
    // loads.
    const std::size_t trafficAfterLoad = hubTraffic();
    EXPECT_GT(trafficAfterLoad, 0u);
    const std::size_t bundleLoads = preprocessorLoads();
    EXPECT_GT(bundleLoads, 0u);

    const auto system = session.createStream(AudioSource::system, SlidingWindowAsrConfig::defaultConfig());
    ASSERT_NE(system, nullptr);
    EXPECT_NE(system, microphone);
    EXPECT_EQ(system->source(), AudioSource::system);
    EXPECT_EQ(hubTraffic(), trafficAfterLoad);
    EXPECT_EQ(preprocessorLoads(), bundleLoads);

    // A second ask with another configuration gets the running recogniser, with a warning.
    EXPECT_EQ(sessionRecords(capture, platform::LogLevel::warning), 0u);
    const auto again = session.createStream(AudioSource::microphone, SlidingWindowAsrConfig::custom(5.0, 0.5));
    EXPECT_EQ(again, microphone);
    // The chunk length is still that of the first call, which shows that the custom configuration
    // was ignored.
    EXPECT_EQ(again->config().chunkSeconds, SlidingWindowAsrConfig::streaming().chunkSeconds);
    EXPECT_EQ(sessionRecords(capture, platform::LogLevel::warning), 1u);

    EXPECT_EQ(session.getStream(AudioSource::microphone), microphone);
    EXPECT_EQ(session.activeStreams().size(), 2u);

    // Removing forgets without stopping; removing again logs nothing.
    session.removeStream(AudioSource::system);
    EXPECT_EQ(session.getStream(AudioSource::system), nullptr);
    const std::size_t infos = sessionRecords(capture, platform::LogLevel::info);
    session.removeStream(AudioSource::system);
    EXPECT_EQ(sessionRecords(capture, platform::LogLevel::info), infos);
    session.cleanup();
    // The session forgot this recogniser on removal, so cleanup() did not cancel it; the test does
    // so through its own pointer.
    system->cancel();
}

TEST_F(SlidingWindowAsrSessionTest, LoadingTwiceLoadsOnceAndAFailedLoadLeavesNoBundle) {
    {
        SlidingWindowAsrSession session;
        session.loadModels();
        const std::size_t traffic = hubTraffic();
        const std::size_t loads = preprocessorLoads();
        // Capturing starts after the first load, so the single record expected below comes from
        // the second call alone.
        platform::ScopedLogCapture capture;
        session.loadModels();
        EXPECT_EQ(hubTraffic(), traffic);
        EXPECT_EQ(preprocessorLoads(), loads);
        EXPECT_EQ(sessionRecords(capture, platform::LogLevel::info), 1u);  // "already loaded"
    }
    // An empty hub: the download fails, the error reaches the caller and nothing is stored.
    ModelRegistry::setBaseURL(testsupport::LoopbackModelHub().baseURL());
    // The first session left its files in this folder; with them in place the load might not need
    // the hub.
    fs::remove_all(AsrModels::defaultCacheDirectory(AsrModelVersion::v3));
    SlidingWindowAsrSession session;
    // The error leaves createStream() while the mutex is released and the claim is held, so this
    // also takes the claim's destructor through its relocking path.
    EXPECT_ANY_THROW(session.createStream(AudioSource::microphone, SlidingWindowAsrConfig::streaming()));
    EXPECT_FALSE(session.hasLoadedModels());
    EXPECT_EQ(session.getStream(AudioSource::microphone), nullptr);
}

// createStream() loads the bundle before it builds the recogniser, so a rejected configuration
// comes too late to affect the bundle. If the claim were left behind, the second creation would
// wait for ever and the test would hang.
TEST_F(SlidingWindowAsrSessionTest, AnInvalidConfigurationStoresNoStreamButKeepsTheBundle) {
    SlidingWindowAsrSession session;
    SlidingWindowAsrConfig tooWide = SlidingWindowAsrConfig::streaming();
    tooWide.chunkSeconds = 14.0;  // 2 + 14 + 2 s exceeds the model window
    try {
        session.createStream(AudioSource::microphone, tooWide);
        FAIL() << "no error";
    } catch (const SlidingWindowAsrError& error) {
        EXPECT_EQ(error.kind(), SlidingWindowAsrError::Kind::invalidConfiguration);
    }
    EXPECT_EQ(session.getStream(AudioSource::microphone), nullptr);
    EXPECT_TRUE(session.hasLoadedModels());
    // The failed creation released its claim: the source can be created now.
    EXPECT_NE(session.createStream(AudioSource::microphone, SlidingWindowAsrConfig::streaming()), nullptr);
    session.cleanup();
}

TEST_F(SlidingWindowAsrSessionTest, EnginesAreMadeOncePerSourceWhateverTheVariant) {
    SlidingWindowAsrSession session(countingFactory());
    platform::ScopedLogCapture capture;
    const auto engine = session.createEngine(StreamingModelVariant::nemotron560ms, AudioSource::microphone);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(engine, made[0]);
    EXPECT_EQ(made[0]->loads, 1);
    EXPECT_FALSE(session.hasLoadedModels());  // an engine loads its own models

    // Another variant for the same source: the stored engine comes back and the factory is not
    // called.
    EXPECT_EQ(session.createEngine(StreamingModelVariant::parakeetEou160ms, AudioSource::microphone), engine);
    EXPECT_EQ(session.getEngine(AudioSource::microphone), engine);
    EXPECT_EQ(made.size(), 1u);
    EXPECT_EQ(sessionRecords(capture, platform::LogLevel::warning), 1u);

    // A failing load stores nothing.
    failEngineLoad = true;
    // Uses the other source because the microphone already has an engine, which would be returned
    // without any load.
    EXPECT_THROW(session.createEngine(StreamingModelVariant::parakeetUnified320ms, AudioSource::system),
                 std::runtime_error);
    EXPECT_EQ(session.getEngine(AudioSource::system), nullptr);

    session.removeEngine(AudioSource::microphone);
    EXPECT_EQ(session.getEngine(AudioSource::microphone), nullptr);
    EXPECT_EQ(made[0]->resets, 0);  // removal does not reset
}

TEST_F(SlidingWindowAsrSessionTest, AVariantsEngineThatCannotLoadIsNotKept) {
    // The variant's own manager: the hub has no end-of-utterance repository.
    SlidingWindowAsrSession session;
    // The factory and the engine's load both run before engines_ is written, so an error from
    // either one leaves no entry.
    EXPECT_ANY_THROW(session.createEngine(StreamingModelVariant::parakeetEou160ms, AudioSource::microphone));
    EXPECT_EQ(session.getEngine(AudioSource::microphone), nullptr);
}

TEST_F(SlidingWindowAsrSessionTest, CleanupCancelsStreamsResetsEnginesAndDropsTheBundle) {
    SlidingWindowAsrSession session(countingFactory());
    const auto stream = session.createStream(AudioSource::microphone, SlidingWindowAsrConfig::streaming());
    const std::size_t bundleLoads = preprocessorLoads();
    // Creation order fixes the indexes: made[0] is the system engine and made[1] the microphone
    // one. cleanup() walks its map by source value instead, but the checks below hold in either
    // order.
    session.createEngine(StreamingModelVariant::parakeetEou320ms, AudioSource::system);
    session.createEngine(StreamingModelVariant::nemotron1120ms, AudioSource::microphone);
    made[0]->failReset = true;  // ignored; the next engine is still reset

    // Started after the creations, so their records stay out of the count of five.
    platform::ScopedLogCapture capture;
    session.cleanup();
    EXPECT_EQ(made[0]->resets, 1);
    EXPECT_EQ(made[1]->resets, 1);
    // "Cleaning up", one cancelled stream, two reset engines, "complete".
    EXPECT_EQ(sessionRecords(capture, platform::LogLevel::info), 5u);
    EXPECT_TRUE(session.activeStreams().empty());
    EXPECT_EQ(session.getEngine(AudioSource::system), nullptr);
    EXPECT_FALSE(session.hasLoadedModels());
    // The cancelled recogniser takes no more audio and has nothing to give.
    EXPECT_EQ(stream->finish(), "");

    // A later stream loads the bundle anew.
    EXPECT_NE(session.createStream(AudioSource::microphone, SlidingWindowAsrConfig::streaming()), stream);
    // Looks at network loads and not at hub traffic, because cleanup() drops the bundle from
    // memory but does not delete the downloaded files.
    EXPECT_GT(preprocessorLoads(), bundleLoads);
    session.cleanup();
}

// Whichever caller claims the source first builds; the others wait for the claim or, if they come
// later, find the stored entry. Both ways end in the same object, so the result does not depend on
// thread timing.
TEST_F(SlidingWindowAsrSessionTest, RacingCreationsForOneSourceMakeOneEngineAndOneStream) {
    std::promise<void> open;
    std::shared_future<void> gate = open.get_future().share();
    // Set before any engine is made, since the factory copies this pointer into the new engine.
    engineGate = &gate;
    SlidingWindowAsrSession session(countingFactory());

    // The async policy forces a real thread; a deferred call would run inside get() and nothing
    // would race. Such a future also waits in its destructor, so the threads end before the
    // session and the gate, which are declared earlier, are destroyed.
    auto first = std::async(std::launch::async, [&] {
        return session.createEngine(StreamingModelVariant::nemotron560ms, AudioSource::microphone);
    });
    auto second = std::async(std::launch::async, [&] {
        return session.createEngine(StreamingModelVariant::nemotron560ms, AudioSource::microphone);
    });
    // Give both callers time to reach the session while the first load is held.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Has to come before get(): the first creation is blocked on the gate, so waiting for its
    // result with the gate shut would never end.
    open.set_value();
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(made.size(), 1u);

    std::vector<std::future<std::shared_ptr<SlidingWindowAsrManager>>> streams;
    // No gate here: the first creation also has to load the bundle, and the other three callers
    // get its recogniser.
    for (int i = 0; i < 4; ++i) {
        streams.push_back(std::async(std::launch::async, [&] {
            return session.createStream(AudioSource::system, SlidingWindowAsrConfig::streaming());
        }));
    }
    const auto stream = streams[0].get();
    // Starts at 1 because get() may be called once per future, and the first has already been
    // used.
    for (std::size_t i = 1; i < streams.size(); ++i) EXPECT_EQ(streams[i].get(), stream);
    EXPECT_EQ(session.activeStreams().size(), 1u);
    session.cleanup();
}

}  // namespace
}  // namespace coravox
