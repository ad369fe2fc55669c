#pragma once

#include <cstdint>
#include <vector>

namespace coravox {

// What constrainedAssign writes for an embedding that received no cluster.
inline constexpr std::int64_t kNoClusterAssigned = -2;

// The largest cost magnitude minimumCostAssignment accepts. Its potentials stay within
// [-C, C] and [-2C, 0] and its reduced costs below 5C, which keeps them under the search's
// 2^61 - 1 sentinel.
inline constexpr std::int64_t kMaxAssignmentCost = std::int64_t{1} << 58;

// Chunk by chunk, the one-to-one assignment of a chunk's embeddings to clusters with the
// largest total score, so that two local speakers of one chunk never share a cluster.
// One entry per embedding: a cluster index, or kNoClusterAssigned. Throws
// std::invalid_argument when the two lists differ in length, the score rows differ in
// length, or a score gap does not fit the assignment's cost range.
std::vector<std::int64_t> constrainedAssign(const std::vector<std::vector<double>>& scores,
                                            const std::vector<std::int64_t>& chunkIndices);

// The offline pipeline's name for constrainedAssign.
inline std::vector<std::int64_t> assignWithinChunks(const std::vector<std::vector<double>>& similarities,
                                                    const std::vector<std::int64_t>& chunkIndices) {
    return constrainedAssign(similarities, chunkIndices);
}

// The rows of one chunk: one column per row (lowest index on ties), or -1 for a row left
// without one. Non-finite scores count as one below the smallest finite score. Throws
// std::invalid_argument for rows of unequal length or gaps beyond the cost range.
std::vector<std::int64_t> maximumScoreAssignment(const std::vector<std::vector<double>>& scores);

// Hungarian algorithm on a square, row-major size x size matrix: for every row its column,
// or -1. Throws std::invalid_argument when costs does not hold size x size values or a cost
// lies outside [-kMaxAssignmentCost, kMaxAssignmentCost]; a size of 0 or less gives an empty
// result when costs is empty.
std::vector<std::int64_t> minimumCostAssignment(const std::vector<std::int64_t>& costs, std::int64_t size);
// The same on a row-major rows x columns matrix, solved as it stands: O(rows² × columns) when
// rows ≤ columns. With more rows than columns the rows left over get -1.
std::vector<std::int64_t> minimumCostAssignment(const std::vector<std::int64_t>& costs, std::int64_t rows,
                                                std::int64_t columns);

}  // namespace coravox
