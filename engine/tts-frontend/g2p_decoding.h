#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/ml/multi_array.h"

// What the two neural grapheme-to-phoneme models share in driving their decoders.
namespace coravox::g2p_decoding {

// A [1, n] int32 array of the values.
platform::ml::MultiArray int32Row(const std::vector<std::int32_t>& values);

// The index of the greatest logit at position `length` − 1 of [1, T, V] logits: the lowest index
// on ties, never a NaN, 0 when nothing beats minus infinity. None when the logits have no such
// position (another rank, no batch, T below `length`, `length` below 1).
std::optional<std::int64_t> greedyLastToken(const platform::ml::MultiArray& logits, std::int64_t length);

}  // namespace coravox::g2p_decoding
