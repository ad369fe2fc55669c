#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/system/app_logger.h"
#include "engine/tts-styletts2/styletts2_model_store.h"
#include "platform/ml/multi_array.h"

namespace platform::ml {
class FeatureProvider;
class Model;
}  // namespace platform::ml

namespace coravox {

// The StyleTTS2 inference pipeline: phoneme ids and a reference mel through the eight models to
// 24 kHz mono samples. Every call builds its own arrays and keeps nothing, so calls from several
// threads may overlap; they share only the store and its models.
class StyleTTS2Synthesizer {
public:
    explicit StyleTTS2Synthesizer(std::shared_ptr<StyleTTS2ModelStore> store);

    // `tokenIds`: 1 to 256 ids. `referenceMel`: 80 × referenceMelFrames values, band-major.
    // `alpha` weighs the predicted style in the decoders' half, `beta` in the duration and F0
    // models' half; neither is clamped. `noiseSeed` 0 picks the noise source's default seed.
    // Returns the samples without the last 50. Throws the store's errors, inferenceFailed naming
    // the stage, or invalidTensorShape for sizes that do not fit together (an empty token list
    // included, before any model runs).
    std::vector<float> synthesize(std::span<const std::int32_t> tokenIds, std::span<const float> referenceMel,
                                  std::int64_t referenceMelFrames, float alpha, float beta,
                                  std::uint64_t noiseSeed) const;

    const std::shared_ptr<StyleTTS2ModelStore>& store() const { return store_; }

private:
    using ModelPtr = StyleTTS2ModelStore::ModelPtr;

    struct BertOutput {
        std::vector<float> embedding;  // T × D, pads included
        std::vector<float> dEn;        // C_e × N, cropped to the real tokens
    };
    struct DurationOutput {
        std::vector<float> features;      // N × C_d
        platform::ml::MultiArray logits;  // [1, N, K]
    };
    struct SourceOutput {
        std::vector<float> f0;
        std::vector<float> n;
        std::vector<float> har;
    };

    std::vector<float> runTextEncoder(std::span<const std::int32_t> tokenIds, std::int64_t count) const;
    BertOutput runBert(std::span<const std::int32_t> tokenIds, std::int64_t count, std::int64_t bucket) const;
    std::vector<float> runRefEncoder(std::span<const float> mel, std::int64_t frames) const;
    std::vector<float> runDiffusionSampler(std::span<const float> embedding, std::int64_t embeddingDim,
                                           std::int64_t bucket, std::span<const float> refStyle,
                                           std::uint64_t seed, std::int64_t count) const;
    DurationOutput runDurationPredictor(std::span<const float> dEn, std::int64_t channels, std::int64_t count,
                                        std::span<const float> style) const;
    SourceOutput runF0nHarSource(std::span<const float> en, std::int64_t channels, std::int64_t frames,
                                 std::span<const float> style) const;
    std::vector<float> runDecoderPre(std::span<const float> asr, std::int64_t channels, std::int64_t frames,
                                     std::span<const float> f0, std::span<const float> n,
                                     std::span<const float> ref) const;
    std::vector<float> runDecoderUpsample(std::span<const float> x, std::int64_t channels, std::int64_t frames,
                                          std::span<const float> ref, std::span<const float> har) const;

    // A thrown prediction error becomes inferenceFailed for the stage.
    static std::shared_ptr<platform::ml::FeatureProvider> predict(const platform::ml::Model& model,
                                                                  const platform::ml::FeatureProvider& provider,
                                                                  std::string_view stage);
    // The first output name in the description's order, empty when it has none.
    static std::string firstOutputName(const platform::ml::Model& model);
    static std::vector<std::string> sortedOutputNames(const platform::ml::Model& model);
    // The first output of a one-output stage as floats; "no output value" when it is no array.
    static std::vector<float> singleOutput(const platform::ml::Model& model,
                                           const platform::ml::FeatureProvider& provider, std::string_view stage);

    AppLogger logger_;
    std::shared_ptr<StyleTTS2ModelStore> store_;
};

}  // namespace coravox
