#pragma once

#include <cstdint>

namespace coravox {

// One SplitMix64 step: advances `state` by the golden-ratio increment, mixes
// the new state and returns its top 53 bits as a double in [0, 1). Seeded
// synthesizers draw from it so that one seed always gives one sequence.
double splitMix64NextDouble(std::uint64_t& state);

}  // namespace coravox
