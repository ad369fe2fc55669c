#pragma once

#include <array>
#include <cstdint>
#include <limits>

namespace coravox {

// xoshiro256** seeded by SplitMix64: the reproducible source of all sampling noise, so a seed
// reproduces a synthesis. A plain value without locking; one stream uses it at a time.
// Meets the standard uniform random bit generator requirements.
struct SeededRNG {
    using result_type = std::uint64_t;

    // s0, s1, s2, s3.
    std::array<std::uint64_t, 4> state = {};

    // The first four outputs of SplitMix64 started at the seed; every seed, 0 included, works.
    explicit SeededRNG(std::uint64_t seed);

    std::uint64_t next();
    result_type operator()() { return next(); }

    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return std::numeric_limits<result_type>::max(); }

    friend bool operator==(const SeededRNG&, const SeededRNG&) = default;
};

}  // namespace coravox
