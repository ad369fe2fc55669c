#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tts-chatterbox/chatterbox_geometry.h"
#include "engine/tts-chatterbox/chatterbox_synthesis_result.h"
#include "engine/tts-chatterbox/nano/chatterbox_nano_models.h"
#include "platform/ml/multi_array.h"

namespace coravox {

// One Chatterbox nano synthesis: English text becomes speech tokens through the prefill and the
// stateful decode model with seeded top-k/top-p sampling, three silence tokens are appended, and
// the flow model and the vocoder of the model set's capacity make the samples. A plain value
// over one loaded model set; every call owns its decode state, arrays and random state.
class ChatterboxNanoSynthesizer {
public:
    using Result = ChatterboxSynthesisResult;

    // The full sizes of the model set's capacity.
    explicit ChatterboxNanoSynthesizer(ChatterboxNanoModels models);
    ChatterboxNanoSynthesizer(ChatterboxNanoModels models, const ChatterboxNanoGeometry& geometry);

    // Blocking; the predictions run one after another on the calling thread. Throws
    // ChatterboxError and the array reader's and the model layer's errors unchanged.
    Result synthesize(std::string_view text, float temperature, std::int64_t topK, float topP,
                      float repetitionPenalty, std::uint64_t seed) const;

    static std::string normalizePunctuation(std::string_view text);

    // [1, prefillLength, hiddenSize]: the voice's conditioning rows, the text tokens' rows, the
    // start-of-speech row, then zeros.
    platform::ml::MultiArray makePrefillEmbeddings(std::span<const std::int64_t> textTokens) const;

    // One sampling step over the logits (changed in place): temperature, top-k, top-p,
    // repetition penalty, unnormalised weights, then exactly one draw from `rng`.
    static std::int64_t sampleToken(std::vector<float>& logits, std::span<const std::int64_t> history,
                                    float temperature, std::int64_t topK, float topP, float repetitionPenalty,
                                    std::uint64_t& rng);

    // Row `token` of the speech embeddings into the decode "inputs_embeds" [1, 1, hiddenSize].
    void writeDecodeEmbedding(platform::ml::MultiArray& embeddings, std::int64_t token) const;

    // The flow and vocoder stages over the geometry's buckets (see ChatterboxStages); `tokens`
    // already carries the silence tail.
    platform::ml::MultiArray runFlow(std::span<const std::int64_t> tokens, std::uint64_t& rng) const;
    std::vector<float> runVocoder(const platform::ml::MultiArray& mel, std::int64_t frameCount,
                                  std::uint64_t& rng) const;

    const ChatterboxNanoModels& models() const { return models_; }
    const ChatterboxNanoGeometry& geometry() const { return geometry_; }

private:
    ChatterboxNanoModels models_;
    ChatterboxNanoGeometry geometry_;
};

}  // namespace coravox
