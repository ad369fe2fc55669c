#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/ml/multi_array.h"

namespace coravox {

// The token choice of every multilingual decode route, per-frame step, drain and window alike.

// The index of the largest of `logits`: the first of equal maxima, NaN never chosen, and `none`
// when no value beats the lowest finite float (a row of nothing but NaN or −∞).
std::int64_t logitsArgmax(std::span<const float> logits, std::int64_t none);

// The array's values in linear order as contiguous floats: its own storage when it is a
// contiguous float32 array, else a copy in `scratch`.
std::span<const float> denseLogits(const platform::ml::MultiArray& logits, std::vector<float>& scratch);

}  // namespace coravox
