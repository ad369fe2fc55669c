#include "engine/tts-chatterbox/chatterbox_top_p.h"

#include <algorithm>
#include <bit>

namespace coravox {

namespace {

// The bits of a positive float grow with its value: their complement in the high half and the
// index in the low half make one key whose ascending order is the walking order.
void chatterboxAddNucleusKey(std::vector<std::uint64_t>& keys, std::span<const float> weights, std::uint32_t i) {
    if (weights[i] > 0.0f) {
        const std::uint32_t descending = ~std::bit_cast<std::uint32_t>(weights[i]);
        keys.push_back((static_cast<std::uint64_t>(descending) << 32) | i);
    }
}

ChatterboxNucleus chatterboxWalkNucleus(std::vector<std::uint64_t>& keys, std::span<const float> weights,
                                        float divisor, float topP) {
    ChatterboxNucleus nucleus;
    float running = 0.0f;
    std::size_t sorted = 0;
    std::size_t target = std::min<std::size_t>(keys.size(), 64);
    while (sorted < keys.size()) {
        // Everything past `sorted` follows the sorted prefix, so the next stretch is selected
        // from the rest and sorted on its own.
        if (target < keys.size()) {
            std::nth_element(keys.begin() + static_cast<std::ptrdiff_t>(sorted),
                             keys.begin() + static_cast<std::ptrdiff_t>(target), keys.end());
        }
        std::sort(keys.begin() + static_cast<std::ptrdiff_t>(sorted), keys.begin() + static_cast<std::ptrdiff_t>(target));
        for (std::size_t k = sorted; k < target; ++k) {
            const auto index = static_cast<std::uint32_t>(keys[k]);
            nucleus.kept.push_back(index);
            running += weights[index] / divisor;
            if (running >= topP) {
                nucleus.cut = true;
                return nucleus;
            }
        }
        sorted = target;
        target = std::min(keys.size(), target * 4);
    }
    return nucleus;
}

}  // namespace

ChatterboxNucleus chatterboxNucleus(std::span<const float> weights, float divisor, float topP) {
    std::vector<std::uint64_t> keys;
    keys.reserve(weights.size());
    for (std::size_t i = 0; i < weights.size(); ++i) {
        chatterboxAddNucleusKey(keys, weights, static_cast<std::uint32_t>(i));
    }
    return chatterboxWalkNucleus(keys, weights, divisor, topP);
}

ChatterboxNucleus chatterboxNucleus(std::span<const float> weights, std::span<const std::uint32_t> candidates,
                                    float divisor, float topP) {
    std::vector<std::uint64_t> keys;
    keys.reserve(candidates.size());
    for (const std::uint32_t i : candidates) chatterboxAddNucleusKey(keys, weights, i);
    return chatterboxWalkNucleus(keys, weights, divisor, topP);
}

}  // namespace coravox
