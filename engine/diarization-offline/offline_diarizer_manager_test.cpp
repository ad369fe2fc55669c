/*
 * Runs the offline diarizer manager end to end on synthetic models and checks what it returns,
 * throws, logs and leaves on disk. Most tests build a bundle of four models, install it through
 * managerWith and then read call counts, progress values or a weak pointer to the audio once
 * prepare() or process() has ended both workers. Failures are planted by call index, so the
 * arithmetic of warm-up calls and batches matters throughout. Two fixtures add a private temporary
 * folder for file input, and a loopback hub with a model registry for loading, purging and falling
 * back.
 */
#include "engine/diarization-offline/offline_diarizer_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/diarization-offline/testing/synthetic_offline_models.h"
#include "engine/diarization-offline/testing/two_speaker_models.h"
#include "engine/diarization/offline_diarization_error.h"
#include "engine/foundation/core/repo.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/hub/models/model_registry.h"
#include "engine/streaming/testing/wav_fixtures.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/ml/ml_error.h"
#include "platform/ml/model_description.h"
#include "tests/support/loopback_model_hub.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
using offlinetest::SyntheticOfflineModel;
using offlinetest::SyntheticOfflineOptions;
using offlinetest::TwoSpeakerModels;
using platform::ml::ModelConfiguration;

// Recording lengths below are mostly multiples of this step, so the length gives the window count
// directly: 100 steps make 100 windows, which at 32 windows a batch are four segmentation batches.
constexpr std::int64_t kManagerStep = 32000;  // 10 s windows, step ratio 0.2, 16 kHz

// The index counts from 0 and includes warm-up predictions, so a failure meant for real work
// usually needs 1 or more.
SyntheticOfflineOptions failingAt(std::size_t call) {
    SyntheticOfflineOptions options;
    options.failingCall = call;
    return options;
}

// A model that runs `before(call index)` and then `inner`, handing on its outputs.
std::shared_ptr<platform::ml::Model> hookedModel(std::shared_ptr<platform::ml::Model> inner,
                                                 std::function<void(std::size_t)> before) {
    // The counter sits behind a shared_ptr because an atomic cannot be copied with the lambda, and
    // copies of the lambda must go on counting together. The index handed to the hook starts at 0.
    auto calls = std::make_shared<std::atomic<std::size_t>>(0);
    // The wrapper takes over the inner model's description, so code that checks inputs and outputs
    // by name sees no difference. The model state argument is ignored.
    return std::make_shared<testsupport::SyntheticModel>(
        inner->modelDescription(), [inner, before = std::move(before), calls](const platform::ml::FeatureProvider& input,
                                                                              platform::ml::ModelState*,
                                                                              platform::ml::PredictionContext& output) {
            // The hook runs on the predicting thread before the inner model. Blocking in it holds
            // back that worker, and throwing from it means the inner model is never reached.
            before(calls->fetch_add(1));
            const auto result = inner->prediction(input);
            for (const std::string& name : result->featureNames()) output.setOutput(name, *result->featureValue(name));
        });
}

// Waits (a bounded while) until `done` holds; the workers under test are on other threads.
bool eventually(const std::function<bool()>& done) {
    // The steady clock keeps the limit at 20 seconds even if the wall clock is set during the
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        // The condition is tried before the deadline, so one that already holds returns at once.
        // Giving up with false lets the caller report a failure where a lost worker would
        // otherwise hang the whole test run.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The four standard stand-ins, recording their calls.
struct ManagerStandIns {
    // A test plants a failing stage by replacing one of these fields before it calls bundle(); a
    // bundle made earlier keeps the model it was given.
    std::shared_ptr<SyntheticOfflineModel> segmentation = SyntheticOfflineModel::segmentation();
    std::shared_ptr<SyntheticOfflineModel> fbank = SyntheticOfflineModel::fbank();
    std::shared_ptr<SyntheticOfflineModel> embedding = SyntheticOfflineModel::embedding();
    std::shared_ptr<SyntheticOfflineModel> rho = SyntheticOfflineModel::pldaRho();

    // Each call makes a new bundle around the same four models, so predictions from several
    // managers add up in the same counters. Tests that compare counts must take the earlier value
    // first.
    OfflineDiarizerModels bundle() const {
        // The initialiser is positional: segmentation, fbank, embedding, rho, then the psi values.
        // kModelFiles further down uses another order, so the two lists must not be matched by
        // index.
        return {segmentation->model(), fbank->model(), embedding->model(), rho->model(),
                std::vector<double>(offlinetest::rhoValues, 1.0), 0.0};
    }
};

// Only the psi is checked here, by initialize(). An invalid configuration or a bundle lacking a
// model passes through and shows up when a run starts, which some tests rely on.
OfflineDiarizerManager managerWith(const OfflineDiarizerModels& models,
                                   OfflineDiarizerConfig config = OfflineDiarizerConfig::defaults()) {
    OfflineDiarizerManager manager(std::move(config));
    manager.initialize(models);
    return manager;
}

TEST(OfflineDiarizerManagerTest, ABundleWithAnUnusablePsiIsRefusedAndTheInstalledSetStays) {
    const ManagerStandIns standIns;
    OfflineDiarizerManager manager = managerWith(standIns.bundle());
    // Each row breaks one rule: a value that is not above 0, a value that is not finite, and a
    // wrong length whose values are all usable.
    const struct {
        const char* name;
        std::vector<double> psi;
        std::string message;
    } cases[] = {
        {"flat", std::vector<double>(128, 0.0), "PLDA psi value 0 is 0; every value must be finite and above 0"},
        {"one NaN at the end", [] {
             // Only index 127, the last of 128, is bad, so a check that looked at the first value
             // alone or stopped one short would let this psi pass.
             std::vector<double> psi(128, 1.0);
             psi[127] = std::nan("");
             return psi;
         }(), "PLDA psi value 127 is nan; every value must be finite and above 0"},
        {"short", std::vector<double>(100, 1.0), "PLDA psi holds 100 values, expected 128"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OfflineDiarizerModels refused = standIns.bundle();
        refused.pldaPsi = c.psi;
        const auto error = testsupport::thrownBy<OfflineDiarizationError>([&] { manager.initialize(refused); });
        EXPECT_EQ(error.kind(), OfflineDiarizationError::Kind::processingFailed);
        EXPECT_EQ(std::string(error.what()), "Processing failed: " + c.message);
        ASSERT_TRUE(manager.models());
        // The installed psi is 128 ones and no refused psi equals it, so equality here shows that
        // the refusal happened before anything was replaced.
        EXPECT_EQ(manager.models()->pldaPsi, standIns.bundle().pldaPsi);
    }
    // A usable psi of other values is taken.
    OfflineDiarizerModels other = standIns.bundle();
    // Tiny values are acceptable as long as they are finite and above 0; 1e-6 guards against a
    // stricter lower bound creeping in.
    other.pldaPsi.assign(128, 1e-6);
    manager.initialize(other);
    EXPECT_EQ(manager.models()->pldaPsi, other.pldaPsi);
}

TEST(OfflineDiarizerManagerTest, ProgressCountsChunksAgainstTheStepEstimate) {
    struct Case {
        // The total is the sample count divided by the step, rounded up: 320001 / 32000 leaves one
        // sample after ten steps and so gives 11, while 32000 gives exactly 1.
        std::int64_t samples;
        std::int64_t total;
    };
    // Ten steps plus one sample; shorter than one step; exactly one step; one step plus one.
    const std::vector<Case> cases{{10 * kManagerStep + 1, 11}, {100, 1}, {kManagerStep, 1}, {kManagerStep + 1, 2}};
    const ManagerStandIns standIns;
    // One manager serves all four lengths, so the count must start again at 1 in each run and
    // nothing may carry over from the previous recording.
    OfflineDiarizerManager manager = managerWith(standIns.bundle());
    for (const Case& c : cases) {
        std::mutex mutex;
        std::vector<std::pair<std::int64_t, std::int64_t>> seen;
        auto source = std::make_shared<const ArrayAudioSampleSource>(
            std::vector<float>(static_cast<std::size_t>(c.samples), 0.1f));
        const PreparedDiarization prepared = manager.prepare(source, 0.0, [&](std::int64_t done, std::int64_t total) {
            // The callback runs on the segmentation worker's thread. Reading the list after
            // prepare() needs no lock, because that worker has ended by then.
            const std::lock_guard lock(mutex);
            seen.emplace_back(done, total);
        });
        std::vector<std::pair<std::int64_t, std::int64_t>> expected;
        // Comparing whole lists demands one call per chunk, in rising order, with the same total
        // every time. For 32001 samples the list is (1, 2), (2, 2).
        for (std::int64_t i = 1; i <= c.total; ++i) expected.emplace_back(i, c.total);
        EXPECT_EQ(seen, expected) << c.samples;
        EXPECT_EQ(prepared.segmentation.numChunks, c.total) << c.samples;
        // Pointer equality: the prepared record carries the caller's own source along, not a copy
        // of its samples.
        EXPECT_EQ(prepared.audioSource, source);
        EXPECT_EQ(prepared.audioLoadingSeconds, 0.0);
        // One speaker throughout: at most one embedding per window, in window order.
        EXPECT_LE(prepared.embeddingCount(), c.total) << c.samples;
        // Starting at 1 makes the loop skip lists of zero or one entry. The strict comparison also
        // refuses two embeddings from the same window.
        for (std::size_t i = 1; i < prepared.timedEmbeddings.size(); ++i) {
            EXPECT_LT(prepared.timedEmbeddings[i - 1].chunkIndex, prepared.timedEmbeddings[i].chunkIndex);
        }
        EXPECT_GE(prepared.prepareWallSeconds, 0.0);
        EXPECT_GE(prepared.segmentationSeconds, 0.0);
    }
}

TEST(OfflineDiarizerManagerTest, PreparationLogsBothWorkersTimesAndTheVectorCount) {
    const ManagerStandIns standIns;
    OfflineDiarizerManager manager = managerWith(standIns.bundle());
    // The tap is opened after the manager has its models, so the two debug lines expected below
    // come from the preparation alone.
    const ScopedAppLogTap tap("OfflineDiarizer");
    // Three steps of audio make three windows, and one speaker throughout gives one vector each,
    // hence the 3 in the second log line.
    const PreparedDiarization prepared = manager.prepare(std::vector<float>(3 * kManagerStep, 0.1f));
    const std::vector<std::string> lines = tap.messages(AppLogger::Level::debug);
    ASSERT_EQ(lines.size(), 2u);
    // The character class admits an exponent and a minus sign as well as digits, since a very
    // short time may be printed like 1.2e-05.
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(Segmentation completed in [0-9.e-]+s \(async\))"))) << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(Embedding extraction produced 3 vectors in [0-9.e-]+s \(async\))")))
        << lines[1];
    EXPECT_EQ(prepared.embeddingCount(), 3);
}

// The embedding side fails while segmentation still has batches to go: segmentation is stopped
// at its next check, the embedding error is the one thrown, and neither worker is left running
// (the last reference to the source goes with them).
TEST(OfflineDiarizerManagerTest, AnEmbeddingFailureStopsSegmentationAndIsTheErrorThrown) {
    // Ten full batches of 32 windows leave plenty of segmentation work outstanding when the
    // embedding side fails.
    constexpr std::int64_t kWindows = 10 * 32;
    ManagerStandIns standIns;
    // Call 0 is the extractor's warm-up, whose failure is only logged; call 1 is the first real one.
    standIns.embedding = SyntheticOfflineModel::embedding(failingAt(1));
    OfflineDiarizerModels models = standIns.bundle();
    const auto embedding = standIns.embedding;
    // Written on the segmentation worker and read by the test thread, hence atomic.
    std::atomic<std::size_t> segmentationCalls{0};
    // Call 0 is the warm-up, 1 the first batch; the second batch waits until the embedding failed.
    models.segmentationModel = hookedModel(models.segmentationModel, [&, embedding](std::size_t call) {
        segmentationCalls = call + 1;
        // Without this wait segmentation might finish all ten batches before the embedding side
        // had failed, and the upper bound checked below would depend on timing. The count of 2 is
        // the warm-up plus the failing call.
        if (call == 2) {
            EXPECT_TRUE(eventually([&] { return embedding->predictionCount() >= 2; }));
        }
    });
    OfflineDiarizerManager manager = managerWith(models);

    auto source = std::make_shared<const ArrayAudioSampleSource>(
        std::vector<float>(static_cast<std::size_t>(kWindows * kManagerStep), 0.1f));
    // The weak pointer must be taken before the source is moved into prepare(). After the move the
    // test holds no reference, so expiry shows that the manager and both workers have let go as
    // well.
    const std::weak_ptr<const ArrayAudioSampleSource> watched = source;
    const auto error = testsupport::thrownBy<platform::ml::MLError>(
        [&] { manager.prepare(std::move(source), 0.0); });
    EXPECT_EQ(error.kind(), platform::ml::MLError::Kind::predictionFailed);
    EXPECT_TRUE(watched.expired());
    // Ten batches were due; the stop came during the second, so at most one more began.
    EXPECT_GE(segmentationCalls.load(), 3u);
    // The warm-up and two batches make 3. A fourth call is tolerated because the wait ends once
    // the failing call is counted, which can be a moment before the stop request reaches
    // segmentation.
    EXPECT_LE(segmentationCalls.load(), 4u);
    // Exactly the warm-up and the failing call: no further embedding is tried after the first
    // error.
    EXPECT_EQ(embedding->predictionCount(), 2u);
    // The manager stays usable with its models.
    ASSERT_TRUE(manager.models().has_value());
    // The same model pointer is still installed, so a failed run does not drop or replace the set.
    EXPECT_EQ(manager.models()->embeddingModel, embedding->model());
}

TEST(OfflineDiarizerManagerTest, EachStagesErrorIsTheOneThrownAndBothWorkersEnd) {
    struct Case {
        const char* failing;
        std::function<void(ManagerStandIns&)> arrange;
    };
    // The indices let part of the run go by first. Segmentation's 2 is its second batch of four,
    // after the warm-up at 0 and the first batch at 1, so chunks are already on their way to the
    // other worker.
    const std::vector<Case> cases{
        {"segmentation", [](ManagerStandIns& s) {
             s.segmentation = SyntheticOfflineModel::segmentation(SyntheticOfflineModel::defaultClassOf,
                                                                  failingAt(2));
         }},
        {"fbank", [](ManagerStandIns& s) { s.fbank = SyntheticOfflineModel::fbank(failingAt(1)); }},
        {"rho", [](ManagerStandIns& s) { s.rho = SyntheticOfflineModel::pldaRho(failingAt(1)); }},
    };
    for (const Case& c : cases) {
        // New models for every case restart the call counters at 0 and keep one case's failing
        // stage out of the next.
        ManagerStandIns standIns;
        c.arrange(standIns);
        OfflineDiarizerManager manager = managerWith(standIns.bundle());
        auto source = std::make_shared<const ArrayAudioSampleSource>(
            std::vector<float>(static_cast<std::size_t>(100 * kManagerStep), 0.1f));
        const std::weak_ptr<const ArrayAudioSampleSource> watched = source;
        // Asking for MLError itself checks that the exception keeps its type on the way from the
        // worker thread to the caller, and is not wrapped in a diarization error.
        const auto error = testsupport::thrownBy<platform::ml::MLError>([&] { manager.prepare(std::move(source), 0.0); });
        EXPECT_EQ(error.kind(), platform::ml::MLError::Kind::predictionFailed) << c.failing;
        EXPECT_TRUE(watched.expired()) << c.failing;
    }
}

// An embedding model the extractor cannot use ends the embedding worker with the extractor's
// typed error; it closes the chunk stream, stops segmentation, and is what prepare throws.
TEST(OfflineDiarizerManagerTest, AnExtractorThatCannotBeBuiltEndsTheRunWithItsError) {
    ManagerStandIns standIns;
    OfflineDiarizerModels models = standIns.bundle();
    // This is a copy, so erasing an input from it leaves the synthetic embedding model and its own
    // description untouched.
    platform::ml::ModelDescription withoutWeights = models.embeddingModel->modelDescription();
    withoutWeights.inputDescriptionsByName.erase("weights");
    models.embeddingModel = std::make_shared<testsupport::SyntheticModel>(
        withoutWeights, [](const platform::ml::FeatureProvider&, platform::ml::ModelState*, platform::ml::PredictionContext&) {
            // The description alone must be enough to refuse the model. A prediction reaching this
            // point would mean that the input check came too late.
            ADD_FAILURE() << "an unusable embedding model was run";
        });
    // Installing the bundle succeeds even though its embedding model is unusable, because
    // initialize() does not look at model inputs; the error belongs to the run.
    OfflineDiarizerManager manager = managerWith(models);
    auto source = std::make_shared<const ArrayAudioSampleSource>(
        std::vector<float>(static_cast<std::size_t>(100 * kManagerStep), 0.1f));
    const std::weak_ptr<const ArrayAudioSampleSource> watched = source;
    const auto error =
        testsupport::thrownBy<OfflineDiarizationError>([&] { manager.prepare(std::move(source), 0.0); });
    EXPECT_EQ(error.kind(), OfflineDiarizationError::Kind::modelNotLoaded);
    // message() is the bare text, whereas what() puts the kind in front, as in "Model not loaded:
    // Embedding model missing ...".
    EXPECT_EQ(error.message(), "Embedding model missing `weights` multiarray input");
    EXPECT_TRUE(watched.expired());
    // Segmentation did not run to the end of the 100 windows (4 batches and the warm-up).
    EXPECT_LT(standIns.segmentation->predictionCount(), 5u);
}

TEST(OfflineDiarizerManagerTest, ACallerStopEndsBothWorkersWithACancellation) {
    const ManagerStandIns standIns;
    OfflineDiarizerManager manager = managerWith(standIns.bundle());
    // A stop source cannot be reset once stopped, which is why the same one also serves the second
    // half of the test as a stop made in advance.
    std::stop_source stop;
    auto source = std::make_shared<const ArrayAudioSampleSource>(
        std::vector<float>(static_cast<std::size_t>(200 * kManagerStep), 0.1f));
    const std::weak_ptr<const ArrayAudioSampleSource> watched = source;
    // The stop is requested from inside the progress callback, on the worker's own thread, at the
    // first finished chunk. That places it within the first batch without any timing or sleeping.
    EXPECT_THROW(manager.prepare(
                     std::move(source), 0.0, [&](std::int64_t done, std::int64_t) { if (done == 1) stop.request_stop(); },
                     stop.get_token()),
                 platform::CancellationError);
    EXPECT_TRUE(watched.expired());
    // Stopped in the first batch: its decoding ends, the next check throws.
    EXPECT_LE(standIns.segmentation->predictionCount(), 2u);

    // A stop requested before the run: nothing runs.
    const std::size_t before = standIns.segmentation->predictionCount();
    EXPECT_THROW(manager.prepare(std::vector<float>(100, 0.1f), {}, stop.get_token()), platform::CancellationError);
    // Even the warm-up prediction would raise this count, so the stop must be looked at before any
    // model is touched.
    EXPECT_EQ(standIns.segmentation->predictionCount(), before);
}

TEST(OfflineDiarizerManagerTest, EmptyAudioIsNoSpeechAndNothingIsEmbedded) {
    const ManagerStandIns standIns;
    OfflineDiarizerManager manager = managerWith(standIns.bundle());
    // The vector type is spelled out because bare braces would fit the file path overload just as
    // well.
    const auto error = testsupport::thrownBy<OfflineDiarizationError>([&] { manager.process(std::vector<float>{}); });
    EXPECT_EQ(error.kind(), OfflineDiarizationError::Kind::noSpeechDetected);
    // The extractor's warm-up at most; no speaker embedding.
    EXPECT_LE(standIns.embedding->predictionCount(), 1u);
    // The rho stage works on speaker embeddings, so with no samples it has no input and must stay
    // untouched.
    EXPECT_EQ(standIns.rho->predictionCount(), 0u);
}

TEST(OfflineDiarizerManagerTest, AnInvalidConfigurationFailsBeforeAnyModelWork) {
    const ManagerStandIns standIns;
    OfflineDiarizerConfig config;
    // A batch size of 0 is accepted by the constructor and by initialize(); the exception is
    // expected from prepare().
    config.embedding.batchSize = 0;
    OfflineDiarizerManager manager = managerWith(standIns.bundle(), config);
    EXPECT_THROW(manager.prepare(std::vector<float>(1000, 0.1f)), OfflineDiarizationError);
    // Warm-up calls count too, so zero here puts the configuration check ahead of the warm-up as
    // well as the real work.
    EXPECT_EQ(standIns.segmentation->predictionCount(), 0u);
    EXPECT_EQ(standIns.fbank->predictionCount(), 0u);

    // A set with a model missing counts as none.
    OfflineDiarizerModels partial = standIns.bundle();
    // Resetting the pointer affects this bundle only; standIns still owns its fbank model.
    partial.fbankModel.reset();
    OfflineDiarizerManager incomplete = managerWith(partial);
    const auto error = testsupport::thrownBy<OfflineDiarizationError>([&] { incomplete.prepare(std::vector<float>(10, 0.1f)); });
    EXPECT_EQ(error.kind(), OfflineDiarizationError::Kind::modelNotLoaded);
    // The message names the set as a whole and not the model that is absent, the same as having no
    // set at all.
    EXPECT_EQ(error.message(), "offline-diarizer");
}

// 30 s of two speakers taking 5 s turns.
struct ExpectedTurn {
    // Label and times in seconds from the start of the recording. Labels are compared exactly,
    // times within a tolerance.
    const char* speaker;
    double start;
    double end;
};

void expectTurns(const DiarizationResult& result, const std::vector<ExpectedTurn>& turns) {
    // The size check guards the indexing below. A failing ASSERT leaves only this helper, so the
    // calling test goes on with its remaining checks.
    ASSERT_EQ(result.segments.size(), turns.size());
    for (std::size_t i = 0; i < turns.size(); ++i) {
        const TimedSpeakerSegment& segment = result.segments[i];
        EXPECT_EQ(segment.speakerId, turns[i].speaker) << i;
        // A tenth of a second allows for boundaries that fall between model frames, yet is far
        // below the 2 s window step, so a turn misplaced by a whole window fails.
        EXPECT_NEAR(segment.startTimeSeconds, turns[i].start, 0.1) << i;
        EXPECT_NEAR(segment.endTimeSeconds, turns[i].end, 0.1) << i;
    }
}

TEST(OfflineDiarizerManagerTest, TwoSpeakersInTurnsGiveAlternatingSegmentsAndTwoVoices) {
    const TwoSpeakerModels models;
    OfflineDiarizerManager manager = managerWith(models.bundle());
    const DiarizationResult result = manager.process(offlinetest::twoSpeakerRecording());
    // Windows are 10 s long and start every 2 s, so many hold both speakers. The expected labels
    // demand that a voice coming back after a pause, such as S1 at 10 s, gets its earlier label
    // again.
    expectTurns(result, {{"S1", 0, 5}, {"S2", 5, 10}, {"S1", 10, 15}, {"S2", 15, 20}, {"S1", 20, 25}, {"S2", 25, 30}});
    ASSERT_TRUE(result.speakerDatabase.has_value());
    ASSERT_EQ(result.speakerDatabase->size(), 2u);
    // Each speaker's entry points along its own voice.
    const auto direction = [](const std::vector<float>& v, int voice) {
        double along = 0;
        double norm = 0;
        for (std::size_t i = 0; i < v.size(); ++i) {
            norm += double(v[i]) * v[i];
            if (i / 4 == static_cast<std::size_t>(voice)) along += v[i];
        }
        // The factor 2 is the length of a block of four ones. An all-zero vector gives 0 instead
        // of a division by zero and then fails the comparison with 1.
        return norm > 0 ? along / (2.0 * std::sqrt(norm)) : 0.0;  // 1 for the pure voice row
    };
    EXPECT_NEAR(direction(result.speakerDatabase->at("S1"), 1), 1.0, 1e-3);
    EXPECT_NEAR(direction(result.speakerDatabase->at("S2"), 2), 1.0, 1e-3);
    ASSERT_TRUE(result.timings.has_value());
    EXPECT_GT(result.timings->segmentationSeconds, 0.0);
    // Samples handed over in memory involve no loading, so the time is exactly 0 and not merely
    // small.
    EXPECT_EQ(result.timings->audioLoadingSeconds, 0.0);
    EXPECT_FALSE(result.chunkEmbeddings.has_value());
    // A source the caller loaded keeps its loading time in the timings.
    const DiarizationResult fromSource = manager.process(
        std::make_shared<const ArrayAudioSampleSource>(offlinetest::twoSpeakerRecording()), 1.5);
    ASSERT_TRUE(fromSource.timings.has_value());
    // The manager passes on the caller's figure and does not measure again. Exact comparison works
    // because 1.5 has an exact binary form.
    EXPECT_EQ(fromSource.timings->audioLoadingSeconds, 1.5);
    EXPECT_EQ(fromSource.segments.size(), result.segments.size());

    // Held to one speaker, the same recording is one voice throughout.
    OfflineDiarizerManager single = managerWith(models.bundle(), OfflineDiarizerConfig::defaults().withSpeakers(1));
    const DiarizationResult one = single.process(offlinetest::twoSpeakerRecording());
    // front() and back() are used further down and are undefined on an empty list, so the test
    // must end here if there are no segments.
    ASSERT_FALSE(one.segments.empty());
    // Labels are collected in a set because one voice may still come out as several segments; just
    // the label and the outer edges are fixed.
    std::set<std::string> speakers;
    for (const TimedSpeakerSegment& segment : one.segments) speakers.insert(segment.speakerId);
    EXPECT_EQ(speakers, std::set<std::string>{"S1"});
    ASSERT_TRUE(one.speakerDatabase.has_value());
    EXPECT_EQ(one.speakerDatabase->size(), 1u);
    EXPECT_NEAR(one.segments.front().startTimeSeconds, 0.0, 0.1);
    EXPECT_NEAR(one.segments.back().endTimeSeconds, 30.0, 0.1);
}

// Files are converted into a temporary sample file for the run, which is gone afterwards
// whether the run succeeded or failed.
class OfflineDiarizerManagerFileTest : public ::testing::Test {
protected:
    fs::path tempFolder() const { return temp.path() / "tmp"; }
    // Counts by file name prefix so that other temporary files do not disturb the result. The
    // iterator throws if the folder does not exist, hence its creation in the fixture.
    std::vector<fs::path> sampleFiles() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(tempFolder())) {
            if (entry.path().filename().string().starts_with("coravox-streaming-")) files.push_back(entry.path());
        }
        return files;
    }
    // 1 s silence, 4 s of a 440 Hz tone, 1 s silence, 3 s tone, 1 s silence at 16 kHz, then
    // resampled by sox.
    fs::path toneFile(int sampleRate) const {
        // Each pair is a sample count and a frequency, with 0 for silence. At 16 kHz the counts
        // add up to 160000 samples, or 10 s, with tones from 1 to 5 s and from 6 to 9 s.
        const fs::path base = streamingtest::joinedWav(
            temp.path(), "tones16k.wav", {{16000, 0}, {64000, 440}, {16000, 0}, {48000, 440}, {16000, 0}});
        return streamingtest::resampledWav(base, temp.path() / ("tones" + std::to_string(sampleRate) + ".wav"), sampleRate);
    }
    OfflineDiarizerModels toneModels() const {
        OfflineDiarizerModels models = twoSpeaker.bundle();
        // Just the segmentation model is exchanged, so that the silent seconds of the tone file
        // can come out as gaps between segments.
        models.segmentationModel = offlinetest::energySegmentationModel();
        return models;
    }

    // Declaration order matters: the members below use temp.path() while being initialised, and on
    // destruction the environment variable goes before the folder it names.
    testsupport::TempDir temp;
    // The flag is there so that the folder is created during member initialisation, before TMPDIR
    // points at it.
    const bool madeTemp = fs::create_directories(temp.path() / "tmp");
    // Sends temporary files into this test's own folder, so sampleFiles() is not confused by other
    // processes.
    const testsupport::ScopedEnvironmentVariable tmpdir{"TMPDIR", (temp.path() / "tmp").string()};
    const TwoSpeakerModels twoSpeaker{};
};

TEST_F(OfflineDiarizerManagerFileTest, FilesAtOtherRatesAreDiarizedFromATemporarySampleFile) {
    for (const int rate : {22050, 44100}) {
        const fs::path file = toneFile(rate);
        OfflineDiarizerManager manager = managerWith(toneModels());
        std::size_t filesDuringRun = 0;
        std::int64_t total = 0;
        const DiarizationResult result = manager.process(file, [&](std::int64_t done, std::int64_t estimate) {
            // Looking at the first chunk catches the folder while the run is in progress. The
            // plain variables are enough, since they are read only after process() has returned
            // and its workers have ended.
            if (done == 1) filesDuringRun = sampleFiles().size();
            total = estimate;
        });
        EXPECT_EQ(filesDuringRun, 1u) << rate;
        // The manager is still alive here, so the deletion is tied to the end of the run and not
        // to the manager's destructor.
        EXPECT_TRUE(sampleFiles().empty()) << rate;
        // 10 s at 16 kHz: windows every 2 s.
        EXPECT_EQ(total, 5) << rate;
        expectTurns(result, {{"S1", 1, 5}, {"S1", 6, 9}});
        ASSERT_TRUE(result.timings.has_value());
        EXPECT_GT(result.timings->audioLoadingSeconds, 0.0) << rate;
    }
}

TEST_F(OfflineDiarizerManagerFileTest, TheTemporarySampleFileIsRemovedWhenTheRunFails) {
    const fs::path file = toneFile(22050);
    struct Case {
        const char* failing;
        std::function<void(OfflineDiarizerConfig&, OfflineDiarizerModels&)> arrange;
    };
    // Only the preparation case installs this model, so its call index is not advanced by the
    // clustering case before it.
    std::shared_ptr<SyntheticOfflineModel> failingRho = SyntheticOfflineModel::pldaRho(failingAt(1));
    const std::vector<Case> cases{
        // The export cannot be written where a folder stands: clustering fails.
        {"clustering", [&](OfflineDiarizerConfig& config, OfflineDiarizerModels&) {
             // The path names an existing folder, so writing the export fails. Both workers have
             // finished by then, which covers cleanup in the later half of process().
             config.exports.embeddingsPath = temp.path().string();
         }},
        {"preparation", [&](OfflineDiarizerConfig&, OfflineDiarizerModels& models) {
             // Here the error starts on a worker thread, so cleanup is checked for a run that
             // never reaches clustering.
             models.pldaRhoModel = failingRho->model();
         }},
    };
    for (const Case& c : cases) {
        OfflineDiarizerConfig config;
        OfflineDiarizerModels models = toneModels();
        c.arrange(config, models);
        OfflineDiarizerManager manager = managerWith(models, config);
        std::size_t filesDuringRun = 0;
        EXPECT_ANY_THROW(manager.process(file, [&](std::int64_t done, std::int64_t) {
            if (done == 1) filesDuringRun = sampleFiles().size();
        })) << c.failing;
        // Without this check the next one would also pass if no sample file had ever been created.
        EXPECT_EQ(filesDuringRun, 1u) << c.failing;
        EXPECT_TRUE(sampleFiles().empty()) << c.failing;
    }
    // A file that cannot be read fails before any model work and leaves nothing behind.
    const ManagerStandIns standIns;
    OfflineDiarizerManager manager = managerWith(standIns.bundle());
    EXPECT_ANY_THROW(manager.process(temp.path() / "missing.wav"));
    EXPECT_EQ(standIns.segmentation->predictionCount(), 0u);
    EXPECT_TRUE(sampleFiles().empty());
}

// Model preparation against a hub on 127.0.0.1 and a data folder of the test's own.
class OfflineDiarizerManagerModelsTest : public ::testing::Test {
protected:
    static constexpr const char* kRepository = "Quarnel/speaker-diarization-coreml";
    // serveModels pairs these names with its models by index, so both lists must stay in this
    // order: segmentation, embedding, rho, fbank.
    static constexpr const char* kModelFiles[] = {"Segmentation.mlmodelc", "Embedding.mlmodelc", "PldaRho.mlmodelc",
                                                  "FBank.mlmodelc"};

    void SetUp() override {
        // The base URL is a process-wide setting and must point at the loopback hub before any
        // test body loads models.
        ModelRegistry::setBaseURL(hub.baseURL());
        for (const char* file : kModelFiles) {
            hub.addFile(kRepository, revision(Repo::diarizer),
                        testsupport::HubFile::of(std::string(file) + "/coremldata.bin", file));
        }
        hub.addFile(kRepository, revision(Repo::diarizer), testsupport::HubFile::of("plda-parameters.json", validPlda()));
    }
    // Runs after a failed test body too. Left in place, the address would send later tests to a
    // hub that has already gone.
    void TearDown() override { ModelRegistry::setBaseURL(std::nullopt); }

    static std::string validPlda() {
        // The values are stored as 32-bit floats but compared as doubles after loading; 1.0
        // survives that conversion exactly.
        const std::string ones = offlinetest::pldaPsiBase64(std::vector<float>(128, 1.0f));
        // The doubled braces matter: nlohmann::json turns a list of string-first pairs into an
        // object, while a single pair in one set of braces would become a two-element array.
        return nlohmann::json{{"tensors", {{"psi", {{"data_base64", ones}}}}}}.dump();
    }
    // Must match the models root the engine derives from XDG_DATA_HOME, because several tests pass
    // no directory and still look for their files here.
    fs::path root() const { return temp.path() / "data" / "Coravox" / "Models"; }
    fs::path cache() const { return root() / "speaker-diarization"; }
    void serveModels(std::shared_ptr<platform::ml::Model> segmentation, std::shared_ptr<platform::ml::Model> embedding) {
        const std::vector<std::shared_ptr<platform::ml::Model>> models{std::move(segmentation), std::move(embedding),
                                                                       standIns.rho->model(), standIns.fbank->model()};
        for (std::size_t i = 0; i < models.size(); ++i) {
            // The lambda captures its own pointer because the local vector is gone when a load
            // happens. Every load of a path returns the same model object, which lets tests
            // compare pointers.
            registry.add(cache() / kModelFiles[i], [model = models[i]](const ModelConfiguration&) { return model; });
        }
    }
    void serveStandIns() { serveModels(standIns.segmentation->model(), standIns.embedding->model()); }
    std::vector<std::string> lines(const ScopedAppLogTap& tap, AppLogger::Level level) const {
        return tap.messages(level);
    }

    testsupport::TempDir temp;
    testsupport::SyntheticModelRegistry registry;
    testsupport::LoopbackModelHub hub;
    // Declared after temp, whose path it needs. It keeps downloads and purges inside the test
    // folder and away from the user's real model cache.
    const testsupport::ScopedEnvironmentVariable dataHome{"XDG_DATA_HOME", (temp.path() / "data").string()};
    ManagerStandIns standIns;
};

TEST_F(OfflineDiarizerManagerModelsTest, FirstUseLoadsFromTheModelsRootWarmsUpAndLaterCallsSkip) {
    serveStandIns();
    OfflineDiarizerManager manager(OfflineDiarizerConfig::defaults());
    const ScopedAppLogTap tap("OfflineDiarizer");
    // No set was installed, so prepare() has to load one by itself from the default root before it
    // can run.
    const PreparedDiarization prepared = manager.prepare(std::vector<float>(kManagerStep, 0.1f));
    EXPECT_GE(prepared.embeddingCount(), 1);
    ASSERT_TRUE(manager.models().has_value());
    EXPECT_EQ(manager.models()->segmentationModel, standIns.segmentation->model());
    EXPECT_EQ(manager.models()->pldaPsi, std::vector<double>(128, 1.0));

    const std::vector<std::string> info = tap.messages(AppLogger::Level::info);
    ASSERT_EQ(info.size(), 2u);
    EXPECT_EQ(info[0], "Offline diarizer models initialized");
    EXPECT_EQ(info[1], "Offline diarizer models loaded from " + root().string());
    const std::vector<std::string> debug = tap.messages(AppLogger::Level::debug);
    // A lower bound, since the run that follows the load adds debug lines of its own; the two
    // prewarm lines must come first.
    ASSERT_GE(debug.size(), 2u);
    EXPECT_TRUE(std::regex_match(debug[0], std::regex(R"(Segmentation model prewarmed in \d+\.\d{3}s)"))) << debug[0];
    EXPECT_TRUE(std::regex_match(debug[1], std::regex(R"(Embedding stack prewarmed in \d+\.\d{3}s)"))) << debug[1];
    // The prewarm: one segmentation window of zeros, and the embedding stack over one window
    // (its warm-up and the one-frame, one-speaker window).
    EXPECT_EQ(standIns.segmentation->batchSizes().front(), 1);
    EXPECT_GE(standIns.embedding->predictionCount(), 2u);

    // Prepared already: no file is touched, one debug line.
    const std::size_t requests = hub.fileRequests().size() + hub.hubRequests().size();
    // A second tap sees only what happens from here on, so its debug list can be compared as a
    // whole.
    const ScopedAppLogTap again("OfflineDiarizer");
    manager.prepareModels(root());
    EXPECT_EQ(again.messages(AppLogger::Level::debug),
              std::vector<std::string>{"Offline diarizer models already prepared; skipping load"});
    EXPECT_EQ(hub.fileRequests().size() + hub.hubRequests().size(), requests);
}

TEST_F(OfflineDiarizerManagerModelsTest, AForcedReloadPurgesTheRepositoryFolderAndLoadsAgain) {
    serveStandIns();
    OfflineDiarizerManager manager(OfflineDiarizerConfig::defaults());
    // A missing folder is no error.
    manager.prepareModels(root(), std::nullopt, true);
    ASSERT_TRUE(manager.models().has_value());
    // The hub does not offer this file, so a mere refresh of known files would leave it in place;
    // its absence later proves that the folder itself was purged.
    const fs::path marker = cache() / "stale.bin";
    testsupport::writeFile(marker, "old");
    const std::size_t fetched = hub.fileRequests().size();
    const std::size_t loads = registry.loadCount(cache() / "Segmentation.mlmodelc");
    // Given as "<root>/./" it is the same folder, standardised.
    const ScopedAppLogTap tap("OfflineDiarizer");
    // Force is needed because a set is already installed and would otherwise be kept. Joining an
    // empty path adds the trailing separator.
    manager.prepareModels(root() / "." / "", std::nullopt, true);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_GT(hub.fileRequests().size(), fetched);
    // Exactly one more load: the forced path succeeded at its first attempt and did not slip into
    // the fallback, which would have loaded again.
    EXPECT_EQ(registry.loadCount(cache() / "Segmentation.mlmodelc"), loads + 1);
    EXPECT_EQ(tap.messages(AppLogger::Level::info).back(), "Offline diarizer models loaded from " + root().string());
    EXPECT_TRUE(tap.messages(AppLogger::Level::warning).empty());
}

TEST_F(OfflineDiarizerManagerModelsTest, AFailedFirstLoadFallsBackOnceToAFreshDownload) {
    serveStandIns();
    // A bundle that fails twice: the hub's own second attempt too; the fallback's load works.
    auto loads = std::make_shared<int>(0);
    // Adding a path that serveStandIns already registered puts this loader in place of the earlier
    // one.
    registry.add(cache() / "Segmentation.mlmodelc",
                 [loads, model = standIns.segmentation->model()](const ModelConfiguration&) -> std::shared_ptr<platform::ml::Model> {
                     // Loads 1 and 2 both belong to the manager's first attempt and load 3 to the
                     // fallback. With just one failure the hub's own retry would succeed and the
                     // fallback would never run.
                     if (++*loads <= 2) throw platform::ml::MLError(platform::ml::MLError::Kind::invalidArray, "damaged bundle");
                     return model;
                 });
    OfflineDiarizerManager manager(OfflineDiarizerConfig::defaults());
    const ScopedAppLogTap tap("OfflineDiarizer");
    manager.prepareModels(root());
    ASSERT_TRUE(manager.models().has_value());
    EXPECT_EQ(manager.models()->segmentationModel, standIns.segmentation->model());
    EXPECT_EQ(*loads, 3);
    // Two loads failed but one error line is expected, because the manager sees the hub's two
    // tries as a single failure.
    EXPECT_EQ(tap.messages(AppLogger::Level::error),
              std::vector<std::string>{"Initial offline diarizer model load failed: damaged bundle"});
    const std::vector<std::string> info = tap.messages(AppLogger::Level::info);
    // The fallback has its own closing line, so the usual "loaded from" message does not appear on
    // this path.
    ASSERT_EQ(info.size(), 3u);
    EXPECT_EQ(info[0], "Attempting fallback download and compilation");
    EXPECT_EQ(info[1], "Offline diarizer models initialized");
    const std::string prefix = "Fallback download + compile completed in ";
    const std::string suffix = "s at " + root().string();
    // This has to be an ASSERT: if the text were shorter than prefix and suffix together, the
    // unsigned length computed below would wrap around.
    ASSERT_TRUE(info[2].starts_with(prefix) && info[2].ends_with(suffix)) << info[2];
    const std::string seconds = info[2].substr(prefix.size(), info[2].size() - prefix.size() - suffix.size());
    EXPECT_TRUE(std::regex_match(seconds, std::regex(R"(\d+\.\d{2})"))) << seconds;
    EXPECT_TRUE(tap.messages(AppLogger::Level::warning).empty());
}

TEST_F(OfflineDiarizerManagerModelsTest, WhenBothLoadsFailTheSecondErrorIsThrownAndTheModelsStayAsTheyWere) {
    serveStandIns();
    // The file is changed at the hub and not in the cache, so the fresh download after the purge
    // brings the same content and the second load fails as well.
    hub.changeFile(kRepository, revision(Repo::diarizer),
                   testsupport::HubFile::of("plda-parameters.json",
                                            nlohmann::json{{"tensors", {{"psi", {{"data_base64", ""}}}}}}.dump()));
    for (const bool installedBefore : {false, true}) {
        OfflineDiarizerManager manager(OfflineDiarizerConfig::defaults());
        if (installedBefore) manager.initialize(standIns.bundle());
        const ScopedAppLogTap tap("OfflineDiarizer");
        // The flag doubles as forceRedownload: with a set installed and no force, prepareModels
        // would return early and neither load would be tried.
        const auto error = testsupport::thrownBy<OfflineDiarizationError>(
            [&] { manager.prepareModels(root(), std::nullopt, installedBefore); });
        EXPECT_STREQ(error.what(), "Processing failed: PLDA psi tensor is empty");
        EXPECT_EQ(manager.models().has_value(), installedBefore);
        if (installedBefore) {
            EXPECT_EQ(manager.models()->pldaPsi, standIns.bundle().pldaPsi);
        }
        const std::vector<std::string> errors = tap.messages(AppLogger::Level::error);
        ASSERT_EQ(errors.size(), 2u);
        EXPECT_EQ(errors[0], "Initial offline diarizer model load failed: Processing failed: PLDA psi tensor is empty");
        EXPECT_EQ(errors[1], "Fallback offline diarizer model load failed: Processing failed: PLDA psi tensor is empty");
        // prepare without models takes the same path and throws the fallback's error.
        if (!installedBefore) {
            // With nothing installed, prepare() loads from the default root, which is this same
            // folder, and must pass the error on without running.
            EXPECT_THROW(manager.prepare(std::vector<float>(100, 0.1f)), OfflineDiarizationError);
            EXPECT_FALSE(manager.models().has_value());
        }
    }
}

TEST_F(OfflineDiarizerManagerModelsTest, PrewarmFailuresAreLoggedAndTheLoadStillSucceeds) {
    // The segmentation model fails its first prediction; the embedding stack still warms up.
    const auto failingSegmentation = SyntheticOfflineModel::segmentation(SyntheticOfflineModel::defaultClassOf,
                                                                         failingAt(0));
    serveModels(failingSegmentation->model(), standIns.embedding->model());
    OfflineDiarizerManager manager(OfflineDiarizerConfig::defaults());
    const ScopedAppLogTap tap("OfflineDiarizer");
    manager.prepareModels();
    ASSERT_TRUE(manager.models().has_value());
    const std::vector<std::string> debug = tap.messages(AppLogger::Level::debug);
    // One line for each prewarm step: a failure in the first must not keep the second from
    // running.
    ASSERT_EQ(debug.size(), 2u);
    EXPECT_EQ(debug[0], "Segmentation prewarm skipped: the synthetic offline model failed on purpose");
    EXPECT_TRUE(debug[1].starts_with("Embedding stack prewarmed in ")) << debug[1];
}

TEST_F(OfflineDiarizerManagerModelsTest, AnEmbeddingStackThatCannotBeBuiltSkipsItsPrewarmAndFailsTheRun) {
    platform::ml::ModelDescription withoutWeights = standIns.embedding->model()->modelDescription();
    withoutWeights.inputDescriptionsByName.erase("weights");
    serveModels(standIns.segmentation->model(),
                std::make_shared<testsupport::SyntheticModel>(
                    withoutWeights, [](const platform::ml::FeatureProvider&, platform::ml::ModelState*,
                                       platform::ml::PredictionContext&) {}));
    OfflineDiarizerManager manager(OfflineDiarizerConfig::defaults());
    const ScopedAppLogTap tap("OfflineDiarizer");
    // Must not throw: an embedding stack that cannot be built is only logged during the prewarm,
    // and the set is installed all the same.
    manager.prepareModels();
    const std::vector<std::string> debug = tap.messages(AppLogger::Level::debug);
    ASSERT_EQ(debug.size(), 2u);
    EXPECT_EQ(debug[1], "Embedding prewarm skipped: Model not loaded: Embedding model missing `weights` multiarray input");
    // The run builds the extractor anew and meets the same fault, which this time is thrown and
    // not logged away.
    const auto error = testsupport::thrownBy<OfflineDiarizationError>([&] { manager.prepare(std::vector<float>(100, 0.1f)); });
    EXPECT_EQ(error.message(), "Embedding model missing `weights` multiarray input");
}

// A cancelled load, or one of models no backend here opens, is not a damaged cache: nothing is
// purged, no second load is tried, and the error is thrown as it came.
TEST_F(OfflineDiarizerManagerModelsTest, AnIncurableLoadFailureKeepsTheCacheAndIsThrownAtOnce) {
    serveStandIns();
    // A file the hub does not know, in the folder a purge would delete. It outlives the call only
    // if no purge takes place.
    const fs::path marker = cache() / "kept.bin";
    testsupport::writeFile(marker, "cached");
    {
        OfflineDiarizerManager manager(OfflineDiarizerConfig::defaults());
        std::stop_source stop;
        // Requested before the load starts, so the cancellation does not depend on how fast the
        // loopback transfer is.
        stop.request_stop();
        ModelHub::TransferContext context;
        context.stop = stop.get_token();
        const ScopedAppLogTap tap("OfflineDiarizer");
        EXPECT_THROW(manager.prepareModels(root(), std::nullopt, false, context), platform::CancellationError);
        EXPECT_TRUE(fs::exists(marker));
        // A cancellation is not logged as a failed load, which would be the first sign of the
        // fallback path being taken.
        EXPECT_TRUE(tap.messages(AppLogger::Level::error).empty());
        EXPECT_FALSE(manager.models().has_value());
    }
    // A complete cache this time, so that the hub has nothing to fetch.
    OfflineDiarizerManager(OfflineDiarizerConfig::defaults()).prepareModels(root());
    // Written again so that the check below does not depend on what the complete load just before
    // did to the folder.
    testsupport::writeFile(marker, "cached");
    {
        registry.add(cache() / "Embedding.mlmodelc", [](const ModelConfiguration&) -> std::shared_ptr<platform::ml::Model> {
            // The kind decides the outcome. The invalidArray error in the fallback test led to a
            // purge and a second load, while unsupportedModel must not, since downloading the same
            // bundle again could not help.
            throw platform::ml::MLError(platform::ml::MLError::Kind::unsupportedModel, "no backend for this bundle");
        });
        OfflineDiarizerManager manager(OfflineDiarizerConfig::defaults());
        const ScopedAppLogTap tap("OfflineDiarizer");
        const auto error = testsupport::thrownBy<platform::ml::MLError>([&] { manager.prepareModels(root()); });
        EXPECT_EQ(error.kind(), platform::ml::MLError::Kind::unsupportedModel);
        EXPECT_TRUE(fs::exists(marker));
        EXPECT_TRUE(tap.messages(AppLogger::Level::error).empty());
        EXPECT_FALSE(manager.models().has_value());
    }
}

}  // namespace
}  // namespace coravox
