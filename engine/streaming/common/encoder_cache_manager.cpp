/*
 * Makes the zero-filled state arrays an encoder starts from and picks their successors out of a
 * prediction by feature name. createInitialCaches relies on createZeroArray for each array, while
 * extraction only looks values up and leaves it to the caller to decide what an absent cache
 * means. Nothing is kept between calls.
 */
#include "engine/streaming/common/encoder_cache_manager.h"

#include "engine/foundation/ml/ml_multi_array_extensions.h"

namespace coravox::EncoderCacheManager {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

MultiArray createZeroArray(const std::vector<std::int64_t>& shape, MultiArrayDataType dataType) {
    MultiArray array(MultiArray::Shape(shape.begin(), shape.end()), dataType);
    // The constructor is given only a shape and a type, so this fill is what makes the zeros
    // certain.
    fill(array, 0.0);
    return array;
}

Caches createInitialCaches(const CacheConfig& config) {
    MultiArray channel = createZeroArray(config.channelShape, MultiArrayDataType::float32);
    MultiArray time = createZeroArray(config.timeShape, MultiArrayDataType::float32);
    MultiArray len = createZeroArray(config.lenShape, MultiArrayDataType::int32);
    return Caches{std::move(channel), std::move(time), std::move(len)};
}

namespace {
}  // namespace

ExtractedCaches extractCachesFromOutput(const platform::ml::FeatureProvider& output, std::string_view channelKey,
                                        std::string_view timeKey, std::string_view lenKey) {
    ExtractedCaches caches;
    // Each lookup sets its own member, so one missing feature leaves the other two usable.
    caches.channel = output.multiArrayValue(channelKey);
    caches.time = output.multiArrayValue(timeKey);
    caches.len = output.multiArrayValue(lenKey);
    return caches;
}

}  // namespace coravox::EncoderCacheManager
