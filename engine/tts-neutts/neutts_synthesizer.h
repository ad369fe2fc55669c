#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tts-neutts/neutts_constants.h"
#include "engine/tts-neutts/neutts_models.h"
#include "platform/ml/model.h"
#include "platform/ml/multi_array.h"

namespace coravox {

// One NeuTTS-2E synthesis: the speaker's reference and the text become a
// prompt, the prefill model fills the key/value cache, the stateful decode
// model samples one token per step, and the codec turns the speech codes into
// 24 kHz samples. A plain value; every synthesis owns its own decode state and
// random state. The cache sizes come from the geometry it is given.
class NeuTtsSynthesizer {
public:
    struct Output {
        std::vector<float> samples;
        std::int64_t codeCount = 0;  // before the codec's cap
        double prefillSeconds = 0;
        double decodeSeconds = 0;
        std::int64_t generatedTokenCount = 0;  // the end token included when sampled
        double codecSeconds = 0;
    };

    class SynthesisError : public std::exception {
    public:
        enum class Kind { missingOutput, noSpeechGenerated };
        static SynthesisError missingOutput(std::string value);
        static SynthesisError noSpeechGenerated();
        Kind kind() const { return kind_; }
        // What `missingOutput` carries; empty for `noSpeechGenerated`.
        const std::string& value() const { return value_; }
        const char* what() const noexcept override { return description_.c_str(); }

    private:
        SynthesisError(Kind kind, std::string value);
        Kind kind_;
        std::string value_;
        std::string description_;
    };

    explicit NeuTtsSynthesizer(NeuTtsModels models, NeuTtsGeometry geometry = NeuTtsGeometry::full());

    // Blocking; runs the three predictions in sequence on the calling thread.
    // Throws NeuTtsPrompt::PromptError, SynthesisError, and the file, JSON and
    // model errors of the steps unchanged.
    Output synthesize(std::string_view text, std::string_view speaker, std::string_view emotion, float temperature,
                      std::int64_t topK, std::uint64_t seed) const;

    const NeuTtsModels& models() const { return models_; }
    const NeuTtsGeometry& geometry() const { return geometry_; }

private:
    NeuTtsModels models_;
    NeuTtsGeometry geometry_;
};

// The synthesizer's steps, open to tests and benchmarks.
namespace neutts_detail {

// Seeded top-k sampling: keeps the K best scores (K clamped to
// [1, candidates]) in slot order, skipping `suppressed`, softmaxes them at
// `temperature` (at least 1e-6) and draws once from `state`. When every weight
// is zero or NaN it returns slot 0 without a draw. Never returns -1 while a
// candidate exists; with no candidate at all (empty scores, or only the
// suppressed one) it returns -1 without a draw.
std::int64_t sampleTopK(std::span<const float> logits, std::int64_t topK, std::optional<std::int64_t> suppressed,
                        float temperature, std::uint64_t& state);

// All values of a float16 or float32 array in linear-index order;
// SynthesisError::missingOutput("unexpected dataType <raw>") for other types.
std::vector<float> floatArray(const platform::ml::MultiArray& array);

// Writes layer l of the prefill outputs into the state tensors "kv_k_<l>" and
// "kv_v_<l>" as half precision. The outputs must be contiguous float32 or
// float16 with at least layerCount × layer size values, else SynthesisError.
void copyKvCache(platform::ml::ModelState& state, const platform::ml::MultiArray& kvK,
                 const platform::ml::MultiArray& kvV, const NeuTtsGeometry& geometry);

// Decodes the first min(codes, maxCodecCodes) codes with the codec model.
std::vector<float> runCodec(const platform::ml::Model& codec, std::span<const std::int64_t> codes,
                            std::int64_t maxCodecCodes);

}  // namespace neutts_detail
}  // namespace coravox
