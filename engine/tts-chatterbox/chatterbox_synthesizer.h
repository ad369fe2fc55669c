#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tts-chatterbox/chatterbox_geometry.h"
#include "engine/tts-chatterbox/chatterbox_synthesis_result.h"
#include "engine/tts-chatterbox/chatterbox_models.h"
#include "platform/ml/multi_array.h"

namespace coravox {

// One Chatterbox multilingual synthesis: the text becomes speech tokens through the T3 prefill
// and the stateful decode model with classifier-free guidance, alignment control and seeded
// sampling, then samples through the flow model and the vocoder. A plain value over one loaded
// model set; every call owns its decode state, arrays and random state, so calls may run at once.
class ChatterboxSynthesizer {
public:
    using Result = ChatterboxSynthesisResult;

    explicit ChatterboxSynthesizer(ChatterboxModels models,
                                   const ChatterboxGeometry& geometry = ChatterboxGeometry::full());

    // Blocking; the predictions run one after another on the calling thread. Throws
    // ChatterboxError and the tokenizer's, the array reader's and the model layer's errors
    // unchanged.
    Result synthesize(std::string_view text, std::string_view language, float cfgWeight, float temperature,
                      float repetitionPenalty, float minP, float topP, std::uint64_t seed) const;

    // The text as the tokenizer is given it.
    static std::string normalizePunctuation(std::string_view text);

    // [2, prefillLength, hiddenSize]: the voice's conditioning rows, the framed text tokens with
    // their positions (row 1 positions only), the start-of-speech vector twice, then zeros.
    platform::ml::MultiArray makePrefillEmbeddings(std::span<const std::int64_t> framedTextTokens) const;

    // The guided logits c + cfgWeight × (c − u) of one flat [2, 8194] logits read. Fewer than
    // 16388 values fail with ChatterboxError::processingFailed naming both counts.
    static std::vector<float> guidedLogits(std::span<const float> logits, float cfgWeight);

    // One sampling step over the guided logits (changed in place): repetition penalty,
    // temperature, softmax, min-p, top-p, then exactly one draw from `rng`.
    static std::int64_t sampleToken(std::vector<float>& logits, std::span<const std::int64_t> history,
                                    float temperature, float repetitionPenalty, float minP, float topP,
                                    std::uint64_t& rng);

    // Row `token` of the speech embeddings plus speech position step + 1, into both batch rows
    // of the decode "inputs_embeds" [2, 1, hiddenSize].
    void writeDecodeEmbedding(platform::ml::MultiArray& embeddings, std::int64_t token, std::int64_t step) const;

    // The flow and vocoder stages over the geometry's buckets (see ChatterboxStages).
    platform::ml::MultiArray runFlow(std::span<const std::int64_t> speechTokens, std::uint64_t& rng) const;
    std::vector<float> runVocoder(const platform::ml::MultiArray& mel, std::int64_t frameCount,
                                  std::uint64_t& rng) const;

    const ChatterboxModels& models() const { return models_; }
    const ChatterboxGeometry& geometry() const { return geometry_; }

private:
    ChatterboxModels models_;
    ChatterboxGeometry geometry_;
};

}  // namespace coravox
