#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "engine/foundation/core/engine_enums.h"
#include "platform/ml/feature_provider.h"
#include "platform/ml/multi_array.h"

namespace platform::ml {
class Model;
}

namespace coravox {

class VozudodModelStore;

// Renders one chunk of Vozudod token ids: the encoder predicts per-token priors and log
// durations, the priors are expanded to frames and sampled with seeded noise, and the decoder of
// the smallest sufficient frame bucket turns the latent into 24 kHz samples, which are trimmed to
// the predicted length, faded at both ends and clamped. A plain value: every call owns its random
// state, and the models live in the shared store.
class VozudodSynthesizer {
public:
    VozudodSynthesizer(std::shared_ptr<VozudodModelStore> store, VozudodVariant variant);

    // Blocking; the two predictions run on the calling thread, outside the store's lock. Throws
    // VozudodError (inputProcessingFailed, durationOverflow, predictionFailed, and the store's
    // notInitialized, modelFileNotFound, corruptedModel).
    std::vector<float> synthesize(std::span<const std::int32_t> tokenIds, std::uint64_t noiseSeed, float noiseScale,
                                  float speed) const;

    const std::shared_ptr<VozudodModelStore>& store() const { return store_; }
    VozudodVariant variant() const { return variant_; }
    // Channels of the latent for the variant.
    std::int64_t channels() const;

    // A new array of `shape` and `dataType` (int32 or float32) holding `values` in order; the
    // values must cover the shape.
    static platform::ml::MultiArray makeArray(std::span<const float> values, const platform::ml::MultiArray::Shape& shape,
                                              platform::ml::MultiArrayDataType dataType);
    static platform::ml::MultiArray makeArray(std::span<const std::int32_t> values,
                                              const platform::ml::MultiArray::Shape& shape,
                                              platform::ml::MultiArrayDataType dataType);

    // Runs `model` on the named arrays; any failure becomes predictionFailed with its text.
    static std::shared_ptr<platform::ml::FeatureProvider> predict(const platform::ml::Model& model,
                                                                  platform::ml::FeatureMap inputs);

    // The output `name` as floats in logical order, from float16, float32 or float64 whatever its
    // strides. predictionFailed "missing output '<name>'" when absent or not an array,
    // "unsupported dtype for '<name>'" for another element type.
    static std::vector<float> readFloats(const platform::ml::FeatureProvider& outputs, std::string_view name);

private:
    std::shared_ptr<VozudodModelStore> store_;
    VozudodVariant variant_;
};

// The synthesizer's steps, open to tests.
namespace vozudod_detail {

// SplitMix64 with Box–Muller normals in single precision; a seed of 0 is taken as the golden
// gamma so that it does not start the sequence at zero.
class VozudodNormalSource {
public:
    explicit VozudodNormalSource(std::uint64_t seed);
    // One SplitMix64 step: the mixed output.
    std::uint64_t nextBits();
    // (top 24 bits + 1) × 2^-24, in (0, 1].
    float nextUniform();
    // Draws two uniforms for every second call and returns the cached sine half in between.
    float nextNormal();

private:
    std::uint64_t state_;
    float spare_ = 0.0f;
    bool hasSpare_ = false;
};

// Frames per token from the first `count` log durations at `speed`: ceil(exp(logw) / speed),
// negative values raised to 0. inputProcessingFailed for a speed that is not finite and positive,
// or a duration that is NaN; durationOverflow (frames clamped to what an int64 holds) when the
// total passes maxFrames. Every value is checked before it becomes an integer.
std::vector<std::int64_t> durations(std::span<const float> logw, std::int64_t count, float speed);

// Checks a speed: inputProcessingFailed unless finite and positive.
void requireValidSpeed(float speed);

// Fades `samples` in and out over min(120, size / 2) samples each, then clamps to [-1, 1].
void fadeAndClamp(std::vector<float>& samples);

}  // namespace vozudod_detail
}  // namespace coravox
