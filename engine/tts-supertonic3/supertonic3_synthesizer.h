#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/system/app_logger.h"
#include "platform/ml/feature_provider.h"
#include "platform/ml/multi_array.h"

namespace platform::ml {
class Model;
}  // namespace platform::ml

namespace coravox {

class Supertonic3ModelStore;
class Supertonic3UnicodeProcessor;
struct Supertonic3VoiceStyle;

// Builds the family's input arrays from flat values and reads outputs back as floats.
namespace Supertonic3MultiArray {

// A new contiguous array; the value count must be the product of the shape (one value for an
// empty shape, which gives the array shape [1]), else invalidTensorShape with stage
// "makeFloat32" / "makeInt32". A refusal of the model layer passes on unchanged.
platform::ml::MultiArray makeFloat32(std::span<const float> values, std::span<const std::int64_t> shape);
platform::ml::MultiArray makeInt32(std::span<const std::int32_t> values, std::span<const std::int64_t> shape);

// The elements in logical (row-major) order whatever the storage layout and element type.
std::vector<float> extractFloats(const platform::ml::MultiArray& array);

}  // namespace Supertonic3MultiArray

// 64 random bits per call; the noise uses the low 24 of each as a uniform float in [0, 1).
using Supertonic3RandomBits = std::function<std::uint64_t()>;

// A source seeded from std::random_device, shared by its copies and safe to call from several
// threads: no two syntheses draw the same noise.
Supertonic3RandomBits supertonic3SystemRandomBits();

// 64-bit processor indices narrowed for "text_ids", saturating at the 32-bit limits.
std::int32_t supertonic3NarrowIndex(std::int64_t index);

struct Supertonic3NoisyLatent {
    std::vector<float> noise;       // batch × channels × latentLength, frame index fastest
    std::vector<float> latentMask;  // batch × latentLength
    std::int64_t batch = 0;
    std::int64_t channels = 0;
    std::int64_t latentLength = 0;
};

struct Supertonic3ChunkResult {
    std::vector<float> samples;
    float duration = 0.0f;  // seconds
};

// One chunk of text in one language and voice style through the duration predictor, the text
// encoder, the vector estimator steps and the vocoder to mono samples at the store's sample rate.
// A plain value: it keeps nothing between calls and asks the store for every model it runs.
class Supertonic3Synthesizer {
public:
    Supertonic3Synthesizer(AppLogger logger, std::shared_ptr<Supertonic3ModelStore> store,
                           std::shared_ptr<const Supertonic3UnicodeProcessor> processor,
                           Supertonic3RandomBits randomBits = supertonic3SystemRandomBits());

    // Throws the processor's and the store's errors unchanged, inferenceFailed naming the stage,
    // invalidTensorShape for tensors that cannot be built or outputs of the wrong size.
    // A negative `totalSteps` is refused before any model runs; a duration that is not finite or
    // whose sample count does not fit 64 bits fails as the duration predictor's inferenceFailed.
    Supertonic3ChunkResult synthesizeChunk(std::string_view text, std::string_view language,
                                           const Supertonic3VoiceStyle& style, std::int64_t totalSteps,
                                           float speed) const;

    // Durations in seconds; sample rate, base chunk size, compress factor and latent dim must be
    // positive. Draws the noise from `randomBits`.
    static Supertonic3NoisyLatent sampleNoisyLatent(std::span<const float> durations, std::int64_t sampleRate,
                                                    std::int64_t baseChunkSize, std::int64_t chunkCompressFactor,
                                                    std::int64_t latentDim, const Supertonic3RandomBits& randomBits);

    const AppLogger& logger() const { return logger_; }
    const std::shared_ptr<Supertonic3ModelStore>& store() const { return store_; }
    const std::shared_ptr<const Supertonic3UnicodeProcessor>& processor() const { return processor_; }

private:
    static platform::ml::MultiArray makeTensor(std::span<const float> values, std::span<const std::int64_t> shape);
    static platform::ml::MultiArray makeTensor(std::span<const std::int32_t> values,
                                               std::span<const std::int64_t> shape);
    static std::shared_ptr<platform::ml::FeatureProvider> predict(std::string_view stage,
                                                                  const platform::ml::Model& model,
                                                                  platform::ml::FeatureMap inputs);
    static platform::ml::MultiArray output(const platform::ml::FeatureProvider& outputs, std::string_view stage,
                                           std::string_view name);

    AppLogger logger_;
    std::shared_ptr<Supertonic3ModelStore> store_;
    std::shared_ptr<const Supertonic3UnicodeProcessor> processor_;
    Supertonic3RandomBits randomBits_;
};

}  // namespace coravox
