#pragma once

#include <cstdint>

namespace coravox {

// The golden-ratio increment SplitMix64 adds to its state at every draw. The state after k
// draws is therefore state + k × increment, which lets a long noise run be cut into slices.
inline constexpr std::uint64_t splitMix64Increment = 0x9E3779B97F4A7C15ULL;

// One SplitMix64 step: advances `state` by the increment, mixes the new state and returns its
// top 53 bits as a double in [0, 1). Seeded synthesizers draw from it so that one seed always
// gives one sequence. Inline: noise loops make millions of draws.
inline double splitMix64NextDouble(std::uint64_t& state) {
    state += splitMix64Increment;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z = z ^ (z >> 31);
    // 53 bits fit a signed integer: one conversion instruction instead of the unsigned sequence.
    return static_cast<double>(static_cast<std::int64_t>(z >> 11)) * 0x1.0p-53;
}

}  // namespace coravox
