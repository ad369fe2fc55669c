/*
 * Checks the cache helpers on real multi-arrays and an in-memory feature provider, with no model
 * involved. The first two tests read back the elements of fresh arrays, once right after an array
 * of the same size was dirtied and dropped. The third builds a stand-alone prediction and shows
 * which features come back and that they share storage with it.
 */
#include "engine/streaming/common/encoder_cache_manager.h"

#include <gtest/gtest.h>

namespace coravox {
namespace {

using platform::ml::DictionaryFeatureProvider;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

TEST(EncoderCacheManager, InitialCachesOfTheEndOfUtteranceEncoderAreZero) {
    const auto caches = EncoderCacheManager::createInitialCaches({{17, 1, 70, 512}, {17, 1, 512, 8}, {1}});
    EXPECT_EQ(caches.channel.shape(), (MultiArray::Shape{17, 1, 70, 512}));
    EXPECT_EQ(caches.channel.dataType(), MultiArrayDataType::float32);
    EXPECT_EQ(caches.time.shape(), (MultiArray::Shape{17, 1, 512, 8}));
    EXPECT_EQ(caches.time.dataType(), MultiArrayDataType::float32);
    EXPECT_EQ(caches.len.shape(), (MultiArray::Shape{1}));
    EXPECT_EQ(caches.len.dataType(), MultiArrayDataType::int32);
    // Without the two count checks an empty array would pass the loops below unread. They cover 17
    // × 70 × 512 = 609,280 and 17 × 512 × 8 = 69,632 elements.
    ASSERT_EQ(caches.channel.count(), 17U * 70 * 512);
    ASSERT_EQ(caches.time.count(), 17U * 512 * 8);
    const float* channel = caches.channel.dataAs<float>();
    for (std::size_t i = 0; i < caches.channel.count(); ++i) ASSERT_EQ(channel[i], 0.0F) << i;
    const float* time = caches.time.dataAs<float>();
    for (std::size_t i = 0; i < caches.time.count(); ++i) ASSERT_EQ(time[i], 0.0F) << i;
    EXPECT_EQ(caches.len.dataAs<std::int32_t>()[0], 0);
}

TEST(EncoderCacheManager, ZeroArrayOverwritesWhateverTheStorageHeld) {
    // Two arrays in a row: the second must not inherit anything from reused memory.
    for (int round = 0; round < 2; ++round) {
        auto array = EncoderCacheManager::createZeroArray({3, 5}, MultiArrayDataType::float16);
        for (std::size_t i = 0; i < array.count(); ++i) ASSERT_EQ(array.value(i), 0.0);
        // Dirties the array just before it is destroyed, so if round two gets the same memory, a
        // skipped fill would show as a 2 at index 4.
        array.setValue(4, 2.0);
    }
}

TEST(EncoderCacheManager, ExtractionTakesTheResultsOwnArraysAndLeavesMissingOnesOut) {
    MultiArray channel({2}, MultiArrayDataType::float32);
    channel.setValue(1, 7.0);
    MultiArray len({1}, MultiArrayDataType::int32);
    // There is no cache_time_out entry, which gives the missing case; the string under "text"
    // gives the wrong-kind case.
    const DictionaryFeatureProvider output({{"cache_channel_out", channel}, {"cache_len_out", len}, {"text", platform::ml::FeatureValue::fromString("x")}});

    auto extracted = EncoderCacheManager::extractCachesFromOutput(output, "cache_channel_out", "cache_time_out", "cache_len_out");
    ASSERT_TRUE(extracted.channel.has_value());
    EXPECT_FALSE(extracted.time.has_value());
    ASSERT_TRUE(extracted.len.has_value());
    EXPECT_EQ(extracted.channel->value(1), 7.0);
    // Not a copy: a write through the extracted array shows in the result's array.
    extracted.channel->setValue(0, 3.0);
    // The dictionary was given channel by value and still the write arrives here, so copies of a
    // MultiArray refer to the same elements.
    EXPECT_EQ(channel.value(0), 3.0);

    // A feature of another kind is no cache.
    extracted = EncoderCacheManager::extractCachesFromOutput(output, "text", "text", "text");
    EXPECT_FALSE(extracted.channel || extracted.time || extracted.len);
}

}  // namespace
}  // namespace coravox
