/*
 * Adds a fixed increment to the caller's 64-bit state, scrambles a copy of it and scales the top
 * 53 bits into [0, 1).
 */
#include "engine/foundation/core/split_mix64.h"

namespace coravox {

double splitMix64NextDouble(std::uint64_t& state) {
    state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z = z ^ (z >> 31);
    return static_cast<double>(z >> 11) * 0x1.0p-53;
}

}  // namespace coravox
