/*
 * Checks the synthetic embedding model itself, so that tests built on it can rely on its voices.
 * One test calls the level calculation directly with hand-made masks; the other runs whole
 * predictions, before and after the owning object is destroyed, and compares output rows and
 * recorded inputs.
 */
#include "engine/diarization/online/testing/synthetic_embedding_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/ml/feature_provider.h"

namespace coravox::diarizationtest {
namespace {

TEST(SyntheticEmbeddingModel, TheVoiceIsTheMaskWeightedLevelInHundredths) {
    std::vector<float> row(embeddingSamples, 0.0f);
    std::fill_n(row.begin(), 270 * 10, 0.2f);            // frames 0-9
    std::fill_n(row.begin() + 270 * 10, 270 * 10, 0.4f);  // frames 10-19
    struct Case {
        std::vector<float> mask;
        std::optional<int> voice;
    };
    // Gives frames begin up to but not including end the same weight; equal bounds give an
    // all-zero mask.
    const auto mask = [](std::size_t begin, std::size_t end, float weight) {
        std::vector<float> m(589, 0.0f);
        std::fill(m.begin() + static_cast<std::ptrdiff_t>(begin), m.begin() + static_cast<std::ptrdiff_t>(end), weight);
        return m;
    };
    std::vector<float> weighted = mask(0, 10, 3.0f);
    std::fill_n(weighted.begin() + 10, 10, 1.0f);  // (3 × 0.2 + 0.4) / 4 = 0.25
    // The weight's size cancels out, so 0.5 throughout still gives 40. The last two cases differ:
    // an empty mask has no voice, while a mask over silent audio has voice 0.
    for (const auto& c : {Case{mask(0, 10, 1.0f), 20}, Case{mask(10, 20, 0.5f), 40}, Case{mask(0, 20, 1.0f), 30},
                          Case{weighted, 25}, Case{mask(0, 0, 1.0f), std::nullopt}, Case{mask(100, 110, 1.0f), 0}}) {
        EXPECT_EQ(SyntheticEmbeddingModel::voiceOf(row, c.mask), c.voice);
    }
    // Negative audio counts by magnitude: |-1.5| gives 150, which is clamped to the last voice.
    std::vector<float> loud(embeddingSamples, -1.5f);
    EXPECT_EQ(SyntheticEmbeddingModel::voiceOf(loud, mask(0, 10, 1.0f)), embeddingVoices - 1);
}

TEST(SyntheticEmbeddingModel, EmbedsEachRowAndRecordsTheCallEvenAfterItsOwnerIsGone) {
    std::shared_ptr<testsupport::SyntheticModel> model;
    platform::ml::MultiArray waveform({3, embeddingSamples}, platform::ml::MultiArrayDataType::float32);
    platform::ml::MultiArray mask({3, 589}, platform::ml::MultiArrayDataType::float32);
    // Row 2 gets neither audio nor mask weight, so its embedding is expected to be all zeros.
    for (std::int64_t i = 0; i < embeddingSamples; ++i) {
        waveform.setValue({0, i}, 0.2);
        waveform.setValue({1, i}, 0.5);
    }
    for (std::int64_t f = 0; f < 20; ++f) {
        mask.setValue({0, f}, 1.0);
        mask.setValue({1, f}, 1.0);
    }
    std::vector<SyntheticEmbeddingModel::Call> calls;
    {
        SyntheticEmbeddingOptions options;
        options.norm = 6.0f;
        SyntheticEmbeddingModel owner(options);
        model = owner.model();
        model->prediction(platform::ml::DictionaryFeatureProvider({{"waveform", waveform}, {"mask", mask}}));
        // Taken while the owner still exists; being a copy, it stays at one call although the
        // model predicts again below.
        calls = owner.calls();
    }
    // The owner is gone here, so this works only because the model keeps the shared recording
    // alive.
    const auto output =
        model->prediction(platform::ml::DictionaryFeatureProvider({{"waveform", waveform}, {"mask", mask}}));
    const std::vector<float> values = output->multiArrayValue("embedding")->floatValues();
    ASSERT_EQ(values.size(), 3u * embeddingValues);
    const auto rowOf = [&](std::size_t r) {
        return std::vector<float>(values.begin() + static_cast<std::ptrdiff_t>(r * embeddingValues),
                                  values.begin() + static_cast<std::ptrdiff_t>((r + 1) * embeddingValues));
    };
    EXPECT_EQ(rowOf(0), SyntheticEmbeddingModel::voiceEmbedding(20, 6.0f));
    EXPECT_EQ(rowOf(1), SyntheticEmbeddingModel::voiceEmbedding(50, 6.0f));
    EXPECT_EQ(rowOf(2), std::vector<float>(embeddingValues, 0.0f));
    ASSERT_EQ(calls.size(), 1u);
    // 0.5 has an exact float value, so strict equality holds.
    EXPECT_EQ(calls[0].waveformRow(1)[0], 0.5f);
    EXPECT_EQ(calls[0].maskRow(1)[19], 1.0f);
    EXPECT_EQ(calls[0].maskRow(1)[20], 0.0f);
    // Voice 20 holds four values of 3, so the squares sum to 36 and the norm is 6.
    float norm = 0;
    for (float v : rowOf(0)) norm += v * v;
    EXPECT_FLOAT_EQ(std::sqrt(norm), 6.0f);
}

}  // namespace
}  // namespace coravox::diarizationtest
