#pragma once

// A toy streaming Sortformer network for the tests of the models wrapper and the diarizer. What
// its tensors carry (sizes from the configuration it is made for):
//   inputs: "chunk" float32 [1, chunkMelFrames, 128] mel frames, time-major, with "chunk_lengths"
//     [1] int32 valid mel frames; "spkcache" [1, spkcacheLen, 512] and "fifo" [1, fifoLen, 512]
//     embedding frames with their valid counts "spkcache_lengths" and "fifo_lengths" (int32 [1]).
//   "chunk_pre_encoder_embs_out" [1, C, 512] with C = chunkLen + both contexts: row t is the
//     first 512 values of the chunk from mel frame 8t on (4 mel frames of 128), so a mel
//     frame's band groups survive into its embedding.
//   "chunk_pre_encoder_lengths_out" int32 [1]: ceil(chunk_lengths / 8).
//   "speaker_preds_out" [1, spkcacheLen + fifoLen + C, 4], packed from the front: the valid
//     cache rows, the valid FIFO rows, then ceil(chunk_lengths / 8) chunk rows, the rest zero.
//     Each row's slots are slotProbabilities() of that row's embedding (its first 128 values),
//     so predictions follow the input and the cache and FIFO lengths.
// Options drop the "_out" suffix, give an empty "_out" lengths array beside the plain one, leave
// outputs out, set the creator-defined metadata, or make the model free (zeros, right lengths).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/diarization-streaming/sortformer_config.h"
#include "tests/support/synthetic_model.h"

namespace coravox::sortformertest {

struct ToySortformerOptions {
    // The plain names "speaker_preds", "chunk_pre_encoder_lengths", "chunk_pre_encoder_embs".
    bool withoutOutSuffix = false;
    // "chunk_pre_encoder_lengths_out" is an empty array; the plain name carries the length.
    bool emptyOutLengths = false;
    // Outputs left out altogether (under either name).
    bool omitPredictions = false;
    bool omitLengths = false;
    bool omitEmbeddings = false;
    // The creator-defined entries (a JSON object of texts); none: no such metadata.
    std::optional<std::map<std::string, std::string>> metadata;
    // The raw creator-defined text, taking the place of `metadata` (for malformed entries).
    std::optional<std::string> rawCreatorDefined;
    // Outputs of the right shapes and lengths, all zero, without reading the inputs.
    bool free = false;
};

// The five geometry entries of `config` as the exporter writes them.
std::map<std::string, std::string> toyGeometryMetadata(const SortformerConfig& config);

std::shared_ptr<testsupport::SyntheticModel> makeToySortformerModel(const SortformerConfig& config,
                                                                    const ToySortformerOptions& options = {});

// What the toy answers for these inputs (each already the size of its array, as the wrapper
// passes them): the packed predictions and the chunk embeddings, row-major.
std::vector<float> toySortformerPredictions(const SortformerConfig& config, std::span<const float> chunk,
                                            std::int64_t chunkLength, std::span<const float> spkcache,
                                            std::int64_t spkcacheLength, std::span<const float> fifo,
                                            std::int64_t fifoLength);
std::vector<float> toySortformerChunkEmbeddings(const SortformerConfig& config, std::span<const float> chunk);
// ceil(chunkLength / 8), never below 0.
std::int64_t toySortformerChunkFrames(const SortformerConfig& config, std::int64_t chunkLength);

}  // namespace coravox::sortformertest
