#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "engine/foundation/core/split_mix64.h"

namespace coravox {

// Seeded standard normal values for the synthesizers' noise: SplitMix64 uniforms, a zero lifted to
// the smallest normal double so that ln stays finite, the cosine branch of Box–Muller in double
// precision, two uniforms per value and nothing cached between values. The state is used as given;
// each family applies its own seed rule first.
class BoxMullerNoise {
public:
    explicit BoxMullerNoise(std::uint64_t state) : state_(state) {}

    float next() {
        const double u1 = nextUniform();
        const double u2 = nextUniform();
        return static_cast<float>(std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2));
    }

    std::vector<float> next(std::size_t count) {
        std::vector<float> values(count);
        for (float& value : values) value = next();
        return values;
    }

    std::uint64_t state() const { return state_; }

private:
    double nextUniform() {
        const double u = splitMix64NextDouble(state_);
        return u == 0.0 ? std::numeric_limits<double>::min() : u;
    }

    std::uint64_t state_;
};

}  // namespace coravox
