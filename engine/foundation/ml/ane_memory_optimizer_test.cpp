/*
 * Exercises the buffer pool, the translation of errors, the flat copy and the prefetch on small
 * arrays. The pool tests compare array identity and storage rather than contents, since a fresh
 * array could hold equal values. The remaining tests check exact values or messages, so a changed
 * error text fails here too.
 */
#include "engine/foundation/ml/ane_memory_optimizer.h"

#include <array>
#include <list>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/foundation/core/diarizer_error.h"

namespace coravox {
namespace {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

TEST(ANEMemoryOptimizerTest, PooledBuffersAreReusedUntilTheirShapeChanges) {
    ANEMemoryOptimizer optimizer;
    MultiArray first = optimizer.getPooledBuffer("mask", {3, 20}, MultiArrayDataType::float32);
    first.setValue(0, 5);
    MultiArray again = optimizer.getPooledBuffer("mask", {3, 20}, MultiArrayDataType::float32);
    EXPECT_TRUE(again.isSameArray(first));
    EXPECT_EQ(again.value(0), 5);  // contents as the last user left them

    // The new shape must replace the entry. `first` is still held, so its memory cannot have been
    // freed and handed out again, which keeps the storage check meaningful.
    MultiArray reshaped = optimizer.getPooledBuffer("mask", {4, 20}, MultiArrayDataType::float32);
    EXPECT_FALSE(reshaped.sharesStorage(first));
    EXPECT_EQ(reshaped.value(0), 0);
    EXPECT_TRUE(optimizer.getPooledBuffer("mask", {4, 20}, MultiArrayDataType::float32).isSameArray(reshaped));
    // This request differs only in type, and it puts a float16 array in the pool in place of
    // `reshaped`.
    EXPECT_FALSE(optimizer.getPooledBuffer("mask", {4, 20}, MultiArrayDataType::float16).sharesStorage(reshaped));

    optimizer.initializePooledBuffer("other", {2}, MultiArrayDataType::int32);
    // Replacing the array under "mask" twice added no entries, so the pool holds just "mask" and
    // "other".
    EXPECT_EQ(optimizer.pooledBufferCount(), 2u);
    optimizer.clearBufferPool();
    EXPECT_EQ(optimizer.pooledBufferCount(), 0u);
}

// The pool's lock spans both lookup and creation. If it were released between them, two threads
// could each miss the key and end up with different arrays.
TEST(ANEMemoryOptimizerTest, ConcurrentUsersOfOneKeyShareOneArray) {
    ANEMemoryOptimizer optimizer;
    std::vector<MultiArray> seen(8, MultiArray({1}, MultiArrayDataType::float32));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // `t` is captured by value because the loop changes it while threads run. Each thread
        // writes its own slot, so the vector needs no lock.
        threads.emplace_back([&, t] { seen[t] = optimizer.getPooledBuffer("w", {160000}, MultiArrayDataType::float32); });
    }
    // Joining first makes the threads' writes to `seen` visible to the comparison below.
    for (auto& thread : threads) thread.join();
    for (const auto& array : seen) EXPECT_TRUE(array.isSameArray(seen[0]));
}

TEST(ANEMemoryOptimizerTest, ErrorsAreTheDiarizers) {
    ANEMemoryOptimizer optimizer;
    MultiArray source = optimizer.createAlignedArray({2, 16}, MultiArrayDataType::float32);
    // The two rows of 16 span 32 elements. A view of 16 from offset 16 ends exactly there, while
    // offset 17 would need 33.
    EXPECT_NO_THROW(optimizer.createZeroCopyView(source, {16}, 16));
    try {
        optimizer.createZeroCopyView(source, {16}, 17);
        ADD_FAILURE() << "view past the end";
    } catch (const DiarizerError& error) {
        EXPECT_EQ(error.kind(), DiarizerError::Kind::invalidArrayBounds);
        EXPECT_STREQ(error.what(), "Array bounds exceeded for zero-copy view.");
    }
    try {
        // The negative dimension is rejected as an invalid shape before any allocation, yet the
        // optimizer reports every creation failure as a failed allocation.
        optimizer.createAlignedArray({-1}, MultiArrayDataType::float32);
        ADD_FAILURE() << "negative shape";
    } catch (const DiarizerError& error) {
        EXPECT_STREQ(error.what(), "Failed to allocate ANE-aligned memory.");
    }
}

TEST(ANEMemoryOptimizerTest, OptimizedCopy) {
    ANEMemoryOptimizer optimizer;
    struct Case {
        std::vector<float> source;
        std::size_t count;
        std::size_t offset;
        bool pad;
        std::vector<double> expected;
    };
    // In the first case the room is 4 - 2 = 2, so only 1 and 2 of the five floats are copied and
    // padding has nothing left to zero.
    const std::vector<Case> cases = {
        {{1, 2, 3, 4, 5}, 4, 2, true, {9, 9, 1, 2}},
        {{1, 2}, 6, 0, true, {1, 2, 0, 0, 0, 0}},
        {{1, 2}, 6, 0, false, {1, 2, 9, 9, 9, 9}},
        {{1, 2}, 3, 5, true, {9, 9, 9}},  // an offset beyond the destination changes nothing
    };
    for (const Case& c : cases) {
        MultiArray destination({static_cast<std::int64_t>(c.count)}, MultiArrayDataType::float32);
        // The 9s mark untouched elements, which could otherwise not be told from padding zeros.
        for (std::size_t i = 0; i < c.count; ++i) destination.setValue(i, 9);
        optimizer.optimizedCopy(c.source, destination, c.offset, c.pad);
        EXPECT_EQ(destination.values(), c.expected);
    }
    // Any collection of floats, and no effect on other element types.
    MultiArray destination({3}, MultiArrayDataType::float32);
    // A list of doubles is neither contiguous nor float, so this takes the branch that converts
    // element by element.
    optimizer.optimizedCopy(std::list<double>{1.5, 2.5}, destination, 1, false);
    EXPECT_EQ(destination.values(), (std::vector<double>{0, 1.5, 2.5}));
    MultiArray ints({3}, MultiArrayDataType::int32);
    // The type check comes before both copy and padding, so even with `pad` set nothing is
    // written.
    optimizer.optimizedCopy(std::array<float, 3>{1, 2, 3}, ints, 0, true);
    EXPECT_EQ(ints.values(), (std::vector<double>{0, 0, 0}));
}

TEST(ANEMemoryOptimizerTest, PrefetchLeavesTheArrayAlone) {
    MultiArray array({3}, MultiArrayDataType::float32);
    array.setValue(2, 4);
    prefetchToNeuralEngine(array);
    prefetchToNeuralEngine(MultiArray(MultiArray::Shape{}, MultiArrayDataType::float32));
    EXPECT_EQ(array.values(), (std::vector<double>{0, 0, 4}));
}

TEST(DiarizerErrorTest, Descriptions) {
    EXPECT_STREQ(DiarizerError::processingFailed("no segments").what(), "Processing failed: no segments");
    EXPECT_STREQ(DiarizerError::notInitialized().what(), "Diarization system not initialized. Call initialize() first.");
    EXPECT_STREQ(DiarizerError::modelCompilationFailed().what(), "Failed to compile CoreML models.");
    EXPECT_STREQ(DiarizerError::memoryAllocationFailed().what(), "Failed to allocate ANE-aligned memory.");
}

}  // namespace
}  // namespace coravox
