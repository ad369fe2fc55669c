/*
 * Packs integers into a one-row array for model input and picks the highest-scoring index from a
 * model's logits; the two functions are independent and keep no state.
 */
#include "engine/tts-frontend/g2p_decoding.h"

#include <limits>

namespace coravox::g2p_decoding {

platform::ml::MultiArray int32Row(const std::vector<std::int32_t>& values) {
    platform::ml::MultiArray array({1, static_cast<std::int64_t>(values.size())},
                                   platform::ml::MultiArrayDataType::int32);
    std::int32_t* data = array.dataAs<std::int32_t>();
    for (std::size_t i = 0; i < values.size(); ++i) data[i] = values[i];
    return array;
}

std::optional<std::int64_t> greedyLastToken(const platform::ml::MultiArray& logits, std::int64_t length) {
    const auto& shape = logits.shape();
    if (length < 1 || shape.size() != 3 || shape[0] < 1 || shape[1] < length) return std::nullopt;
    double best = -std::numeric_limits<double>::infinity();
    std::int64_t bestIndex = 0;
    for (std::int64_t v = 0; v < shape[2]; ++v) {
        // Positions count from zero, so a `length` of 3 reads row 2 of batch 0.
        const double value = logits.value({0, length - 1, v});
        // Strict comparison: scores 0.5, 2.0, 2.0 give index 1, and a NaN compares false.
        if (value > best) {
            best = value;
            bestIndex = v;
        }
    }
    return bestIndex;
}

}  // namespace coravox::g2p_decoding
