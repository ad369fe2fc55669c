/*
 * Drives the streaming diarizer against a toy model with predictable answers, and checks frame
 * counts, session life cycle, error paths and locking. SfdFixture wraps the toy in SfdHookedModel,
 * installs it in a diarizer and keeps a shared handle, so a test can set the hook or read the
 * recorded chunk lengths of the very object the diarizer runs. Synthetic voices are cut to exact
 * sample counts to place a chunk boundary where a test wants it. With the default preset the first
 * chunk needs 104 mel frames (16680 samples) and each later one 48 more (7680 samples); the
 * expected counts for that preset follow from these two steps.
 */
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/diarization-streaming/sortformer_diarizer.h"
#include "engine/diarization-streaming/testing/sortformer_diarizer_fixtures.h"
#include "engine/diarization-streaming/testing/sortformer_toy_voices.h"
#include "engine/diarization-streaming/testing/toy_sortformer_model.h"
#include "engine/foundation/system/app_logger.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/ml/model.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using sortformertest::makeToySortformerModel;
using sortformertest::ToySortformerOptions;

// The toy behind a hook that runs first in every prediction, on the diarizer's thread and under
// its lock; it also keeps each run's "chunk_lengths".
class SfdHookedModel final : public platform::ml::Model {
public:
    // The base class is initialized before inner_, so the description and configuration are read
    // while inner still holds the model; the move comes after.
    explicit SfdHookedModel(std::shared_ptr<platform::ml::Model> inner)
        : Model(inner->modelDescription(), inner->configuration()), inner_(std::move(inner)) {}

    // evaluate() reads this without taking mutex_, so it must be set or cleared only while no
    // prediction is running. An empty function is skipped.
    std::function<void()> hook;
    // Returns a copy made under the mutex, so the caller can compare it at leisure while later
    // runs append to the original.
    std::vector<std::int64_t> chunkLengths() const {
        const std::lock_guard<std::mutex> guard(mutex_);
        return chunkLengths_;
    }

protected:
    // Records the chunk length, runs the hook, then asks the inner model and passes on its outputs
    // under their own names. An output the toy leaves out is therefore missing for the diarizer
    // too.
    void evaluate(const platform::ml::FeatureProvider& input, platform::ml::ModelState*,
                  platform::ml::PredictionContext& output) const override {
        {
            // The inner scope frees the mutex before the hook runs. Otherwise a hook that called
            // chunkLengths() would lock the same std::mutex twice on one thread.
            const std::lock_guard<std::mutex> guard(mutex_);
            chunkLengths_.push_back(
                static_cast<std::int64_t>(testsupport::inputArray(input, "chunk_lengths").value(0)));
        }
        // The length is already recorded at this point, so a run that the hook ends by throwing
        // still shows up in chunkLengths(), although the inner model is never asked.
        if (hook) hook();
        const auto result = inner_->prediction(input);
        for (const std::string& name : result->featureNames()) output.setOutput(name, *result->featureValue(name));
    }

private:
    std::shared_ptr<platform::ml::Model> inner_;
    // Mutable, like the list it guards, because evaluate() is const and still has to record.
    mutable std::mutex mutex_;
    mutable std::vector<std::int64_t> chunkLengths_;
};

// The members are destroyed in reverse order, so the diarizer goes before the fixture lets go of
// the model it runs.
struct SfdFixture {
    SortformerConfig config;
    std::shared_ptr<SfdHookedModel> model;
    std::unique_ptr<SortformerDiarizer> diarizer;

    // One config shapes both the toy and the diarizer, so their geometries agree unless the
    // options carry metadata that says something else.
    explicit SfdFixture(SortformerConfig c = SortformerConfig::default_(), ToySortformerOptions options = {})
        : config(c),
          model(std::make_shared<SfdHookedModel>(makeToySortformerModel(c, options))),
          diarizer(std::make_unique<SortformerDiarizer>(c, DiarizerTimelineConfig::sortformerDefault())) {
        diarizer->initialize(SortformerModels(config, model, 0.0));
    }
};

// Copies the half-open range [from, to), so slices that share a bound join without a gap or a
// repeated sample. Nothing is checked: from <= to <= audio.size() must hold.
std::vector<float> sfdSlice(const std::vector<float>& audio, std::size_t from, std::size_t to) {
    return {audio.begin() + static_cast<std::ptrdiff_t>(from), audio.begin() + static_cast<std::ptrdiff_t>(to)};
}

// Compared in three forms below: as the bare detail, behind the "Invalid state: " prefix of
// what(), and inside a whole SortformerError.
const std::string kSfdReentryDetail =
    "SortformerDiarizer was called again from the thread that holds it; a progress callback must not call back "
    "into its diarizer";

// The missing model has to be noticed before the question whether any audio is waiting; otherwise
// a call on an empty buffer would quietly answer "nothing yet".
TEST(SortformerDiarizerTest, OperationsThatNeedTheModelFailWithoutOneEvenWithoutAudio) {
    SortformerDiarizer diarizer(SortformerConfig::default_(), DiarizerTimelineConfig::sortformerDefault());
    EXPECT_FALSE(diarizer.isAvailable());
    const std::vector<std::function<void()>> calls = {
        [&] { diarizer.process(); },
        [&] { diarizer.process(std::span<const float>(), std::nullopt); },
        [&] { diarizer.finalizeSession(); },
    };
    // The trace holds the index into calls, which is the only thing that tells the three lambdas
    // apart in a failure message.
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        const auto error = testsupport::thrownBy<SortformerError>(calls[i]);
        EXPECT_EQ(error.kind(), SortformerError::Kind::notInitialized);
        EXPECT_STREQ(error.what(), "Sortformer diarizer not initialized. Call initialize() first.");
    }
    // Audio is still buffered, and the chunk it makes waits for the model.
    diarizer.addAudio(sortformertest::voice(1, 16680));
    // 16680 samples are exactly one full first chunk, so this call has real work to do and must
    // still fail, leaving the frame count at 0.
    EXPECT_THROW(diarizer.process(), SortformerError);
    EXPECT_EQ(diarizer.numFramesProcessed(), 0);
}

TEST(SortformerDiarizerTest, ConstantPropertiesHoldForEveryPreset) {
    for (const SortformerConfig& config :
         {SortformerConfig::default_(), SortformerConfig::fastV2(), SortformerConfig::balancedV2_1(),
          SortformerConfig::highContextV2_1(), SortformerConfig::efficientV2_1()}) {
        SortformerDiarizer diarizer(config, DiarizerTimelineConfig::sortformerDefault());
        const Diarizer& common = diarizer;
        // The value is 1 / 0.08f worked out in double. The float nearest to 0.08 lies slightly
        // below it, so the rate comes out slightly above 12.5; the next check rules out a rounded
        // constant.
        EXPECT_EQ(common.modelFrameHz(), std::optional<double>(12.50000027939678));
        EXPECT_NE(*common.modelFrameHz(), 12.5);
        EXPECT_EQ(common.targetSampleRate(), std::optional<std::int64_t>(16000));
        EXPECT_EQ(common.numSpeakers(), std::optional<std::int64_t>(4));
    }
}

// Pins both chunk boundaries to the sample: one sample less gives no answer, and the missing
// sample alone then releases the chunk.
TEST(SortformerDiarizerTest, FirstAnswerComesWithTheFirstFullChunkAndLaterChunksAddSixFrames) {
    SfdFixture fx;
    Diarizer& diarizer = *fx.diarizer;
    // Enough for three chunks: (32040 - 200) / 160 + 1 = 200 mel frames, and the chunks become
    // ready at 104, 152 and 200.
    const auto audio = sortformertest::voice(1, 16680 + 2 * 7680);

    diarizer.addAudio(sfdSlice(audio, 0, 16679), std::nullopt);
    EXPECT_FALSE(diarizer.process());
    const auto first = diarizer.process(sfdSlice(audio, 16679, 16680), std::nullopt);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->chunkResult.startFrame(), 0);
    // 104 mel frames make 104 / 8 = 13 output frames: 6 of core, which are final, and 7 of
    // look-ahead, which the next chunk will predict again.
    EXPECT_EQ(first->chunkResult.finalizedFrameCount(), 6);
    EXPECT_EQ(first->chunkResult.tentativeFrameCount(), 7);
    ASSERT_EQ(first->chunkResult.finalizedPredictions().size(), 6u * 4u);
    ASSERT_EQ(first->chunkResult.tentativePredictions().size(), 7u * 4u);
    // The voice sits in band group 1, so slot 1 speaks in every frame.
    for (std::int64_t t = 0; t < 6; ++t) {
        for (std::int64_t s = 0; s < 4; ++s) {
            // Predictions are stored flat, frame by frame with four slots each, so slot s of frame
            // t sits at t * 4 + s; frame 2, slot 1 is element 9.
            const float p = first->chunkResult.finalizedPredictions()[t * 4 + s];
            if (s == 1) {
                EXPECT_GT(p, 0.9f) << t;
            } else {
                EXPECT_LT(p, 0.1f) << t << " " << s;
            }
        }
    }
    EXPECT_EQ(diarizer.numFramesProcessed(), 6);

    diarizer.addAudio(sfdSlice(audio, 16680, 16680 + 7679), std::nullopt);
    EXPECT_FALSE(diarizer.process());
    const auto second = diarizer.process(sfdSlice(audio, 16680 + 7679, 16680 + 7680), std::nullopt);
    ASSERT_TRUE(second);
    // The second chunk starts at 6 and not at 13, because the tentative frames of the first answer
    // never counted as processed.
    EXPECT_EQ(second->chunkResult.startFrame(), 6);
    EXPECT_EQ(second->chunkResult.finalizedFrameCount(), 6);
    EXPECT_EQ(second->chunkResult.tentativeFrameCount(), 7);

    // Two chunks ready at once come back as one answer.
    SfdFixture both;
    const auto update = both.diarizer->process(audio, std::nullopt);
    ASSERT_TRUE(update);
    // The whole audio arrives in one call, so the finalized parts of its three chunks are joined
    // to 3 * 6 = 18 frames. Of the look-ahead only the last chunk's 7 frames remain, since the
    // earlier ones were replaced by final frames.
    EXPECT_EQ(update->chunkResult.finalizedFrameCount(), 18);
    EXPECT_EQ(update->chunkResult.tentativeFrameCount(), 7);
    EXPECT_EQ(both.diarizer->timeline()->numFinalizedFrames(), 18);
}

// The FIFO length shows what the state update kept, and the recorded chunk lengths show what the
// model was given; together they pin how much context was added and cut off again.
TEST(SortformerDiarizerTest, FirstChunkHasNoLeftContextAndLaterOnesTheConfiguredOne) {
    SfdFixture fx;
    const auto audio = sortformertest::voice(2, 16680 + 2 * 7680);
    fx.diarizer->process(sfdSlice(audio, 0, 16680), std::nullopt);
    // 13 embedding frames with no left context and 7 of look-ahead leave a core of 6.
    EXPECT_EQ(fx.diarizer->state().fifoLength, 6);
    fx.diarizer->process(sfdSlice(audio, 16680, audio.size()), std::nullopt);
    // 14 frames from then on: 1 of left context, 6 of core, 7 of look-ahead.
    EXPECT_EQ(fx.diarizer->state().fifoLength, 18);
    // In mel frames, 8 to an output frame: 8 * (6 + 7) = 104 without left context, then 8 * (1 + 6
    // + 7) = 112.
    EXPECT_EQ(fx.model->chunkLengths(), (std::vector<std::int64_t>{104, 112, 112}));
    EXPECT_EQ(fx.diarizer->numFramesProcessed(), 18);
}

TEST(SortformerDiarizerTest, CoresShorterThanTheLeftContextKeepEveryFrame) {
    // Two frames of left context around one-frame cores: the second chunk has only one frame of
    // left context in front of its core, and the update is told so.
    const SortformerConfig config = SortformerConfig::make(std::nullopt, ModelNames::Sortformer::ModelPrecision::fp16,
                                                           1, 2, 1, 40, 188, 31, 0.2f, 3, 0.25f, 0.05f, 0.75f, 1.5f,
                                                           0.5f, false);
    SfdFixture fx(config);
    const auto audio = sortformertest::voice(0, 200 + 15 * 160 + 4 * 8 * 160);
    std::int64_t expectedStart = 0;
    std::size_t at = 0;
    // 16 mel frames make the first chunk; every 8 more make the next.
    for (std::size_t end : {std::size_t{200 + 15 * 160}, std::size_t{200 + 23 * 160}, std::size_t{200 + 31 * 160},
                            std::size_t{200 + 39 * 160}}) {
        SCOPED_TRACE(end);
        const auto update = fx.diarizer->process(sfdSlice(audio, at, end), std::nullopt);
        at = end;
        ASSERT_TRUE(update);
        EXPECT_EQ(update->chunkResult.startFrame(), expectedStart);
        EXPECT_EQ(update->chunkResult.finalizedFrameCount(), 1);
        EXPECT_EQ(update->chunkResult.tentativeFrameCount(), 1);
        ++expectedStart;
        // One frame joins the FIFO for each chunk. If the second update removed two frames of left
        // context where only one exists, a core frame would be lost and this count would fall
        // behind.
        EXPECT_EQ(fx.diarizer->state().fifoLength, expectedStart);
    }
}

// Finalizing has two sources of frames: a chunk that only the flush completes, and the look-ahead
// that no later chunk can confirm any more.
TEST(SortformerDiarizerTest, FinalizeCommitsTheLastLookAheadOnce) {
    SfdFixture fx;
    const auto audio = sortformertest::voice(3, 32000);
    // 199 mel frames streamed: two chunks; the flush brings 201, enough for a third.
    const auto streamed = fx.diarizer->process(audio, std::nullopt);
    ASSERT_TRUE(streamed);
    // Chunks are ready at 104 and 152 mel frames, but the third needs 200 and only 199 are there,
    // so 2 * 6 = 12 frames are processed.
    EXPECT_EQ(fx.diarizer->numFramesProcessed(), 12);

    const auto final = fx.diarizer->finalizeSession();
    ASSERT_TRUE(final);
    EXPECT_EQ(final->chunkResult.startFrame(), 12);
    // The third chunk gives its core of 6, and its 7 look-ahead frames are committed with it
    // because the session ends here: 12 + 13 = 25.
    EXPECT_EQ(final->chunkResult.finalizedFrameCount(), 6 + 7);
    EXPECT_EQ(final->chunkResult.tentativeFrameCount(), 0);
    EXPECT_EQ(fx.diarizer->numFramesProcessed(), 25);
    const auto timeline = fx.diarizer->timeline();
    EXPECT_EQ(timeline->numFinalizedFrames(), 25);
    EXPECT_TRUE(timeline->tentativePredictions().empty());
    ASSERT_TRUE(timeline->speakers().contains(3));
    EXPECT_FALSE(timeline->speakers().at(3)->finalizedSegments().empty());
    EXPECT_EQ(timeline->speakers().size(), 1u);

    // A second finalize, more audio and more processing change nothing.
    EXPECT_FALSE(fx.diarizer->finalizeSession());
    EXPECT_FALSE(fx.diarizer->process(audio, std::nullopt));
    fx.diarizer->addAudio(audio);
    EXPECT_FALSE(fx.diarizer->process());
    EXPECT_EQ(fx.diarizer->numFramesProcessed(), 25);
    EXPECT_EQ(timeline->numFinalizedFrames(), 25);
}

TEST(SortformerDiarizerTest, FinalizeWithoutANewChunkCommitsTheTimelinesLookAhead) {
    SfdFixture fx;
    // One chunk; the flush adds one mel frame, short of the second chunk's 152.
    fx.diarizer->process(sortformertest::voice(0, 16680), std::nullopt);
    const auto final = fx.diarizer->finalizeSession();
    ASSERT_TRUE(final);
    // No further chunk runs, so the answer consists of the 7 tentative frames of the first chunk,
    // which begin right after its 6 final ones. The processed count moves on with them, from 6 to
    // 13.
    EXPECT_EQ(final->chunkResult.startFrame(), 6);
    EXPECT_EQ(final->chunkResult.finalizedFrameCount(), 7);
    EXPECT_EQ(fx.diarizer->numFramesProcessed(), 13);
    EXPECT_EQ(fx.diarizer->timeline()->numFinalizedFrames(), 13);
}

TEST(SortformerDiarizerTest, FinalizeWithoutAudioAnswersNothingButEndsTheSession) {
    SfdFixture fx;
    ScopedAppLogTap tap("SortformerDiarizerPipeline");
    EXPECT_FALSE(fx.diarizer->finalizeSession());
    EXPECT_EQ(fx.diarizer->numFramesProcessed(), 0);
    // Finalized: audio is refused from now on.
    fx.diarizer->addAudio(sortformertest::voice(0, 16680));
    EXPECT_FALSE(fx.diarizer->process());
    // The tap covers all three calls, so this also says that finalizing without audio and
    // processing afterwards add no warning to the one for the refused audio.
    EXPECT_EQ(tap.messages(AppLogger::Level::warning).size(), 1u);
}

// After a reset nothing of the old session may show: neither its frames and speakers, nor its
// speaker state, nor its left context.
TEST(SortformerDiarizerTest, ResetAfterFinalizeStartsAFreshSession) {
    SfdFixture fx;
    const auto audio = sortformertest::voice(1, 16680);
    fx.diarizer->process(audio, std::nullopt);
    fx.diarizer->finalizeSession();
    // Guards the comparison below: if the state were still empty here, finding it equal to a fresh
    // one after the reset would prove nothing.
    ASSERT_GT(fx.diarizer->state().fifoLength, 0);

    {
        ScopedAppLogTap tap("SortformerDiarizerPipeline");
        fx.diarizer->reset();
        EXPECT_EQ(tap.messages(AppLogger::Level::debug), std::vector<std::string>{"Sortformer state reset"});
    }
    EXPECT_TRUE(fx.diarizer->isAvailable());
    EXPECT_EQ(fx.diarizer->numFramesProcessed(), 0);
    EXPECT_EQ(fx.diarizer->state(), SortformerStreamingState(fx.config));
    EXPECT_EQ(fx.diarizer->timeline()->numFrames(), 0);
    EXPECT_TRUE(fx.diarizer->timeline()->speakers().empty());

    const auto update = fx.diarizer->process(audio, std::nullopt);
    ASSERT_TRUE(update);
    EXPECT_EQ(update->chunkResult.startFrame(), 0);
    EXPECT_EQ(update->chunkResult.finalizedFrameCount(), 6);
    // A length of 104 instead of 112 shows that the chunk was cut as the first of a session,
    // without left context from the audio before the reset.
    EXPECT_EQ(fx.model->chunkLengths().back(), 104);
}

// A chunk leaves the buffer before the model runs, so after an error it is not tried again; frames
// and speaker state move only after a successful run.
TEST(SortformerDiarizerTest, AFailingModelRunLosesItsChunkAndCountsNothing) {
    ToySortformerOptions options;
    options.omitPredictions = true;
    SfdFixture fx(SortformerConfig::default_(), options);
    const auto error = testsupport::thrownBy<SortformerError>(
        [&] { fx.diarizer->process(sortformertest::voice(0, 16680 + 7680), std::nullopt); });
    EXPECT_EQ(error, SortformerError::inferenceFailed("Missing speaker_preds or speaker_preds_out"));
    EXPECT_EQ(fx.diarizer->numFramesProcessed(), 0);
    EXPECT_EQ(fx.diarizer->state(), SortformerStreamingState(fx.config));
    // The failed chunk was cut; the one after it is still buffered.
    EXPECT_THROW(fx.diarizer->process(), SortformerError);
    // SfdHookedModel records a length before it asks the toy, so failed runs are listed too. 112
    // for the second run shows that the chunk loop had moved past the first chunk although its run
    // failed.
    EXPECT_EQ(fx.model->chunkLengths(), (std::vector<std::int64_t>{104, 112}));
}

// The slot count and frame length must fit the model's output, so they are replaced whatever the
// caller passes, while thresholds and gap lengths stay the caller's.
TEST(SortformerDiarizerTest, TheTimelineTakesItsShapeFromTheModelAndTheRestFromTheCaller) {
    // Voices 0, 1, 0, 1 for 3 s each: 145 frames of 0.08 s, each voice twice on its own slot.
    const SortformerConfig config = SortformerConfig::default_();
    const std::vector<float> audio = sortformertest::voicesInTurn({0, 1, 0, 1}, 48000);
    // Wrong in slot count and frame length on purpose, and with a threshold and gap of its own, so
    // that replaced and preserved fields are tested in one record.
    DiarizerTimelineConfig padded = DiarizerTimelineConfig::defaults(2, 0.16f);
    padded.onsetThreshold = 0.6f;
    padded.minFramesOff = 3;
    const struct {
        const char* name;
        DiarizerTimelineConfig timeline;
    } cases[] = {
        {"the model's defaults", DiarizerTimelineConfig::sortformerDefault()},
        {"a plain record (one slot)", DiarizerTimelineConfig{}},
        {"two slots", DiarizerTimelineConfig::defaults(2, 0.08f)},
        {"three slots", DiarizerTimelineConfig::defaults(3, 0.08f)},
        {"another frame length", DiarizerTimelineConfig::defaults(4, 0.5f)},
        {"own threshold and gap", padded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SortformerDiarizer diarizer(config, c.timeline);
        diarizer.initialize(SortformerModels(config, makeToySortformerModel(config), 0.0));
        const auto timeline = diarizer.processComplete(audio, std::nullopt, std::nullopt, true, nullptr);

        EXPECT_EQ(timeline->config(), timelineConfigShapedBy(c.timeline, 4, config.frameDurationSeconds()));
        EXPECT_EQ(timeline->config().onsetThreshold, c.timeline.onsetThreshold);
        EXPECT_EQ(timeline->config().minFramesOff, c.timeline.minFramesOff);
        // 192000 samples give 1201 mel frames after the flush. That is 1 + (1201 - 104) / 48 = 23
        // chunks, so 23 * 6 = 138 core frames plus the last 7 of look-ahead make 145.
        EXPECT_EQ(timeline->numFinalizedFrames(), 145);
        EXPECT_NEAR(timeline->duration(), 11.6f, 1e-4f);
        const auto speech = sortformertest::speechBySlot(*timeline);
        ASSERT_EQ(speech.size(), 2u);
        EXPECT_EQ(speech.at(0).first, 2);
        EXPECT_NEAR(speech.at(0).second, 6.0f, 1e-4f);
        EXPECT_EQ(speech.at(1).first, 2);
        // The audio lasts 12 s but the frames end at 145 * 0.08 = 11.6 s, so the last turn, which
        // belongs to slot 1, is 0.4 s shorter than the 3 s spoken.
        EXPECT_NEAR(speech.at(1).second, 5.6f, 1e-4f);
    }
}

// A mismatch is reported but not refused. A model without metadata gives nothing to compare, so it
// must not be reported as a mismatch.
TEST(SortformerDiarizerTest, AGeometryMismatchIsLoggedOnceAndTheModelStillInstalls) {
    const SortformerConfig ours = SortformerConfig::default_();
    const std::string expected =
        "Sortformer config mismatch \u2014 diarizer config does not match the loaded model. This produces incorrect "
        "and much slower diarization (issue #726). diarizer(chunkLen=6, leftCtx=1, rightCtx=7, fifoLen=40, "
        "spkcacheLen=188) vs model(chunkLen=6, leftCtx=1, rightCtx=7, fifoLen=188, spkcacheLen=188). Construct "
        "SortformerDiarizer with the SortformerConfig matching the model variant.";
    const struct {
        const char* name;
        std::optional<std::map<std::string, std::string>> metadata;
        std::vector<std::string> errors;
    } cases[] = {
        {"other variant", sortformertest::toyGeometryMetadata(SortformerConfig::balancedV2()), {expected}},
        {"same geometry", sortformertest::toyGeometryMetadata(ours), {}},
        {"no metadata", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ToySortformerOptions options;
        options.metadata = c.metadata;
        ScopedAppLogTap tap("SortformerDiarizerPipeline");
        SfdFixture fx(ours, options);
        EXPECT_EQ(tap.messages(AppLogger::Level::error), c.errors);
        // The info line is checked in each case, so the error line comes in addition to the normal
        // installation and does not replace it.
        EXPECT_EQ(tap.messages(AppLogger::Level::info),
                  std::vector<std::string>{"Sortformer initialized with pre-loaded models"});
        EXPECT_TRUE(fx.diarizer->isAvailable());
        EXPECT_TRUE(fx.diarizer->process(sortformertest::voice(0, 16680), std::nullopt));
    }
}

TEST(SortformerDiarizerTest, InitializeFromAPathLoadsAndALoadErrorChangesNothing) {
    testsupport::SyntheticModelRegistry registry;
    const SortformerConfig config = SortformerConfig::default_();
    // The package path leads to the compiled path, under which the loader is registered. That is
    // why the configuration is looked up by the compiled path below.
    registry.addPackage("/models/toy.mlpackage", "/models/toy.mlmodelc");
    registry.add("/models/toy.mlmodelc", [&](const platform::ml::ModelConfiguration&) {
        return std::shared_ptr<platform::ml::Model>(makeToySortformerModel(config));
    });
    SortformerDiarizer diarizer(config, DiarizerTimelineConfig::sortformerDefault());

    EXPECT_ANY_THROW(diarizer.initialize("/models/missing.mlpackage", platform::ml::ComputeUnits::cpuOnly));
    EXPECT_FALSE(diarizer.isAvailable());

    // Opened after the failed load, so the two info lines counted below belong to the successful
    // one.
    ScopedAppLogTap tap("SortformerDiarizerPipeline");
    diarizer.initialize("/models/toy.mlpackage", platform::ml::ComputeUnits::cpuOnly);
    EXPECT_TRUE(diarizer.isAvailable());
    EXPECT_EQ(registry.lastConfiguration("/models/toy.mlmodelc")->computeUnits, platform::ml::ComputeUnits::cpuOnly);
    const auto infos = tap.messages(AppLogger::Level::info);
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0], "Initializing Sortformer diarizer (combined pipeline mode)");
    EXPECT_TRUE(infos[1].starts_with("Sortformer initialized in ")) << infos[1];
    EXPECT_TRUE(infos[1].ends_with("s")) << infos[1];
    // The prefix has no point of its own, so the first point must come one character after it:
    // exactly one digit stands before the decimals. This holds for loads under ten seconds.
    EXPECT_EQ(infos[1].find('.'), std::string("Sortformer initialized in ").size() + 1) << infos[1];

    // A failed reload leaves the running session as it was.
    diarizer.process(sortformertest::voice(0, 16680), std::nullopt);
    // The load has to succeed before anything of the session is touched; the 6 frames processed so
    // far must survive the error.
    EXPECT_ANY_THROW(diarizer.initialize("/models/missing.mlpackage", std::nullopt));
    EXPECT_TRUE(diarizer.isAvailable());
    EXPECT_EQ(diarizer.numFramesProcessed(), 6);
}

TEST(SortformerDiarizerTest, CleanupDropsTheModelsUntilInitializedAgain) {
    SfdFixture fx;
    fx.diarizer->process(sortformertest::voice(0, 16680), std::nullopt);
    {
        ScopedAppLogTap tap("SortformerDiarizerPipeline");
        fx.diarizer->cleanup();
        EXPECT_EQ(tap.messages(AppLogger::Level::info), std::vector<std::string>{"Sortformer resources cleaned up"});
    }
    EXPECT_FALSE(fx.diarizer->isAvailable());
    EXPECT_EQ(fx.diarizer->numFramesProcessed(), 0);
    // Cleanup goes further than reset: the state is emptied altogether, whereas a reset leaves one
    // equal to a state newly made from the config. Initializing again brings that state back.
    EXPECT_TRUE(fx.diarizer->state().meanSilenceEmbedding.empty());
    EXPECT_EQ(fx.diarizer->timeline()->numFrames(), 0);
    EXPECT_THROW(fx.diarizer->process(), SortformerError);

    fx.diarizer->initialize(SortformerModels(fx.config, fx.model, 0.0));
    EXPECT_EQ(fx.diarizer->state(), SortformerStreamingState(fx.config));
    const auto update = fx.diarizer->process(sortformertest::voice(0, 16680), std::nullopt);
    ASSERT_TRUE(update);
    EXPECT_EQ(update->chunkResult.startFrame(), 0);
}

// The lock is not recursive for callers: re-entry from the thread that holds it is detected and
// thrown as an error, where simply waiting would never end.
TEST(SortformerDiarizerTest, ACallBackFromUnderTheLockThrowsAndTheLockIsReleased) {
    SfdFixture fx;
    SortformerDiarizer& diarizer = *fx.diarizer;
    const auto audio = sortformertest::voice(0, 16680 + 7680);

    // Asked and answered inside the model run: the nested call fails, the outer one goes on.
    std::vector<SortformerError> nested;
    // The hook catches the error itself, so the model run goes on and the outer call still returns
    // its chunk.
    fx.model->hook = [&] {
        try {
            diarizer.numFramesProcessed();
        } catch (const SortformerError& error) {
            nested.push_back(error);
        }
    };
    ASSERT_TRUE(diarizer.process(sfdSlice(audio, 0, 16680), std::nullopt));
    ASSERT_EQ(nested.size(), 1u);
    EXPECT_EQ(nested[0].kind(), SortformerError::Kind::invalidState);
    EXPECT_EQ(nested[0].detail(), kSfdReentryDetail);
    EXPECT_EQ(std::string(nested[0].what()), "Invalid state: " + kSfdReentryDetail);

    // Left to escape, the nested error ends the outer call.
    fx.model->hook = [&] { diarizer.process(); };
    const auto escaped = testsupport::thrownBy<SortformerError>(
        [&] { diarizer.process(sfdSlice(audio, 16680, audio.size()), std::nullopt); });
    EXPECT_EQ(escaped, SortformerError::invalidState(kSfdReentryDetail));

    // Released: this thread and another one get in again, and the diarizer keeps working.
    fx.model->hook = nullptr;
    EXPECT_EQ(diarizer.numFramesProcessed(), 6);
    std::int64_t seenElsewhere = -1;
    std::thread([&] { seenElsewhere = diarizer.numFramesProcessed(); }).join();
    // join() comes before this read, so the other thread's write is visible and there is no race.
    // The initial -1 could not be mistaken for a real count.
    EXPECT_EQ(seenElsewhere, 6);
    const auto later = diarizer.process(sortformertest::voice(0, 7680), std::nullopt);
    ASSERT_TRUE(later);
    // The second chunk was lost with the escaped error and its frames were never counted, so the
    // chunk after it starts at frame 6 as well.
    EXPECT_EQ(later->chunkResult.startFrame(), 6);
}

TEST(SortformerDiarizerTest, ReadersOnOtherThreadsWaitForTheLockInsteadOfFailing) {
    SfdFixture fx;
    const auto audio = sortformertest::voice(1, 16000 * 10);
    std::atomic<bool> done{false};
    // Written only by the reader thread until join(), and read by the test only afterwards, so it
    // needs no lock of its own.
    std::vector<std::int64_t> seen;
    std::thread reader([&] {
        while (!done.load()) {
            seen.push_back(fx.diarizer->numFramesProcessed());
            fx.diarizer->timeline()->numFinalizedFrames();
        }
    });
    for (std::size_t at = 0; at < audio.size(); at += 1000) {
        fx.diarizer->process(sfdSlice(audio, at, std::min(audio.size(), at + 1000)), std::nullopt);
    }
    done.store(true);
    reader.join();
    // Every value a reader saw is a whole number of chunks, never going back.
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // process() holds the lock for the whole chunk, so a reader sees the count before or after
        // one and never a value in between.
        EXPECT_EQ(seen[i] % 6, 0);
        if (i > 0) {
            EXPECT_GE(seen[i], seen[i - 1]);
        }
    }
    // 999 mel frames streamed: the first chunk takes 104, each later one 48 more.
    EXPECT_EQ(fx.diarizer->numFramesProcessed(), 6 * ((999 - 104) / 48 + 1));
}

// The token is looked at once a chunk is ready, after the chunk is cut and before the model runs.
// A stop therefore costs that chunk, but leaves no half-done update.
TEST(SortformerDiarizerTest, AStopRequestEndsTheChunkLoop) {
    SfdFixture fx;
    std::stop_source stop;
    fx.diarizer->setStopToken(stop.get_token());
    stop.request_stop();
    // Nothing ready: nothing to cancel.
    EXPECT_FALSE(fx.diarizer->process(sortformertest::voice(0, 16000), std::nullopt));
    EXPECT_THROW(fx.diarizer->process(sortformertest::voice(0, 680), std::nullopt), platform::CancellationError);
    EXPECT_TRUE(fx.model->chunkLengths().empty());
    EXPECT_EQ(fx.diarizer->numFramesProcessed(), 0);

    // The cut chunk is gone; the next one follows it.
    fx.diarizer->setStopToken({});
    EXPECT_FALSE(fx.diarizer->process());
    const auto update = fx.diarizer->process(sortformertest::voice(0, 7680), std::nullopt);
    ASSERT_TRUE(update);
    EXPECT_EQ(update->chunkResult.startFrame(), 0);
    // The cancelled chunk never reached the model, so the only recorded run is the second one,
    // with left context. Its frames still start at 0, because none had been counted.
    EXPECT_EQ(fx.model->chunkLengths(), std::vector<std::int64_t>{112});
}

TEST(SortformerDiarizerTest, SpeakersLandOnTheirOwnSlotsOfTheTimeline) {
    SfdFixture fx;
    std::vector<float> audio = sortformertest::voice(0, 32000);
    const auto silence = sortformertest::silence(16000);
    const auto other = sortformertest::voice(2, 32000);
    audio.insert(audio.end(), silence.begin(), silence.end());
    audio.insert(audio.end(), other.begin(), other.end());
    // The closing second of silence lets the second voice end inside the processed frames: 96000
    // samples yield 73 frames, and the voice stops near frame 62.5.
    audio.insert(audio.end(), silence.begin(), silence.end());
    // Pieces of 0.1 s, as a capture callback hands them over.
    for (std::size_t at = 0; at < audio.size(); at += 1600) {
        fx.diarizer->process(sfdSlice(audio, at, std::min(audio.size(), at + 1600)), std::nullopt);
    }
    fx.diarizer->finalizeSession();
    const auto speakers = fx.diarizer->timeline()->speakers();
    ASSERT_TRUE(speakers.contains(0));
    ASSERT_TRUE(speakers.contains(2));
    EXPECT_EQ(speakers.size(), 2u);
    const auto first = speakers.at(0)->finalizedSegments();
    const auto second = speakers.at(2)->finalizedSegments();
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    // 2 s at 12.5 frames per second each, with the pause of 1 s between them.
    EXPECT_NEAR(static_cast<double>(first[0].startFrame), 0.0, 1.0);
    EXPECT_NEAR(static_cast<double>(first[0].endFrame), 25.0, 1.0);
    // 3 s * 12.5 is 37.5, which is no whole frame, so the bounds need a tolerance.
    EXPECT_NEAR(static_cast<double>(second[0].startFrame), 37.5, 1.0);
    EXPECT_NEAR(static_cast<double>(second[0].endFrame), 62.5, 1.5);
}

}  // namespace
}  // namespace coravox
