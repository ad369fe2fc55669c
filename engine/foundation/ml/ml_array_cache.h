#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/ml/multi_array.h"

namespace coravox {

// Keeps spare aligned arrays by shape and element type, so that a recogniser
// need not allocate a fresh input buffer for every prediction. Operations run
// one at a time; any thread may call them. An array handed out belongs to the
// caller until it is returned.
class MLArrayCache {
public:
    struct CacheKey {
        std::vector<std::int64_t> shape;
        platform::ml::MultiArrayDataType dataType;
        friend bool operator==(const CacheKey&, const CacheKey&) = default;
    };
    struct CacheKeyHash {
        std::size_t operator()(const CacheKey& key) const;
    };

    explicit MLArrayCache(std::int64_t maxCacheSize);

    // The process-wide cache (room for 100 arrays).
    static MLArrayCache& shared();

    // The most recently returned array of this key, as it was left; or a new
    // zero-filled aligned one (not stored). Throws what the allocation throws.
    platform::ml::MultiArray getArray(const std::vector<std::int64_t>& shape, platform::ml::MultiArrayDataType dataType);
    // Keeps the array for reuse while its key has room (the maximum size
    // divided by the number of keys); drops it otherwise.
    void returnArray(const platform::ml::MultiArray& array);
    // Replaces each pair's list with min(5, maximum size / pairs) new
    // zero-filled arrays; a pair whose allocation fails is left as it was.
    void prewarm(const std::vector<std::pair<std::vector<std::int64_t>, platform::ml::MultiArrayDataType>>& pairs);

    // Drops every array held and every key.
    void clear();

    std::int64_t maxCacheSize() const { return maxCacheSize_; }
    // Free arrays held for a key, and the number of keys.
    std::size_t cachedCount(const std::vector<std::int64_t>& shape, platform::ml::MultiArrayDataType dataType) const;
    std::size_t keyCount() const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<CacheKey, std::vector<platform::ml::MultiArray>, CacheKeyHash> cache_;
    const std::int64_t maxCacheSize_;
};

}  // namespace coravox
