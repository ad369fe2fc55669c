#pragma once

#include <cstdint>
#include <limits>

namespace coravox::timeline_detail {

// Frame numbers meet the fresh state's smallest integer and arbitrary pads: sums and comparisons are
// formed in 128 bits, where no 64-bit operands can overflow, and only stored results are clamped.
using Wide = __int128;

inline std::int64_t saturate(Wide value) {
    constexpr Wide lowest = std::numeric_limits<std::int64_t>::min();
    constexpr Wide highest = std::numeric_limits<std::int64_t>::max();
    if (value < lowest) return std::numeric_limits<std::int64_t>::min();
    if (value > highest) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(value);
}

}  // namespace coravox::timeline_detail
