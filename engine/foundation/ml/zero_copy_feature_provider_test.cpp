/*
 * Checks that both chain functions and batchProvider pass arrays on by identity and name them as
 * the next model expects. isSameArray is the key assertion throughout: equal contents alone would
 * not show that copying was avoided.
 */
#include "engine/foundation/ml/zero_copy_feature_provider.h"

#include <gtest/gtest.h>

#include "engine/foundation/ml/zero_copy_diarizer_feature_provider.h"

namespace coravox {
namespace {

using platform::ml::DictionaryFeatureProvider;
using platform::ml::FeatureValue;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

TEST(ZeroCopyFeatureProviderTest, ChainPassesTheSameArrayOnUnderTheNextName) {
    MultiArray encoded({1, 4}, MultiArrayDataType::float32);
    // The second output, "length", is there to show that chain leaves unrequested features behind.
    DictionaryFeatureProvider output({{"encoder_output", encoded}, {"length", FeatureValue::fromInt64(4)}});
    auto next = ZeroCopyFeatureProvider::chain(output, "encoder_output", "encoder");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->featureNames(), (std::set<std::string>{"encoder"}));
    EXPECT_TRUE(next->featureValue("encoder")->multiArrayValue()->isSameArray(encoded));
    // The old name must be gone, since the new provider knows the value only as "encoder".
    EXPECT_FALSE(next->featureValue("encoder_output"));
    EXPECT_FALSE(ZeroCopyFeatureProvider::chain(output, "missing", "encoder"));
}

TEST(ZeroCopyDiarizerFeatureProviderTest, ChainKeepsTheAdditionalFeatures) {
    MultiArray segments({1, 3}, MultiArrayDataType::float32);
    MultiArray mask({1, 3}, MultiArrayDataType::float32);
    DictionaryFeatureProvider output({{"segments", segments}});
    // "mask" is supplied twice, as an additional integer feature and as the target name of the
    // chained output. The array must replace the integer, while "waveform" stays.
    auto next = ZeroCopyDiarizerFeatureProvider::chain(output, "segments", "mask",
                                                       {{"waveform", mask}, {"mask", FeatureValue::fromInt64(0)}});
    ASSERT_TRUE(next);
    EXPECT_EQ(next->featureNames(), (std::set<std::string>{"mask", "waveform"}));
    EXPECT_TRUE(next->featureValue("mask")->multiArrayValue()->isSameArray(segments));
    // The output has no "embeddings", so the result is null even though the map of additional
    // features is valid.
    EXPECT_FALSE(ZeroCopyDiarizerFeatureProvider::chain(output, "embeddings", "x", {}));
}

TEST(ZeroCopyDiarizerFeatureProviderTest, BatchProviderPairsUpToTheShorterList) {
    std::vector<MultiArray> waveforms, masks;
    // Three waveforms against two masks leave the last waveform without a partner, so it must not
    // produce a provider.
    for (int i = 0; i < 3; ++i) waveforms.emplace_back(MultiArray::Shape{1, 160000}, MultiArrayDataType::float32);
    for (int i = 0; i < 2; ++i) masks.emplace_back(MultiArray::Shape{1, 589}, MultiArrayDataType::float32);
    const auto providers = ZeroCopyDiarizerFeatureProvider::batchProvider(waveforms, masks);
    ASSERT_EQ(providers.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(providers[i]->featureNames(), (std::set<std::string>{"mask", "waveform"}));
        // Comparing with the entry at the same index also proves the order: provider 1 holds
        // waveform 1 and mask 1.
        EXPECT_TRUE(providers[i]->featureValue("waveform")->multiArrayValue()->isSameArray(waveforms[i]));
        EXPECT_TRUE(providers[i]->featureValue("mask")->multiArrayValue()->isSameArray(masks[i]));
    }
}

}  // namespace
}  // namespace coravox
