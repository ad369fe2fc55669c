#pragma once

#include <cstdint>

#include "engine/foundation/core/engine_enums.h"

namespace coravox {

// The sizes the Chatterbox multilingual pipeline works with: the model's own by default. Tests
// shrink them to run the same code on small synthetic models; token identifiers (speech tokens,
// the stop token, the logits per row) are never part of it.
struct ChatterboxGeometry {
    std::int64_t hiddenSize = 1024;           // width of every embedding row
    std::int64_t prefillLength = 256;         // rows of the prefill input
    std::int64_t maxContext = 1024;           // positions of the decode cache
    std::int64_t maxNewTokens = 1000;         // most sampling steps
    std::int64_t layerCount = 30;             // key/value cache layers
    std::int64_t kvValuesPerLayer = 2097152;  // 2 rows × 16 heads × 1024 positions × 64
    std::int64_t flowTokenBucket = 500;       // prompt plus speech tokens of one flow call
    std::int64_t melFrameBucket = 1000;       // mel frames of one flow or vocoder call

    static ChatterboxGeometry full();

    bool operator==(const ChatterboxGeometry&) const = default;
};

// The same for the nano pipeline; the flow and vocoder buckets follow the output capacity.
struct ChatterboxNanoGeometry {
    std::int64_t hiddenSize = 768;
    std::int64_t prefillLength = 512;
    std::int64_t maxContext = 1536;
    std::int64_t maxNewTokens = 1000;
    std::int64_t layerCount = 12;
    std::int64_t kvValuesPerLayer = 1179648;  // 12 heads × 1536 positions × 64
    std::int64_t flowTokenBucket = 500;
    std::int64_t melFrameBucket = 1000;

    // The model's sizes with the capacity's buckets (500 and 1000, or 1000 and 2000).
    static ChatterboxNanoGeometry full(ChatterboxNanoOutputCapacity capacity);

    bool operator==(const ChatterboxNanoGeometry&) const = default;
};

}  // namespace coravox
