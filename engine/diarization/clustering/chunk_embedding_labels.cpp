/*
 * Pairs timed embeddings with cluster indices by position and turns each pair into a public
 * record, copying its times, indices and vectors and writing the cluster as a text label.
 */
#include "engine/diarization/clustering/chunk_embedding_labels.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string>

namespace coravox {

namespace {

std::string chunkSpeakerLabel(std::int64_t cluster) {
    // The largest index's successor does not fit a signed 64-bit integer.
    if (cluster == std::numeric_limits<std::int64_t>::max()) {
        // The unsigned sum gives 9223372036854775808, where the signed one would overflow, which
        // is undefined.
        return "S" + std::to_string(static_cast<std::uint64_t>(cluster) + 1);
    }
    // Negative indices come through here too, and the smallest one plus 1 still fits.
    return "S" + std::to_string(cluster + 1);
}

}  // namespace

std::vector<ChunkEmbedding> chunkEmbeddings(const std::vector<TimedEmbedding>& from,
                                            const std::vector<std::int64_t>& assignments) {
    // Surplus entries of the longer list are dropped without an error.
    const std::size_t count = std::min(from.size(), assignments.size());
    std::vector<ChunkEmbedding> result;
    result.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const TimedEmbedding& timed = from[i];
        ChunkEmbedding chunk;
        chunk.speakerId = chunkSpeakerLabel(assignments[i]);
        chunk.chunkIndex = timed.chunkIndex;
        chunk.speakerIndex = timed.speakerIndex;
        chunk.startTimeSeconds = timed.startTime;
        chunk.endTimeSeconds = timed.endTime;
        chunk.embedding256 = timed.embedding256;
        chunk.rho128 = timed.rho128;
        result.push_back(std::move(chunk));
    }
    return result;
}

}  // namespace coravox
