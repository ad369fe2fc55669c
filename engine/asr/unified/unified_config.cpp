/*
 * Checks a model geometry record for values its arithmetic could not handle, and cuts a recording
 * into overlapping offline windows of whole frames. The layout constructor runs the checks first;
 * the window methods then multiply and divide unguarded, relying on them.
 */
#include "engine/asr/unified/unified_config.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace coravox {

namespace {

void require(bool holds, const char* what) {
    if (!holds) throw std::invalid_argument(std::string("UnifiedConfig: ") + what);
}

// The builtin returns true on overflow, so the negated result is true when the exact product fits.
bool multiplies(std::int64_t a, std::int64_t b, std::int64_t& product) {
    return !__builtin_mul_overflow(a, b, &product);
}

bool adds(std::int64_t a, std::int64_t b, std::int64_t& sum) { return !__builtin_add_overflow(a, b, &sum); }

}  // namespace

std::string UnifiedConfig::contextSuffix() const {
    return std::to_string(leftFrames) + "_" + std::to_string(chunkFrames) + "_" + std::to_string(rightFrames);
}

void UnifiedConfig::validate() const {
    require(sampleRate > 0, "sampleRate must be positive");
    require(frameSamples > 0, "frameSamples must be positive");
    require(leftFrames >= 0 && chunkFrames >= 0 && rightFrames >= 0, "frame counts must not be negative");
    require(melFeatures >= 0 && decoderLayers >= 0 && decoderHidden >= 0, "model sizes must not be negative");
    require(maxSymbolsPerFrame >= 0, "maxSymbolsPerFrame must not be negative");
    require(blankIdx >= std::numeric_limits<std::int32_t>::min() && blankIdx <= std::numeric_limits<std::int32_t>::max(),
            "blankIdx must fit 32 bits");
    // The sums and products follow the order used by the inline getters, so intermediate results
    // are covered too. With no negative counts, chunkSamples and rightSamples cannot exceed
    // windowSamples and need no check of their own.
    std::int64_t frames = 0, look = 0, product = 0, scratch = 0;
    require(adds(leftFrames, chunkFrames, frames) && adds(frames, rightFrames, frames) &&
                multiplies(frames, frameSamples, scratch),
            "windowSamples overflows");
    require(adds(chunkFrames, rightFrames, look) && multiplies(look, frameSamples, product) &&
                multiplies(product, 1000, scratch),
            "latencyMs overflows");
    require(multiplies(sampleRate, 15, scratch), "sampleRate overflows");
    require(multiplies(decoderLayers, decoderHidden, scratch), "decoder state size overflows");
}

UnifiedBatchLayout::UnifiedBatchLayout(UnifiedConfig config) : config(config) {
    // Must run before batchWindowSamples, which divides by frameSamples.
    config.validate();
    if (batchWindowSamples() <= 0) {
        throw std::invalid_argument("UnifiedBatchLayout: a 15 s window holds no whole encoder frame");
    }
}

std::int64_t UnifiedBatchLayout::batchWindowSamples() const {
    // Dividing before multiplying drops the partial frame: 240000 / 1280 gives 187, and 187 * 1280
    // is 239360.
    return config.sampleRate * 15 / config.frameSamples * config.frameSamples;
}

std::int64_t UnifiedBatchLayout::overlapSamples() const {
    const std::int64_t overlap = std::min(batchWindowSamples() / 2, config.sampleRate * 2);
    return overlap / config.frameSamples * config.frameSamples;
}

std::vector<std::int64_t> UnifiedBatchLayout::windowStarts(std::int64_t totalSamples) const {
    if (totalSamples < 1) return {};
    std::vector<std::int64_t> starts{0};
    const std::int64_t step = stepSamples();
    const std::int64_t overlap = overlapSamples();
    for (std::int64_t start = step; start < totalSamples; start += step) {
        // A start that fails this test loses no audio, because the previous window ends at start +
        // overlap and so already reaches the end.
        if (start + overlap < totalSamples) starts.push_back(start);
    }
    return starts;
}

}  // namespace coravox
