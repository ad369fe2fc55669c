/*
 * Checks the scripted segmentation model from the outside: the class numbering, the tensor shapes,
 * the recorded audio, the failure on a bad script and the lifetime of the model. Most cases build
 * a model from a script or a table, run a prediction through the feature provider and read
 * "segments" back by index.
 */
#include "engine/diarization/online/testing/synthetic_segmentation_model.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "engine/foundation/ml/zero_copy_diarizer_feature_provider.h"
#include "platform/ml/multi_array.h"

namespace coravox::diarizationtest {
namespace {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

// Runs the stand-in once on audio whose first sample is `first`.
std::shared_ptr<platform::ml::FeatureProvider> runOnce(const SyntheticSegmentationModel& model, float first) {
    MultiArray audio({1, 1, model.options().samples}, MultiArrayDataType::float32);
    audio.setValue({0, 0, 0}, first);
    // The key has to be "audio", the name under which the model looks up its input.
    const ZeroCopyDiarizerFeatureProvider input(platform::ml::FeatureMap{{"audio", platform::ml::FeatureValue(audio)}});
    return model.model()->prediction(input);
}

TEST(SyntheticSegmentationModelTest, PowersetClassesOfLocalSpeakerSets) {
    EXPECT_EQ(powersetClass({}), 0);
    EXPECT_EQ(powersetClass({0}), 1);
    EXPECT_EQ(powersetClass({1}), 2);
    EXPECT_EQ(powersetClass({2}), 3);
    // Pairs given in descending order must land in the same class as sorted ones.
    EXPECT_EQ(powersetClass({1, 0}), 4);
    EXPECT_EQ(powersetClass({0, 2}), 5);
    EXPECT_EQ(powersetClass({2, 1}), 6);
    // Three speakers at once have no class, and neither has a speaker index above 2.
    EXPECT_THROW(powersetClass({0, 1, 2}), std::invalid_argument);
    EXPECT_THROW(powersetClass({3}), std::invalid_argument);
}

TEST(SyntheticSegmentationModelTest, TheRealShapesScriptedScoresAndTheAudioKept) {
    const auto model = SyntheticSegmentationModel::scoringBest(
        [](std::int64_t frame, std::span<const float> audio) { return audio[0] > 0.0f ? 6 : frame % 7; });
    const auto silent = runOnce(*model, 0.0f)->multiArrayValue("segments");
    const auto voiced = runOnce(*model, 0.5f)->multiArrayValue("segments");
    ASSERT_TRUE(silent && voiced);
    EXPECT_EQ(silent->shape(), (MultiArray::Shape{1, 589, 7}));
    EXPECT_EQ(silent->value({0, 10, 3}), 1.0);
    EXPECT_EQ(silent->value({0, 10, 4}), 0.0);
    EXPECT_EQ(voiced->value({0, 10, 6}), 1.0);
    const std::vector<std::vector<float>> received = model->receivedAudio();
    // Stops the test here on a wrong count, since the lines below index both entries.
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].size(), 160000u);
    EXPECT_EQ(received[1][0], 0.5f);
    EXPECT_EQ(model->predictionCount(), 2u);
}

TEST(SyntheticSegmentationModelTest, AScriptOfTheWrongWidthFails) {
    SyntheticSegmentationOptions options;
    options.samples = 4;
    options.frames = 2;
    // The options keep 7 classes while the script returns 3 scores, so the first frame throws and
    // the exception has to pass through prediction().
    const SyntheticSegmentationModel model([](std::int64_t, std::span<const float>) { return std::vector<float>(3); },
                                           options);
    EXPECT_THROW(runOnce(model, 0.0f), std::invalid_argument);
}

TEST(SyntheticSegmentationModelTest, TheModelOutlivesItsStandIn) {
    SyntheticSegmentationOptions options;
    options.samples = 4;
    options.frames = 2;
    std::shared_ptr<testsupport::SyntheticModel> kept;
    {
        const auto standIn = SyntheticSegmentationModel::fromTable({5, 1}, options);
        kept = standIn->model();
    }
    MultiArray audio({1, 1, 4}, MultiArrayDataType::float32);
    const ZeroCopyDiarizerFeatureProvider input(platform::ml::FeatureMap{{"audio", platform::ml::FeatureValue(audio)}});
    const auto segments = kept->prediction(input)->multiArrayValue("segments");
    ASSERT_TRUE(segments);
    EXPECT_EQ(segments->value({0, 0, 5}), 1.0);
    EXPECT_EQ(segments->value({0, 1, 1}), 1.0);
}

}  // namespace
}  // namespace coravox::diarizationtest
