/*
 * Fills the size records of the multilingual and nano pipelines from their constants, each by
 * assigning every field in turn; a field added to a struct but not here would silently keep the
 * header's default.
 */
#include "engine/tts-chatterbox/chatterbox_geometry.h"

#include "engine/tts-chatterbox/chatterbox_constants.h"
#include "engine/tts-chatterbox/nano/chatterbox_nano_constants.h"

namespace coravox {

ChatterboxGeometry ChatterboxGeometry::full() {
    ChatterboxGeometry geometry;
    geometry.hiddenSize = ChatterboxConstants::hiddenSize;
    geometry.prefillLength = ChatterboxConstants::prefillLength;
    geometry.maxContext = ChatterboxConstants::maxContext;
    geometry.maxNewTokens = ChatterboxConstants::maxNewTokens;
    geometry.layerCount = ChatterboxConstants::layerCount;
    // One layer's cache holds keys or values for each row, head and position, so a smaller
    // maxContext shrinks this product too: 2 × 16 × 512 × 64 would be 1048576.
    geometry.kvValuesPerLayer =
        2 * ChatterboxConstants::kvHeads * ChatterboxConstants::maxContext * ChatterboxConstants::headDim;
    geometry.flowTokenBucket = ChatterboxConstants::flowTokenBucket;
    geometry.melFrameBucket = ChatterboxConstants::melFrameBucket;
    return geometry;
}

ChatterboxNanoGeometry ChatterboxNanoGeometry::full(ChatterboxNanoOutputCapacity capacity) {
    ChatterboxNanoGeometry geometry;
    geometry.hiddenSize = ChatterboxNanoConstants::hiddenSize;
    geometry.prefillLength = ChatterboxNanoConstants::prefillLength;
    geometry.maxContext = ChatterboxNanoConstants::maxContext;
    geometry.maxNewTokens = ChatterboxNanoConstants::maxNewTokens;
    geometry.layerCount = ChatterboxNanoConstants::layerCount;
    geometry.kvValuesPerLayer =
        ChatterboxNanoConstants::kvHeads * ChatterboxNanoConstants::maxContext * ChatterboxNanoConstants::headDim;
    // The namespace is spelled out because the bare name would find the data member being
    // assigned, which cannot be called.
    geometry.flowTokenBucket = coravox::flowTokenBucket(capacity);
    geometry.melFrameBucket = coravox::melFrameBucket(capacity);
    return geometry;
}

}  // namespace coravox
