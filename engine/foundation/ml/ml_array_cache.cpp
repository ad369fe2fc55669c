/*
 * Pools arrays in one list per pair of shape and element type. getArray takes from the end of a
 * list and returnArray appends there, while prewarm replaces whole lists. Each operation on the
 * map holds the mutex for its full length, including allocations, so a slow allocation delays
 * other callers.
 */
#include "engine/foundation/ml/ml_array_cache.h"

#include <algorithm>

#include "engine/foundation/ml/ane_memory_utils.h"

namespace coravox {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

namespace {

// The shifts of the running seed make the result depend on order, so that [2, 3] and [3, 2] are
// not bound to collide.
void combine(std::size_t& seed, std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

}  // namespace

std::size_t MLArrayCache::CacheKeyHash::operator()(const CacheKey& key) const {
    std::size_t seed = 0;
    combine(seed, key.shape.size());
    for (std::int64_t dimension : key.shape) combine(seed, std::hash<std::int64_t>{}(dimension));
    combine(seed, std::hash<std::int32_t>{}(platform::ml::rawValue(key.dataType)));
    return seed;
}

// A negative maximum becomes 0, which leaves no room for returned arrays.
MLArrayCache::MLArrayCache(std::int64_t maxCacheSize) : maxCacheSize_(std::max<std::int64_t>(maxCacheSize, 0)) {}

MLArrayCache& MLArrayCache::shared() {
    static MLArrayCache instance(100);
    return instance;
}

// If the allocation throws, the map has not been changed and the lock is released.
MultiArray MLArrayCache::getArray(const std::vector<std::int64_t>& shape, MultiArrayDataType dataType) {
    std::lock_guard lock(mutex_);
    auto it = cache_.find(CacheKey{shape, dataType});
    if (it != cache_.end() && !it->second.empty()) {
        MultiArray array = it->second.back();
        it->second.pop_back();
        return array;
    }
    return ANEMemoryUtils::createAlignedArray(shape, dataType, true);
}

void MLArrayCache::returnArray(const MultiArray& array) {
    std::lock_guard lock(mutex_);
    CacheKey key{array.shape(), array.dataType()};
    const std::int64_t keys = static_cast<std::int64_t>(cache_.size());
    // The keys are counted before this one is added. With a maximum of 100 and three keys, a list
    // may grow to 33; a new fourth key is still measured against 33. Longer lists are not trimmed
    // when keys are added, they only stop growing.
    const std::int64_t room = maxCacheSize_ / std::max<std::int64_t>(keys, 1);
    // Creates the key even when the array is then dropped, and that key counts in later divisions.
    auto& list = cache_[std::move(key)];
    if (static_cast<std::int64_t>(list.size()) < room) list.push_back(array);
}

void MLArrayCache::prewarm(const std::vector<std::pair<std::vector<std::int64_t>, MultiArrayDataType>>& pairs) {
    // Also keeps the division below from dividing by zero.
    if (pairs.empty()) return;
    std::lock_guard lock(mutex_);
    const std::int64_t perPair = std::min<std::int64_t>(maxCacheSize_ / static_cast<std::int64_t>(pairs.size()), 5);
    for (const auto& [shape, dataType] : pairs) {
        // Filled apart from the map, so a failure halfway discards the partial list.
        std::vector<MultiArray> arrays;
        try {
            for (std::int64_t i = 0; i < perPair; ++i) arrays.push_back(ANEMemoryUtils::createAlignedArray(shape, dataType, true));
        } catch (...) {
            continue;  // this key stays as it was
        }
        cache_.insert_or_assign(CacheKey{shape, dataType}, std::move(arrays));
    }
}

void MLArrayCache::clear() {
    std::lock_guard lock(mutex_);
    cache_.clear();
}

std::size_t MLArrayCache::cachedCount(const std::vector<std::int64_t>& shape, MultiArrayDataType dataType) const {
    std::lock_guard lock(mutex_);
    // Looks the key up with find, because operator[] would add a key and shrink the room of the
    // others.
    auto it = cache_.find(CacheKey{shape, dataType});
    return it == cache_.end() ? 0 : it->second.size();
}

std::size_t MLArrayCache::keyCount() const {
    std::lock_guard lock(mutex_);
    return cache_.size();
}

}  // namespace coravox
