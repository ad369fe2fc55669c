#pragma once

#include <cstdint>
#include <vector>

#include "engine/diarization/clustering/offline_diarizer_records.h"
#include "engine/diarization/online/diarization_result.h"

namespace coravox {

// The public chunk embeddings of a recording: one per pair of timed embedding and cluster
// index, up to the shorter list, labelled "S" followed by the index plus 1 ("S-1" for an
// embedding that received no cluster).
std::vector<ChunkEmbedding> chunkEmbeddings(const std::vector<TimedEmbedding>& from,
                                            const std::vector<std::int64_t>& assignments);

// The offline pipeline's name for chunkEmbeddings.
inline std::vector<ChunkEmbedding> buildChunkEmbeddings(const std::vector<TimedEmbedding>& timedEmbeddings,
                                                        const std::vector<std::int64_t>& assignments) {
    return chunkEmbeddings(timedEmbeddings, assignments);
}

}  // namespace coravox
