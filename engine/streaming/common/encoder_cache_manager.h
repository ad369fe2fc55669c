#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/ml/feature_provider.h"
#include "platform/ml/multi_array.h"

namespace coravox {

// Zeroed state tensors of the cache-aware streaming encoders, made before the
// first window and after every reset, and the updated ones read back from a
// prediction.
namespace EncoderCacheManager {

struct CacheConfig {
    std::vector<std::int64_t> channelShape;
    std::vector<std::int64_t> timeShape;
    std::vector<std::int64_t> lenShape;
};

struct Caches {
    platform::ml::MultiArray channel;
    platform::ml::MultiArray time;
    platform::ml::MultiArray len;
};

struct ExtractedCaches {
    std::optional<platform::ml::MultiArray> channel;
    std::optional<platform::ml::MultiArray> time;
    std::optional<platform::ml::MultiArray> len;
};

// A new array of the shape and type with every element 0; creation errors pass through.
platform::ml::MultiArray createZeroArray(const std::vector<std::int64_t>& shape,
                                         platform::ml::MultiArrayDataType dataType);

// Float32 channel and time caches and an int32 length, all zero, made in that order.
Caches createInitialCaches(const CacheConfig& config);

// Each named feature's multi-array (the result's own, not a copy); none where
// the feature is missing or holds another kind of value.
ExtractedCaches extractCachesFromOutput(const platform::ml::FeatureProvider& output, std::string_view channelKey,
                                        std::string_view timeKey, std::string_view lenKey);

}  // namespace EncoderCacheManager

}  // namespace coravox
