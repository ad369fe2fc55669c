/*
 * Checks the powerset segmentation step against synthetic models whose scores the tests choose, so
 * the expected activity rows follow from a known best class per frame. Tests build a model from a
 * class table, a scoring function or a bare output shape, run getSegments on it, and compare the
 * audio the model received or the rows that came back. Failures are caught by type, which keeps
 * the processor's own DiarizerError apart from an MLError thrown inside the model.
 */
#include "engine/diarization/online/segmentation_processor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "engine/diarization/online/testing/synthetic_segmentation_model.h"
#include "engine/foundation/core/diarizer_error.h"
#include "platform/ml/ml_error.h"
#include "platform/ml/model_description.h"
#include "platform/ml/multi_array.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using diarizationtest::powersetClass;
using diarizationtest::SyntheticSegmentationModel;
using diarizationtest::SyntheticSegmentationOptions;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using SpeakerActivity = std::vector<std::vector<float>>;

// A small model: 16 samples in, `frames` frames out.
SyntheticSegmentationOptions smallSegmentationOptions(std::int64_t frames = 7) {
    // Seven frames by default, so a table with one entry per frame can show each of the seven
    // classes once.
    SyntheticSegmentationOptions options;
    options.samples = 16;
    options.frames = frames;
    return options;
}

// The activity rows of the table's classes, in class order.
const SpeakerActivity kPowersetRows{
    {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1},
};

// Pointer equality after the copy shows that both processors use one optimizer instead of each
// making its own.
TEST(SegmentationProcessorTest, TheOwnerGetsALoggerAndAnOptimizer) {
    const SegmentationProcessor processor;
    EXPECT_EQ(processor.logger.category(), "Segmentation");
    ASSERT_NE(processor.memoryOptimizer, nullptr);
    const SegmentationProcessor copy = processor;
    EXPECT_EQ(copy.memoryOptimizer, processor.memoryOptimizer);
}

TEST(SegmentationProcessorTest, TheChunkIsPaddedOrCutToTheInput) {
    struct Case {
        std::size_t chunkLength;
        std::size_t copied;
    };
    for (const Case c : {Case{0, 0}, Case{10, 10}, Case{16, 16}, Case{40, 16}}) {
        // A new model per case keeps exactly one recorded input, and an empty table will do
        // because only the input is examined.
        const auto model = SyntheticSegmentationModel::fromTable({}, smallSegmentationOptions());
        std::vector<float> chunk(c.chunkLength);
        // The ramp starts at 1, so no real sample can be mistaken for zero padding: length 10 must
        // arrive as 1 ... 10 and six zeros, length 40 as 1 ... 16.
        std::iota(chunk.begin(), chunk.end(), 1.0f);
        SegmentationProcessor().getSegments(chunk, *model->model(), 16);
        std::vector<float> expected(16, 0.0f);
        std::copy_n(chunk.begin(), c.copied, expected.begin());
        ASSERT_EQ(model->receivedAudio().size(), 1u);
        EXPECT_EQ(model->receivedAudio()[0], expected) << c.chunkLength;
    }
}

TEST(SegmentationProcessorTest, EachClassMarksItsSpeakers) {
    // Frame f scores class f best, so the result must equal the powerset table row by row.
    const auto model = SyntheticSegmentationModel::fromTable({0, 1, 2, 3, 4, 5, 6}, smallSegmentationOptions());
    // Passes the shared pointer itself, which takes the other overload than the tests that
    // dereference it.
    const SegmentationResult result = SegmentationProcessor().getSegments({}, model->model(), 16);
    ASSERT_EQ(result.segments.size(), 1u);
    EXPECT_EQ(result.segments[0], kPowersetRows);
    // The model's own output comes along.
    ASSERT_NE(result.featureProvider, nullptr);
    const auto segments = result.featureProvider->multiArrayValue("segments");
    ASSERT_TRUE(segments.has_value());
    EXPECT_EQ(segments->shape(), (MultiArray::Shape{1, 7, 7}));
    // Batch 0, frame 6, class 6: the last table entry, holding the winning score.
    EXPECT_EQ(segments->value({0, 6, 6}), 1.0);
    // The order of the speakers does not matter to the helper: {2, 1} is the same pair as 1+2,
    // class 6.
    EXPECT_EQ(powersetClass({2, 1}), 6);
    EXPECT_EQ(powersetClass({}), 0);
}

TEST(SegmentationProcessorTest, TheFirstOfEqualScoresWins) {
    struct Case {
        std::vector<float> scores;
        std::vector<float> speakers;
    };
    // Every ordered comparison with NaN is false, so a search that took class 0's NaN as its first
    // best would never leave it. The last case puts NaN there on purpose: 0.1 at class 1 must
    // still be accepted, then lose to 0.2 at class 6, which is speakers 1 and 2.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Case> cases{
        {{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, {0, 0, 0}},  // all equal: class 0, nobody
        {{0, 0.9f, 0.9f, 0, 0, 0, 0.9f}, {1, 0, 0}},              // class 1 before 2 and 6
        {{-3, -2, -1, -1, -5, -5, -5}, {0, 1, 0}},                // negative scores, class 2
        {{nan, 0.1f, nan, nan, nan, nan, 0.2f}, {0, 1, 1}},       // a NaN never wins
    };
    for (const Case& c : cases) {
        // The scoring function holds a reference to c, which is enough because the model does not
        // outlive this loop pass.
        const SyntheticSegmentationModel model([&](std::int64_t, std::span<const float>) { return c.scores; },
                                               smallSegmentationOptions(3));
        const SegmentationResult result = SegmentationProcessor().getSegments({}, *model.model(), 16);
        // The three frames get the same scores, so one expected row is repeated. The score of
        // class 1 differs in each case and so names the one that failed.
        EXPECT_EQ(result.segments[0], SpeakerActivity(3, c.speakers)) << c.scores[1];
    }
}

// Uses the helper's default sizes, 160000 samples and 589 frames, with a chunk 40000 samples too
// long. The scores depend on audio[0], so class 6 can win only if the chunk really reached the
// model; frames 99 and 100 pin the change to the exact frame.
TEST(SegmentationProcessorTest, TheRealContractGivesBestClassSixAsSpeakersOneAndTwo) {
    const auto model = SyntheticSegmentationModel::scoringBest(
        [](std::int64_t frame, std::span<const float> audio) { return audio[0] > 0.5f && frame >= 100 ? 6 : 0; });
    const std::vector<float> chunk(200000, 1.0f);
    const SegmentationResult result = SegmentationProcessor().getSegments(chunk, model->model(), 160000);
    ASSERT_EQ(result.segments[0].size(), 589u);
    EXPECT_EQ(result.segments[0][99], (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(result.segments[0][100], (std::vector<float>{0, 1, 1}));
    EXPECT_EQ(result.segments[0][588], (std::vector<float>{0, 1, 1}));
    EXPECT_EQ(model->receivedAudio()[0].size(), 160000u);
}

TEST(SegmentationProcessorTest, AStridedOutputIsReadThroughItsStrides) {
    SyntheticSegmentationOptions options = smallSegmentationOptions();
    options.stridedOutput = true;
    // The table runs backwards, so the rows must come back in reverse class order.
    const auto model = SyntheticSegmentationModel::fromTable({6, 5, 4, 3, 2, 1, 0}, options);
    const SegmentationResult result = SegmentationProcessor().getSegments({}, *model->model(), 16);
    // Guards the test itself: with a contiguous output, a reader that ignored strides would pass
    // as well.
    EXPECT_FALSE(result.featureProvider->multiArrayValue("segments")->isContiguous());
    EXPECT_EQ(result.segments[0], SpeakerActivity(kPowersetRows.rbegin(), kPowersetRows.rend()));
}

TEST(SegmentationProcessorTest, AMissingSegmentsOutputIsAProcessingFailure) {
    SyntheticSegmentationOptions options = smallSegmentationOptions();
    // The model still predicts normally, but its only output goes by a name the processor does not
    // look up.
    options.outputName = "logits";
    const auto model = SyntheticSegmentationModel::fromTable({1}, options);
    const auto error =
        testsupport::thrownBy<DiarizerError>([&] { SegmentationProcessor().getSegments({}, *model->model(), 16); });
    EXPECT_EQ(error.kind(), DiarizerError::Kind::processingFailed);
    EXPECT_STREQ(error.what(), "Processing failed: Missing segments output from segmentation model");
}

// A model whose "segments" has the given shape; batch 0, frame f scores class f % classes highest
// and every other element is large, so a read past batch 0 shows.
std::shared_ptr<testsupport::SyntheticModel> shapedSegmentationModel(MultiArray::Shape shape) {
    // The input is fixed at 16 samples, so callers must pass a chunkSize of 16; only the output
    // shape varies.
    platform::ml::ModelDescription description;
    description.inputDescriptionsByName =
        platform::ml::describe({platform::ml::multiArrayFeature("audio", {1, 1, 16}, MultiArrayDataType::float32)});
    description.outputDescriptionsByName =
        platform::ml::describe({platform::ml::multiArrayFeature("segments", shape, MultiArrayDataType::float32)});
    return std::make_shared<testsupport::SyntheticModel>(
        std::move(description),
        [shape](const platform::ml::FeatureProvider&, platform::ml::ModelState*, platform::ml::PredictionContext& out) {
            MultiArray segments = out.makeOutput("segments", shape, MultiArrayDataType::float32);
            // Shapes of fewer than three dimensions count as one class per frame, just to have
            // something to fill. A class dimension of 0 never reaches the divisions below, because
            // the array then has no elements and the loop does not run.
            const std::int64_t classes = shape.size() >= 3 ? shape[2] : 1;
            // The lower limit of 1 avoids dividing by zero for an empty batch. For {2, 4, 7} this
            // is 56 / 2 = 28, so elements 28 and up belong to batch 1 and get 1000.
            const std::int64_t perBatch =
                segments.count() / static_cast<std::size_t>(std::max<std::int64_t>(shape[0], 1));
            for (std::size_t i = 0; i < segments.count(); ++i) {
                const auto at = static_cast<std::int64_t>(i);
                const bool batchZero = at < perBatch;
                // For {1, 4, 7}, element 8 is frame 8 / 7 = 1 and class 8 % 7 = 1, so it scores 1;
                // element 9 is class 2 of the same frame and scores 0.
                const std::int64_t frame = at / classes % (shape.size() >= 2 ? shape[1] : 1);
                segments.setValue(i, batchZero ? (at % classes == frame % classes ? 1.0 : 0.0) : 1000.0);
            }
            out.setOutput("segments", platform::ml::FeatureValue(segments));
        });
}

TEST(SegmentationProcessorTest, ShapesOutsideTheContractAreRefusedOrReadSafely) {
    // In order: two dimensions, one dimension, eight classes where the table has seven, no batch,
    // no class, and a fourth dimension that is not 1.
    for (const MultiArray::Shape& shape :
         std::vector<MultiArray::Shape>{{4, 7}, {28}, {1, 4, 8}, {0, 4, 7}, {1, 4, 0}, {1, 4, 7, 2}}) {
        const auto model = shapedSegmentationModel(shape);
        const auto error =
            testsupport::thrownBy<DiarizerError>([&] { SegmentationProcessor().getSegments({}, *model, 16); });
        EXPECT_EQ(error.kind(), DiarizerError::Kind::processingFailed) << platform::ml::describeShape(shape);
        // The message must quote the refused shape, so that a log line is enough to tell which
        // output was wrong.
        EXPECT_NE(std::string(error.what()).find(platform::ml::describeShape(shape)), std::string::npos)
            << error.what();
    }
    // Within bounds: batch 0 of two, a trailing unit dimension, fewer classes.
    const SpeakerActivity firstFour(kPowersetRows.begin(), kPowersetRows.begin() + 4);
    // The temporary shared pointer owns the model until the end of the full expression, so it can
    // be dereferenced in place.
    EXPECT_EQ(SegmentationProcessor().getSegments({}, *shapedSegmentationModel({2, 4, 7}), 16).segments[0], firstFour);
    EXPECT_EQ(SegmentationProcessor().getSegments({}, *shapedSegmentationModel({1, 4, 7, 1}), 16).segments[0],
              firstFour);
    // With three classes the best class wraps round: frame 3 scores 3 % 3 = 0, so its row is
    // silent again.
    EXPECT_EQ(SegmentationProcessor().getSegments({}, *shapedSegmentationModel({1, 4, 3}), 16).segments[0],
              (SpeakerActivity{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}}));
    // No frames is a valid result, not a failure: the batch entry exists and holds no rows.
    EXPECT_TRUE(SegmentationProcessor().getSegments({}, *shapedSegmentationModel({1, 0, 7}), 16).segments[0].empty());
}

TEST(SegmentationProcessorTest, TheModelsErrorPassesUnchanged) {
    platform::ml::ModelDescription description;
    description.inputDescriptionsByName =
        platform::ml::describe({platform::ml::multiArrayFeature("audio", {1, 1, 16}, MultiArrayDataType::float32)});
    description.outputDescriptionsByName =
        platform::ml::describe({platform::ml::multiArrayFeature("segments", {1, 4, 7}, MultiArrayDataType::float32)});
    const testsupport::SyntheticModel failing(
        std::move(description),
        [](const platform::ml::FeatureProvider&, platform::ml::ModelState*, platform::ml::PredictionContext&) {
            throw platform::ml::MLError(platform::ml::MLError::Kind::predictionFailed, "the network gave up");
        });
    // Catching MLError itself shows that the processor does not wrap the model's failure in a
    // DiarizerError; kind and text must both survive.
    const auto error =
        testsupport::thrownBy<platform::ml::MLError>([&] { SegmentationProcessor().getSegments({}, failing, 16); });
    EXPECT_EQ(error.kind(), platform::ml::MLError::Kind::predictionFailed);
    EXPECT_STREQ(error.what(), "the network gave up");
}

TEST(SegmentationProcessorTest, NoChunkSizeOrNoModelIsRefused) {
    const auto model = SyntheticSegmentationModel::fromTable({}, smallSegmentationOptions());
    // Zero and a negative size stand for the two ways of being below 1.
    for (const std::int64_t size : {0, -5}) {
        const auto error = testsupport::thrownBy<DiarizerError>(
            [&] { SegmentationProcessor().getSegments({}, *model->model(), size); });
        EXPECT_EQ(error.kind(), DiarizerError::Kind::processingFailed);
    }
    // The size is refused before any prediction, so the model was never run.
    EXPECT_EQ(model->predictionCount(), 0u);
    // Only the pointer overload can be given no model. That is reported as notInitialized, a
    // different kind from a bad size or output.
    const auto error = testsupport::thrownBy<DiarizerError>(
        [] { SegmentationProcessor().getSegments({}, std::shared_ptr<platform::ml::Model>{}, 16); });
    EXPECT_EQ(error.kind(), DiarizerError::Kind::notInitialized);
}

}  // namespace
}  // namespace coravox
