#pragma once

// A toy Nemotron 3 diarization network for the tests of the streaming diarizer, in both graph
// forms. What its tensors carry:
//   monolithic inputs: "chunk" [1, chunkMelFrames, 128] mel frames; "chunk_lengths" [1] int32,
//     valid mel frames; "spkcache" [1, spkcacheLen, 512] and "fifo" [1, fifoLen, 512] frames of
//     pre-encoded embeddings with their valid counts "spkcache_lengths" and "fifo_lengths".
//   split inputs: "packed" [1, P, 512] (cache, FIFO and chunk frames, front-packed);
//     "attn_bias" [1, 1, 1, P], 0 for each occupied row and -30000 for each empty one;
//     "output_mask" [1, P, 1], 1 and 0 likewise. A bias that disagrees with the mask fails the
//     prediction.
//   "chunk_pre_encode_embs" (monolithic only) [1, T, 512]: the pre-encoding passes the mel
//     values through: row t is the first 512 values of the chunk's stacked group t (8 mel frames
//     of 128 values), which is what the split graph gets from `toySelectionProjection`.
//   "speaker_preds" [1, P, 8]: row i of the packed sequence (the monolithic graph packs its
//     inputs the same way: the valid cache rows, the valid FIFO rows, ceil(chunk_lengths / 8)
//     chunk rows) scores slot k as toyScore(row[k], used) with used the occupied rows; empty
//     rows score 0. So the scores depend on the lengths and on the embeddings.
//   "speaker_preds_10ms" [1, 8P, 8]: row j repeats row j / 8 of "speaker_preds".
// Each output is declared with the type chosen in the options (float32 unless set otherwise), or
// not at all; in the rejecting mode the outputs come out without their batch dimension, so the
// caller's backings do not fit and the prediction fails until it runs without them.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/diarization-streaming/nemotron3_config.h"
#include "platform/ml/multi_array.h"
#include "tests/support/synthetic_model.h"

namespace coravox::nemotron3test {

struct ToyNemotron3Options {
    // The type each output declares; none: the output is neither declared nor produced.
    std::optional<platform::ml::MultiArrayDataType> predsType = platform::ml::MultiArrayDataType::float32;
    std::optional<platform::ml::MultiArrayDataType> hiresType = platform::ml::MultiArrayDataType::float32;
    std::optional<platform::ml::MultiArrayDataType> embsType = platform::ml::MultiArrayDataType::float32;
    // Declares the outputs as multi-arrays without a constraint (no type, no shape).
    bool declareWithoutConstraint = false;
    // Outputs of shape [P, 8], [8P, 8], [T, 512]: no backing of the caller's shape fits.
    bool rejectsBackings = false;
};

// The toy for `config.splitGraph`'s graph.
std::shared_ptr<testsupport::SyntheticModel> makeToyNemotron3Model(const Nemotron3Config& config,
                                                                   const ToyNemotron3Options& options = {});

// The score of one occupied row's value for its slot.
float toyScore(float value, std::int64_t used);

// What the toy predicts for a packed sequence (P rows of 512 values, `used` occupied), row-major.
std::vector<float> toyPredictions(const Nemotron3Config& config, const std::vector<float>& packed, std::int64_t used);
// The chunk's pass-through embeddings: T rows of 512 values.
std::vector<float> toyChunkEmbeddings(const Nemotron3Config& config, const std::vector<float>& chunk);

// A silence embedding of `count` values (count × 4 bytes, then `trailing` extra bytes).
std::vector<float> toySilenceEmbedding(std::int64_t count);
std::string toySilenceEmbeddingBytes(std::int64_t count, std::size_t trailing = 0);
// The [1024, 512] projection that selects the first 512 values of each stacked group.
std::string toySelectionProjectionBytes();
// The same projection as values: row-major, 1024 rows of 512, 1 where row k meets column k.
std::vector<float> toySelectionProjection();

}  // namespace coravox::nemotron3test
