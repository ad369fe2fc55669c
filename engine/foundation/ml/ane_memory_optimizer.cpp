/*
 * Hands out aligned arrays and views, and keeps a pool of arrays by name. Allocation and view
 * checks are delegated to ANEMemoryUtils, whose errors are turned into DiarizerError here. The
 * pool methods share one map and take its lock on entry, while creating an array or a view touches
 * no shared state.
 */
#include "engine/foundation/ml/ane_memory_optimizer.h"

#include <cstddef>
#include <cstdint>

#include "engine/foundation/core/diarizer_error.h"

namespace coravox {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

MultiArray ANEMemoryOptimizer::createAlignedArray(const MultiArray::Shape& shape, MultiArrayDataType dataType) const {
    try {
        return ANEMemoryUtils::createAlignedArray(shape, dataType, true);
    } catch (...) {
        throw DiarizerError::memoryAllocationFailed();
    }
}

MultiArray ANEMemoryOptimizer::createZeroCopyView(const MultiArray& source, const MultiArray::Shape& shape,
                                                  std::int64_t offset) const {
    try {
        return ANEMemoryUtils::createZeroCopyView(source, offset, shape, std::nullopt);
    } catch (const ANEMemoryUtils::ANEMemoryError&) {
        // Only the utility's own error is translated; any other exception, such as a failed vector
        // allocation, reaches the caller unchanged.
        throw DiarizerError::invalidArrayBounds();
    }
}

MultiArray ANEMemoryOptimizer::getPooledBuffer(const std::string& key, const MultiArray::Shape& shape,
                                               MultiArrayDataType dataType) {
    std::lock_guard lock(bufferLock_);
    auto it = bufferPool_.find(key);
    // Both shape and type must match: a float16 request does not get the float32 array of the same
    // shape, although the key is the same.
    if (it != bufferPool_.end() && it->second.shape() == shape && it->second.dataType() == dataType) return it->second;
    // createAlignedArray takes no lock, so it can run while this non-recursive mutex is held. It
    // comes before the map is changed, so an exception leaves the old entry in place.
    MultiArray array = createAlignedArray(shape, dataType);
    bufferPool_.insert_or_assign(key, array);
    return array;
}

void ANEMemoryOptimizer::initializePooledBuffer(const std::string& key, const MultiArray::Shape& shape,
                                                MultiArrayDataType dataType) {
    std::lock_guard lock(bufferLock_);
    MultiArray array = createAlignedArray(shape, dataType);
    bufferPool_.insert_or_assign(key, std::move(array));
}

void ANEMemoryOptimizer::clearBufferPool() {
    std::lock_guard lock(bufferLock_);
    bufferPool_.clear();
}

std::size_t ANEMemoryOptimizer::pooledBufferCount() const {
    std::lock_guard lock(bufferLock_);
    return bufferPool_.size();
}

std::size_t ANEMemoryOptimizer::flatCapacity(const MultiArray& destination) {
    // A {3, 20} float array gives at most 60, even where padded rows make its storage larger.
    return std::min(destination.count(), destination.bytesAvailable() / sizeof(float));
}

void prefetchToNeuralEngine(const MultiArray& array) {
    const std::size_t count = array.count();
    // Without this return, count - 1 would wrap around for an empty array.
    if (count == 0) return;
    // A byte of each element is enough to bring its line in; no conversion of the values.
    const auto* first = static_cast<const std::byte*>(array.dataPointer());
    // With padding the last element lies beyond count - 1: two rows of 20 that start 32 elements
    // apart end at element 51, not 39.
    const std::int64_t last = array.isContiguous() ? static_cast<std::int64_t>(count - 1) : array.elementOffset(count - 1);
    // Being volatile, the sink keeps the compiler from dropping the two reads as unused.
    volatile std::byte sink = first[0];
    sink = first[last * static_cast<std::int64_t>(platform::ml::elementSize(array.dataType()))];
    (void)sink;
}

}  // namespace coravox
