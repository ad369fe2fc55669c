/*
 * Compares the partly sorted nucleus walk with a plain reference that sorts everything, and the
 * nano sampler's top-k cut with a plain selection. Inputs come from fixed seeds, so each run sees
 * the same values, and they are rounded to a coarse grid to force ties. Results are compared
 * exactly, without a tolerance, so the references must follow the same tie order and the same
 * float arithmetic as the code under test.
 */
#include "engine/tts-chatterbox/chatterbox_top_p.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "engine/foundation/core/split_mix64.h"
#include "engine/tts-chatterbox/nano/chatterbox_nano_synthesizer.h"

namespace coravox {
namespace {

// Weights with many exact ties and zeros, from a seed.
std::vector<float> nucleusTestWeights(std::size_t count, std::uint64_t seed) {
    // Draws under 0.2 become zero; the rest become multiples of 1/8 starting at 1, so 0.5 gives
    // floor(20) / 8 = 2.5. Eighths are exact in a float, which makes equal weights truly equal.
    std::vector<float> weights(count);
    std::uint64_t state = seed;
    for (float& w : weights) {
        const double u = splitMix64NextDouble(state);
        w = u < 0.2 ? 0.0f : static_cast<float>(std::floor(u * 40.0)) / 8.0f;
    }
    return weights;
}

// The walk written plainly: a stable sort of every positive index by weight, then the sums.
ChatterboxNucleus plainNucleus(const std::vector<float>& weights, float divisor, float topP) {
    // Indices go in ascending, and the stable sort keeps them so among equal weights. A plain sort
    // could order ties differently from the code under test.
    std::vector<std::uint32_t> order;
    for (std::uint32_t i = 0; i < weights.size(); ++i) {
        if (weights[i] > 0.0f) order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return weights[a] > weights[b]; });
    ChatterboxNucleus nucleus;
    float running = 0.0f;
    for (const std::uint32_t i : order) {
        nucleus.kept.push_back(i);
        // Divides each weight before adding, in float and in walking order, just as the real walk
        // does. Dividing the total instead could round differently and stop at another index. The
        // index is stored before the test, so the one that reaches topP is kept.
        running += weights[i] / divisor;
        if (running >= topP) {
            nucleus.cut = true;
            break;
        }
    }
    return nucleus;
}

// The walk sorts only as far as it goes: short and long walks, past the first stretches of
// 64 and 256 keys, and a topP the sum never reaches.
TEST(ChatterboxNucleusTest, MatchesAFullStableSortOfTheWeights) {
    for (const std::size_t count : {std::size_t{5}, std::size_t{70}, std::size_t{3000}}) {
        for (const std::uint64_t seed : {1ULL, 2ULL, 3ULL}) {
            const std::vector<float> weights = nucleusTestWeights(count, seed);
            // With the sum as divisor the shares add up to about 1. A topP of 2 is therefore out
            // of reach, and both walks must keep every positive weight with cut left false.
            const float sum = std::accumulate(weights.begin(), weights.end(), 0.0f);
            for (const float topP : {0.05f, 0.5f, 0.95f, 2.0f}) {
                const ChatterboxNucleus expected = plainNucleus(weights, sum, topP);
                const ChatterboxNucleus actual = chatterboxNucleus(weights, sum, topP);
                EXPECT_EQ(actual.kept, expected.kept) << count << " values, seed " << seed << ", topP " << topP;
                EXPECT_EQ(actual.cut, expected.cut) << count << " values, seed " << seed << ", topP " << topP;
            }
        }
    }
}

TEST(ChatterboxNucleusTest, CandidatesLimitTheWalkToTheirIndices) {
    const std::vector<float> weights = nucleusTestWeights(400, 9);
    std::vector<std::uint32_t> candidates;
    std::vector<float> onlyCandidates(weights.size(), 0.0f);
    // Every third index is a candidate, including some of weight zero, which must be skipped. The
    // reference sees the other weights as zeros. The divisor is not the sum here: the walk stops
    // once the kept weights total about 9.
    for (std::uint32_t i = 0; i < weights.size(); i += 3) {
        candidates.push_back(i);
        onlyCandidates[i] = weights[i];
    }
    const ChatterboxNucleus expected = plainNucleus(onlyCandidates, 10.0f, 0.9f);
    const ChatterboxNucleus actual = chatterboxNucleus(weights, candidates, 10.0f, 0.9f);
    EXPECT_EQ(actual.kept, expected.kept);
    EXPECT_EQ(actual.cut, expected.cut);
}

// The nano sampler's top-k threshold against a plain selection, over logits with both signs,
// ties, signed zeros, infinities and NaN (which ranks lowest).
TEST(ChatterboxNucleusTest, NanoTopKKeepsWhatAPlainSelectionKeeps) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    std::vector<float> logits(6563);
    std::uint64_t state = 5;
    // Rounds to quarters between -8 and 8, at most 65 values for 6563 logits, so the threshold
    // usually falls inside a group of ties.
    for (float& x : logits) x = static_cast<float>(std::round((splitMix64NextDouble(state) * 16.0 - 8.0) * 4.0) / 4.0);
    logits[3] = -0.0f;
    logits[4] = 0.0f;
    logits[5] = inf;
    logits[6] = -inf;
    logits[7] = std::numeric_limits<float>::quiet_NaN();
    logits[8] = -std::numeric_limits<float>::quiet_NaN();
    for (const std::int64_t topK : {std::int64_t{1}, std::int64_t{2}, std::int64_t{50}, std::int64_t{1000},
                                    std::int64_t{6560}, std::int64_t{6562}}) {
        std::vector<float> ranked = logits;
        // NaN has no place in an ordering by greater, which nth_element needs to be consistent, so
        // it is ranked as minus infinity. Three entries then share the bottom: top-k 6560 ends on
        // the smallest finite logit, and 6562 has a threshold of minus infinity that removes
        // nothing.
        for (float& v : ranked) v = std::isnan(v) ? -inf : v;
        std::nth_element(ranked.begin(), ranked.begin() + (topK - 1), ranked.end(), std::greater<float>());
        const float threshold = ranked[static_cast<std::size_t>(topK - 1)];

        // The sampler edits the logits in place, so it gets a copy. The test reads what is left in
        // it and ignores the returned value.
        std::vector<float> sampled = logits;
        std::uint64_t rng = 0;
        ChatterboxNanoSynthesizer::sampleToken(sampled, {}, 1.0f, topK, 1.0f, 1.0f, rng);
        for (std::size_t i = 0; i < logits.size(); ++i) {
            // NaN is unequal even to itself, so it needs its own check; left as it was or masked
            // are both accepted.
            if (std::isnan(logits[i])) {
                EXPECT_TRUE(std::isnan(sampled[i]) || sampled[i] == -inf) << "top-k " << topK << ", index " << i;
                continue;
            }
            // Logits equal to the threshold stay, so more than topK can survive.
            const float expected = logits[i] < threshold ? -inf : logits[i];
            EXPECT_EQ(sampled[i], expected) << "top-k " << topK << ", index " << i;
        }
    }
}

}  // namespace
}  // namespace coravox
