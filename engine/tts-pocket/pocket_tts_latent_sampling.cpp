/*
 * Turns token ids into embedding rows and one transformer output into one latent. flowDecode draws
 * its starting noise through flowNoise, hands it with the transformer row to the flow model and
 * takes the latent from the result. The caller's generator is the shared state: every latent
 * consumes draws from it, so the order of calls decides the noise.
 */
#include "engine/tts-pocket/pocket_tts_latent_sampling.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/tts-pocket/pocket_tts_arrays.h"
#include "engine/tts-pocket/pocket_tts_config.h"
#include "engine/tts-pocket/pocket_tts_generation_step.h"
#include "engine/tts-pocket/pocket_tts_records.h"
#include "platform/ml/feature_provider.h"

namespace coravox::PocketTtsSynthesizer {

using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

namespace {

// One more than 2^24, so draws run from 0 to 2^24 inclusive. Each is exact in a float, and scaling
// by 2^-24 covers [0, 1] with both ends.
constexpr std::uint32_t kPocketNoiseBound = (1u << 24) + 1;

// A uniform integer below `bound` from the low 32 bits of each output (multiply and reject).
std::uint32_t pocketBoundedDraw(SeededRNG& rng, std::uint32_t bound) {
    std::uint64_t m = (rng.next() & 0xFFFFFFFFULL) * bound;
    if (static_cast<std::uint32_t>(m) < bound) {
        // The negation wraps to 2^32 - bound, so this is 2^32 mod bound. For the bound 16777217 it
        // is 16776961, and redrawing low halves below it leaves exactly 255 inputs for each
        // result. Without the redraw some results would have 256 inputs and others 255.
        const std::uint32_t threshold = static_cast<std::uint32_t>(-bound) % bound;
        while (static_cast<std::uint32_t>(m) < threshold) m = (rng.next() & 0xFFFFFFFFULL) * bound;
    }
    return static_cast<std::uint32_t>(m >> 32);
}

// A float32 array of `shape` holding the first `count` values, zeros for the missing ones.
MultiArray pocketLeadingArray(const std::vector<float>& values, MultiArray::Shape shape, std::size_t count) {
    MultiArray array(std::move(shape), MultiArrayDataType::float32);
    // The copy writes through a raw pointer, so the shape must hold at least `count` elements.
    std::copy_n(values.begin(), std::min(values.size(), count), array.dataAs<float>());
    return array;
}

}  // namespace

std::vector<std::vector<float>> embedTokens(const std::vector<std::int64_t>& ids,
                                            const PocketTtsConstantsBundle& constants) {
    constexpr std::size_t width = PocketTtsConstants::embeddingDim;
    const auto& table = constants.textEmbedTable;
    const auto rows = static_cast<std::int64_t>(table.size() / width);
    std::vector<std::vector<float>> result;
    result.reserve(ids.size());
    for (const std::int64_t id : ids) {
        std::int64_t row = id;
        if (id < 0 || id >= rows) {
            logger().warning("Token ID " + std::to_string(id) + " out of range [0, " + std::to_string(rows) +
                             "), clamping");
            // The inner max keeps the upper limit from falling to -1 when there are no rows, since
            // std::clamp needs low <= high. With 4001 rows, id 4001 becomes 4000 and -3 becomes 0.
            row = std::clamp<std::int64_t>(id, 0, std::max<std::int64_t>(rows - 1, 0));
        }
        if (rows == 0) {
            // No row to clamp to: zeros keep one row per id without reading past the table.
            result.emplace_back(width, 0.0f);
            continue;
        }
        const auto begin = table.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(row) * width);
        result.emplace_back(begin, begin + static_cast<std::ptrdiff_t>(width));
    }
    return result;
}

std::vector<float> flowNoise(float temperature, SeededRNG& rng) {
    const float spread = std::sqrt(temperature);
    // The float nearest 6.283185 (bits 0x40C90FDA), one step below the float nearest 2π.
    constexpr float twoPi = 6.28318501f;
    constexpr float unit = 0x1p-24f;
    // The smallest positive float keeps the logarithm finite for a draw of 0.
    constexpr float tiny = 0x1p-149f;
    std::vector<float> noise(PocketTtsConstants::latentDim);
    for (float& value : noise) {
        // The radius draw comes before the angle draw in its own statement, because swapping them
        // would change the noise for a given seed.
        const std::uint32_t a = pocketBoundedDraw(rng, kPocketNoiseBound);
        const std::uint32_t b = pocketBoundedDraw(rng, kPocketNoiseBound);
        // For a non-zero draw the added tiny rounds away. A draw of 0 has a logarithm near
        // -103.28, which caps the radius at about 14.37 before scaling.
        const float u1 = static_cast<float>(a) * unit + tiny;
        const float u2 = static_cast<float>(b) * unit;
        value = std::sqrt(-2.0f * std::log(u1)) * std::cos(twoPi * u2) * spread;
    }
    return noise;
}

std::vector<float> flowDecode(const MultiArray& transformerOutput, const platform::ml::Model& flowModel,
                              float temperature, SeededRNG& rng) {
    // Drawn before the inputs are built and the model runs, so a failure in either still leaves
    // the generator a whole latent further on.
    const auto noise = flowNoise(temperature, rng);
    platform::ml::FeatureMap inputs;
    inputs.emplace("transformer_out", rowArray(transformerOutput, PocketTtsConstants::transformerDim, "flowlm_step transformer"));
    inputs.emplace("latent_init", pocketLeadingArray(noise, {1, PocketTtsConstants::latentDim}, noise.size()));

    const auto result = flowModel.prediction(platform::ml::DictionaryFeatureProvider(std::move(inputs)));

    const auto names = result->featureNames();
    std::string chosen;
    if (names.contains("latent_final")) {
        chosen = "latent_final";
    } else if (!names.empty()) {
        chosen = *names.begin();
    }
    const auto latent = result->multiArrayValue(chosen);
    if (!latent) throw PocketTTSError::processingFailed("Missing fused flow decoder latent_final output");
    return PocketTtsArrays::leadingFloats(*latent, PocketTtsConstants::latentDim, "flow decoder " + chosen);
}

MultiArray latentInputArray(const std::vector<float>& latent) {
    // The count is latentDim, not latent.size(), so a longer vector is cut instead of written past
    // the array.
    return pocketLeadingArray(latent, {1, 1, PocketTtsConstants::latentDim}, PocketTtsConstants::latentDim);
}

MultiArray bosEmbeddingArray(const std::vector<float>& bosEmbedding) {
    return pocketLeadingArray(bosEmbedding, {PocketTtsConstants::latentDim}, PocketTtsConstants::latentDim);
}

}  // namespace coravox::PocketTtsSynthesizer
