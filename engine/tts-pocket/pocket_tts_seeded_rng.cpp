/*
 * Each seed multiple of a fixed increment is mixed into one of four state words, which next() then
 * steps with xors, shifts and rotations; unsigned arithmetic wraps modulo 2^64.
 */
#include "engine/tts-pocket/pocket_tts_seeded_rng.h"

namespace coravox {

namespace {

constexpr std::uint64_t kPocketGoldenGamma = 0x9E3779B97F4A7C15ULL;

std::uint64_t pocketSplitMix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

constexpr std::uint64_t pocketRotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

SeededRNG::SeededRNG(std::uint64_t seed) {
    for (std::uint64_t k = 1; k <= 4; ++k) state[k - 1] = pocketSplitMix(seed + k * kPocketGoldenGamma);
}

std::uint64_t SeededRNG::next() {
    auto& [s0, s1, s2, s3] = state;
    // Taken from s1 before the steps below overwrite it, as is t.
    const std::uint64_t result = pocketRotl(s1 * 5, 7) * 9;
    const std::uint64_t t = s1 << 17;
    s2 ^= s0;
    s3 ^= s1;
    s1 ^= s2;
    s0 ^= s3;
    s2 ^= t;
    s3 = pocketRotl(s3, 45);
    return result;
}

}  // namespace coravox
