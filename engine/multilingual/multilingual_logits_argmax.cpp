#include "engine/multilingual/multilingual_logits_argmax.h"

#include <algorithm>
#include <limits>

namespace coravox {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

// Two passes: a maximum over independent lanes, which the compiler turns into vector code, then
// the first element equal to it. A NaN fails every comparison, so it never enters a lane.
std::int64_t logitsArgmax(std::span<const float> logits, std::int64_t none) {
    constexpr std::size_t kLanes = 16;
    const float* row = logits.data();
    const std::size_t count = logits.size();
    float lanes[kLanes];
    std::fill_n(lanes, kLanes, std::numeric_limits<float>::lowest());
    std::size_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        for (std::size_t k = 0; k < kLanes; ++k) lanes[k] = row[i + k] > lanes[k] ? row[i + k] : lanes[k];
    }
    for (; i < count; ++i) lanes[0] = row[i] > lanes[0] ? row[i] : lanes[0];
    float best = lanes[0];
    for (std::size_t k = 1; k < kLanes; ++k) best = lanes[k] > best ? lanes[k] : best;
    if (!(best > std::numeric_limits<float>::lowest())) return none;
    return std::find(row, row + count, best) - row;
}

std::span<const float> denseLogits(const MultiArray& logits, std::vector<float>& scratch) {
    const std::size_t count = logits.count();
    if (logits.dataType() == MultiArrayDataType::float32 && logits.isContiguous()) {
        return {logits.dataAs<float>(), count};
    }
    scratch.resize(count);
    if (logits.dataType() == MultiArrayDataType::float32) {
        const float* data = logits.dataAs<float>();
        for (std::size_t i = 0; i < count; ++i) scratch[i] = data[logits.elementOffset(i)];
    } else {
        for (std::size_t i = 0; i < count; ++i) scratch[i] = static_cast<float>(logits.value(i));
    }
    return scratch;
}

}  // namespace coravox
