#pragma once

#include <cstdint>
#include <vector>

#include "engine/tts-pocket/pocket_tts_constants_bundle.h"
#include "engine/tts-pocket/pocket_tts_seeded_rng.h"
#include "platform/ml/model.h"
#include "platform/ml/multi_array.h"

namespace coravox::PocketTtsSynthesizer {

// One row of embeddingDim floats per id, in order. Ids outside the table are clamped to the
// nearest row with a warning each. A table without a whole row has no row to clamp to: every id
// gets a row of zeros, with the warning.
std::vector<std::vector<float>> embedTokens(const std::vector<std::int64_t>& ids,
                                            const PocketTtsConstantsBundle& constants);

// The noise of one latent: latentDim Box–Muller values of two bounded draws each, scaled by the
// square root of the temperature. Advances `rng`.
std::vector<float> flowNoise(float temperature, SeededRNG& rng);

// One latent from the fused flow decoder fed "transformer_out" ([1, 1024]) and "latent_init"
// (the noise). Reads "latent_final", else the result's first output. Throws
// PocketTTSError::processingFailed("Missing fused flow decoder latent_final output") and the
// model's errors; `rng` keeps the draws made before a failure.
std::vector<float> flowDecode(const platform::ml::MultiArray& transformerOutput, const platform::ml::Model& flowModel,
                              float temperature, SeededRNG& rng);

// [1, 1, 32] float32 with the first 32 values (missing ones are 0).
platform::ml::MultiArray latentInputArray(const std::vector<float>& latent);

// [32] float32 with the first 32 values (missing ones are 0).
platform::ml::MultiArray bosEmbeddingArray(const std::vector<float>& bosEmbedding);

}  // namespace coravox::PocketTtsSynthesizer
