#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <ranges>
#include <span>
#include <string>
#include <type_traits>

#include "engine/foundation/ml/ane_memory_utils.h"
#include "platform/ml/multi_array.h"

namespace coravox {

// Aligned arrays with a pool of reusable ones keyed by name. Each component
// that uses it owns one. Pool operations are serialised by a lock held for the
// whole operation; the pooled arrays themselves are shared, unsynchronised
// memory.
class ANEMemoryOptimizer {
public:
    static constexpr std::size_t aneAlignment = ANEMemoryUtils::aneAlignment;
    static constexpr std::int64_t aneTileSize = ANEMemoryUtils::aneTileSize;

    ANEMemoryOptimizer() = default;
    ANEMemoryOptimizer(const ANEMemoryOptimizer&) = delete;
    ANEMemoryOptimizer& operator=(const ANEMemoryOptimizer&) = delete;

    // A zero-filled aligned array; any failure is DiarizerError::memoryAllocationFailed.
    platform::ml::MultiArray createAlignedArray(const platform::ml::MultiArray::Shape& shape,
                                                platform::ml::MultiArrayDataType dataType) const;

    // A view with the optimal strides of `shape` from `offset` elements;
    // DiarizerError::invalidArrayBounds when it needs more than the source covers.
    platform::ml::MultiArray createZeroCopyView(const platform::ml::MultiArray& source,
                                                const platform::ml::MultiArray::Shape& shape,
                                                std::int64_t offset) const;

    // The pooled array of `key` when it has this shape and type (contents as
    // the last user left them), else a new zero-filled one that replaces it.
    // A failed creation leaves the pool as it was.
    platform::ml::MultiArray getPooledBuffer(const std::string& key, const platform::ml::MultiArray::Shape& shape,
                                             platform::ml::MultiArrayDataType dataType);
    // Stores a new zero-filled array under `key` unconditionally.
    void initializePooledBuffer(const std::string& key, const platform::ml::MultiArray::Shape& shape,
                                platform::ml::MultiArrayDataType dataType);
    void clearBufferPool();
    std::size_t pooledBufferCount() const;

    // Copies min(source size, destination count − offset) floats to the
    // destination's elements from `offset`, treating the destination as a flat
    // run of floats from its first element (its strides are not followed);
    // with `pad`, zeroes the elements after them. Does nothing for a
    // destination that is not float32 or an offset beyond its count.
    template <std::ranges::sized_range R>
        requires std::is_convertible_v<std::ranges::range_value_t<R>, float>
    void optimizedCopy(const R& source, platform::ml::MultiArray& destination, std::size_t offset, bool pad) const {
        if (destination.dataType() != platform::ml::MultiArrayDataType::float32) return;
        const std::size_t capacity = flatCapacity(destination);
        if (offset > capacity) return;
        const std::size_t n = std::min(static_cast<std::size_t>(std::ranges::size(source)), capacity - offset);
        float* run = destination.dataAs<float>();
        if constexpr (std::ranges::contiguous_range<R> &&
                      std::is_same_v<std::remove_cv_t<std::ranges::range_value_t<R>>, float>) {
            std::copy_n(std::ranges::data(source), n, run + offset);
        } else {
            std::size_t i = 0;
            for (auto it = std::ranges::begin(source); i < n; ++it, ++i) run[offset + i] = static_cast<float>(*it);
        }
        if (pad) std::fill(run + offset + n, run + capacity, 0.0f);
    }

private:
    // The destination's count, bounded by the floats its storage holds.
    static std::size_t flatCapacity(const platform::ml::MultiArray& destination);

    mutable std::mutex bufferLock_;
    std::map<std::string, platform::ml::MultiArray> bufferPool_;
};

// Touches the first and the last element of a non-empty array so that its
// memory is resident before a prediction; changes nothing.
void prefetchToNeuralEngine(const platform::ml::MultiArray& array);

}  // namespace coravox
