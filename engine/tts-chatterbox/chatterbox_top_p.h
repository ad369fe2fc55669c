#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace coravox {

// The nucleus both Chatterbox samplers keep: the indices of positive weights from the highest
// weight down (equal weights in ascending index order), adding weight / divisor to a running sum
// up to and including the index at which the sum first reaches topP. Only as much of the order
// is sorted as the walk needs, so a peaked distribution costs little more than one pass.
struct ChatterboxNucleus {
    std::vector<std::uint32_t> kept;  // in walking order
    bool cut = false;                 // false: the sum never reached topP and every positive weight is kept
};

ChatterboxNucleus chatterboxNucleus(std::span<const float> weights, float divisor, float topP);
// The same over the given indices only (ascending); the others' weights are taken as 0.
ChatterboxNucleus chatterboxNucleus(std::span<const float> weights, std::span<const std::uint32_t> candidates,
                                    float divisor, float topP);

}  // namespace coravox
