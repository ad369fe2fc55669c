#include "engine/diarization-offline/testing/synthetic_offline_models.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/ml/feature_provider.h"
#include "platform/ml/ml_error.h"
#include "platform/ml/multi_array.h"

namespace coravox::offlinetest {
namespace {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

// One window at 0.2 (speaker 1 in the default script) for its first half, silent after.
MultiArray halfSpokenWindows(std::int64_t windows) {
    // The silent half is written out too, so the expected zeros do not depend on how a new array
    // is initialised. Every window of the batch has the same content.
    MultiArray audio({windows, 1, windowSamples}, MultiArrayDataType::float32);
    float* samples = audio.dataAs<float>();
    for (std::int64_t w = 0; w < windows; ++w) {
        std::fill_n(samples + w * windowSamples, windowSamples / 2, 0.2f);
        std::fill_n(samples + w * windowSamples + windowSamples / 2, windowSamples / 2, 0.0f);
    }
    return audio;
}

std::shared_ptr<platform::ml::FeatureProvider> runOffline(const SyntheticOfflineModel& standIn,
                                                          platform::ml::FeatureMap features) {
    const platform::ml::DictionaryFeatureProvider input(std::move(features));
    return standIn.model()->prediction(input);
}

TEST(SyntheticOfflineModelsTest, AudioFlowsFromSegmentationThroughFeaturesToAVoice) {
    const auto segmentation = SyntheticOfflineModel::segmentation();
    // Two windows go in and the checks read the second, so a wrong offset between windows would
    // show up.
    const auto segments = runOffline(*segmentation, {{"audio", platform::ml::FeatureValue(halfSpokenWindows(2))}})
                              ->multiArrayValue("segments");
    ASSERT_TRUE(segments);
    EXPECT_EQ(segments->shape(), (MultiArray::Shape{2, segmentationFrames, segmentationClasses}));
    // Frame 0 is speech of speaker 1 (class 2), the last frame silence (class 0).
    EXPECT_EQ(segments->value({1, 0, 2}), 0.0);
    EXPECT_EQ(segments->value({1, 0, 0}), -10.0);
    // The last frame starts at sample 588 * 270 = 158760, well inside the silence that begins at
    // 80000.
    EXPECT_EQ(segments->value({1, segmentationFrames - 1, 0}), 0.0);
    EXPECT_EQ(segmentation->batchSizes(), (std::vector<std::int64_t>{2}));
    EXPECT_EQ(SyntheticOfflineModel::defaultClassOf(0.01f), 0);
    EXPECT_EQ(SyntheticOfflineModel::defaultClassOf(-0.1f), 1);
    EXPECT_EQ(SyntheticOfflineModel::defaultClassOf(0.3f), 3);

    const auto fbank = SyntheticOfflineModel::fbank();
    MultiArray window = halfSpokenWindows(1);
    const auto features = runOffline(*fbank, {{"audio", platform::ml::FeatureValue(window)}})->multiArrayValue("fbank_features");
    ASSERT_TRUE(features);
    EXPECT_EQ(features->shape(), (MultiArray::Shape{1, 1, fbankBins, fbankFrames}));
    // The last bin stands for all 80, which hold the same mean. The comparison needs a tolerance
    // because 0.2 is not exact in float32.
    EXPECT_NEAR(features->value({0, 0, fbankBins - 1, 0}), 0.2, 1e-6);
    EXPECT_EQ(features->value({0, 0, 3, fbankFrames - 1}), 0.0);

    const auto embedding = SyntheticOfflineModel::embedding();
    MultiArray weights({1, segmentationFrames}, MultiArrayDataType::float32);
    // The first 100 segmentation frames end at sample 27000, inside the spoken half, so the
    // weighted level is 0.2 and the voice is 20.
    for (std::int64_t f = 0; f < 100; ++f) weights.setValue(static_cast<std::size_t>(f), 1.0);
    const auto row = runOffline(*embedding, {{"fbank_features", platform::ml::FeatureValue(*features)},
                                             {"weights", platform::ml::FeatureValue(weights)}})
                         ->multiArrayValue("embedding");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->floatValues(), SyntheticOfflineModel::voiceEmbedding(20));
    // No weight at all: a zero row.
    MultiArray none({1, segmentationFrames}, MultiArrayDataType::float32);
    const auto silent = runOffline(*embedding, {{"fbank_features", platform::ml::FeatureValue(*features)},
                                                {"weights", platform::ml::FeatureValue(none)}})
                            ->multiArrayValue("embedding");
    EXPECT_EQ(silent->floatValues(), std::vector<float>(embeddingValues, 0.0f));
    // The call without weight is recorded like any other.
    EXPECT_EQ(embedding->predictionCount(), 2u);
}

TEST(SyntheticOfflineModelsTest, RhoSumsNeighbouringPairsAndFailsOnRequest) {
    SyntheticOfflineOptions options;
    options.failingCall = 1;
    const auto rho = SyntheticOfflineModel::pldaRho(options);
    MultiArray embeddings({2, embeddingValues}, MultiArrayDataType::float32);
    // Counting modulo 7 makes the rows differ, as 256 is not a multiple of 7: row 1 starts with 4
    // where row 0 starts with 0.
    for (std::size_t i = 0; i < embeddings.count(); ++i) embeddings.setValue(i, static_cast<double>(i % 7));
    const auto projected = runOffline(*rho, {{"embeddings", platform::ml::FeatureValue(embeddings)}})->multiArrayValue("rho");
    ASSERT_TRUE(projected);
    EXPECT_EQ(projected->shape(), (MultiArray::Shape{2, rhoValues}));
    const std::vector<float> all = embeddings.floatValues();
    // Here this is 266 mod 7 plus 267 mod 7, so 0 + 1 = 1, while the same place in row 0 holds 3 +
    // 4 = 7. Small whole numbers are exact in float32, which allows plain equality.
    EXPECT_EQ(projected->value({1, 5}), all[256 + 10] + all[256 + 11]);
    const std::vector<float> second(all.begin() + 256, all.end());
    const std::vector<double> expected = SyntheticOfflineModel::expectedRho(second);
    for (std::int64_t j = 0; j < rhoValues; ++j) EXPECT_EQ(projected->value({1, j}), expected[j]);
    EXPECT_THROW(runOffline(*rho, {{"embeddings", platform::ml::FeatureValue(embeddings)}}), platform::ml::MLError);
    // The second call threw, yet its two rows are on record.
    EXPECT_EQ(rho->batchSizes(), (std::vector<std::int64_t>{2, 2}));
}

}  // namespace
}  // namespace coravox::offlinetest
