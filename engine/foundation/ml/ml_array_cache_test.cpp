/*
 * Follows arrays through the cache: allocated on a miss, kept on return, handed out again, and
 * dropped by clear. Identity checks tell a reused array from a fresh one, and the counts show how
 * the maximum is divided among the keys. Most tests build their own cache, so they do not depend
 * on what the shared instance holds.
 */
#include "engine/foundation/ml/ml_array_cache.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace coravox {
namespace {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

constexpr auto f32 = MultiArrayDataType::float32;

TEST(MLArrayCacheTest, AnEmptyCacheAllocatesWithoutKeeping) {
    MLArrayCache cache(100);
    MultiArray array = cache.getArray({1, 240000}, f32);
    EXPECT_EQ(array.shape(), (MultiArray::Shape{1, 240000}));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(array.dataPointer()) % 64, 0u);
    // 240000 is already a multiple of 16, so the stride carries no padding.
    EXPECT_EQ(array.strides(), (MultiArray::Shape{240000, 1}));
    EXPECT_EQ(array.value(239999), 0);
    // A miss hands the array out without recording its key; only returning or prewarming adds
    // keys.
    EXPECT_EQ(cache.keyCount(), 0u);
}

TEST(MLArrayCacheTest, ReturnedArraysComeBackLastInFirstOutWithTheirContents) {
    MLArrayCache cache(100);
    MultiArray a = cache.getArray({1, 240000}, f32);
    MultiArray b = cache.getArray({1, 240000}, f32);
    // Different marks in element 0 show which array comes back, and that its contents were not
    // cleared.
    a.setValue(0, 1);
    b.setValue(0, 2);
    cache.returnArray(a);
    cache.returnArray(b);
    // The number shape and the array's own shape are one key; another type is another.
    EXPECT_EQ(cache.cachedCount({1, 240000}, f32), 2u);
    EXPECT_EQ(cache.cachedCount({1, 240000}, MultiArrayDataType::float16), 0u);
    MultiArray first = cache.getArray({1, 240000}, f32);
    EXPECT_TRUE(first.isSameArray(b));
    EXPECT_EQ(first.value(0), 2);
    EXPECT_TRUE(cache.getArray({1, 240000}, f32).isSameArray(a));
    // Both returned arrays are out by now, so this call finds an empty list and allocates.
    EXPECT_FALSE(cache.getArray({1, 240000}, f32).sharesStorage(a));
    EXPECT_EQ(cache.keyCount(), 1u);  // the key stays with an empty list
}

TEST(MLArrayCacheTest, RoomPerKeyIsTheMaximumSharedByTheKeys) {
    MLArrayCache cache(100);
    for (std::int64_t k = 1; k <= 3; ++k) cache.returnArray(MultiArray({k}, f32));
    // Three keys share 100, so each has room for 33. Shape [1] already holds one array; 32 of
    // these 40 are kept and the last 8 dropped.
    for (int i = 0; i < 40; ++i) cache.returnArray(MultiArray({1}, f32));
    EXPECT_EQ(cache.cachedCount({1}, f32), 33u);
    EXPECT_EQ(cache.cachedCount({2}, f32), 1u);

    MLArrayCache single(3);
    for (int i = 0; i < 5; ++i) single.returnArray(MultiArray({4}, f32));
    EXPECT_EQ(single.cachedCount({4}, f32), 3u);
    // With a maximum of 0 the room is 0, and even the first array is dropped.
    MLArrayCache none(0);
    none.returnArray(MultiArray({4}, f32));
    EXPECT_EQ(none.cachedCount({4}, f32), 0u);
}

TEST(MLArrayCacheTest, PrewarmFillsEachKeyWithUpToFiveArrays) {
    MLArrayCache cache(100);
    // 100 / 3 gives 33 per pair, which the limit of five cuts down to 5.
    cache.prewarm({{{1, 240000}, f32}, {{1}, MultiArrayDataType::int32}, {{1, 80, 1501}, f32}});
    EXPECT_EQ(cache.cachedCount({1, 240000}, f32), 5u);
    EXPECT_EQ(cache.cachedCount({1}, MultiArrayDataType::int32), 5u);
    MultiArray warmed = cache.getArray({1, 80, 1501}, f32);
    // The last dimension 1501 is rounded up to 1504 = 94 × 16.
    EXPECT_EQ(warmed.strides(), (MultiArray::Shape{80 * 1504, 1504, 1}));  // aligned layout

    // More pairs than room: an empty list replaces what each key had.
    MLArrayCache small(2);
    small.returnArray(MultiArray({1}, f32));
    // 2 / 3 is 0 in integer division, so each of the three keys gets an empty list and the array
    // returned before is gone.
    small.prewarm({{{1}, f32}, {{2}, f32}, {{3}, f32}});
    EXPECT_EQ(small.cachedCount({1}, f32), 0u);
    EXPECT_EQ(small.keyCount(), 3u);

    // A pair that cannot be allocated leaves its key as it was.
    MLArrayCache failing(10);
    failing.returnArray(MultiArray({1}, f32));
    // The share is min(10 / 2, 5) = 5. Shape [-1] fails without stopping the loop, and [1] ends at
    // 5 rather than 6 because the new list replaces the old one.
    failing.prewarm({{{-1}, f32}, {{1}, f32}});
    EXPECT_EQ(failing.cachedCount({1}, f32), 5u);
    EXPECT_EQ(failing.cachedCount({-1}, f32), 0u);
    failing.prewarm({});
    EXPECT_EQ(failing.cachedCount({1}, f32), 5u);
}

TEST(MLArrayCacheTest, ClearDropsEveryKeySoTheRoomIsWholeAgain) {
    MLArrayCache cache(10);
    MultiArray kept = cache.getArray({1, 4}, f32);
    cache.prewarm({{{1, 4}, f32}, {{2, 3}, MultiArrayDataType::int32}});
    // Prewarming gave both keys 10 / 2 = 5 arrays, which is the full room, so this one is not
    // kept.
    cache.returnArray(kept);
    ASSERT_EQ(cache.keyCount(), 2u);
    cache.clear();
    EXPECT_EQ(cache.keyCount(), 0u);
    EXPECT_EQ(cache.cachedCount({1, 4}, f32), 0u);
    EXPECT_FALSE(cache.getArray({1, 4}, f32).isSameArray(kept));
    // With the old keys gone one key may hold the whole maximum again.
    for (int i = 0; i < 12; ++i) cache.returnArray(MultiArray({1, 4}, f32));
    // A single key has room for 10 / 1 = 10, so two of the twelve are dropped.
    EXPECT_EQ(cache.cachedCount({1, 4}, f32), 10u);
}

TEST(MLArrayCacheTest, SharedCacheIsOneInstance) {
    EXPECT_EQ(&MLArrayCache::shared(), &MLArrayCache::shared());
    EXPECT_EQ(MLArrayCache::shared().maxCacheSize(), 100);
}

}  // namespace
}  // namespace coravox
