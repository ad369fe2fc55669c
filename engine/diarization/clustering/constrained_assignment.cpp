/*
 * Matches rows to columns one to one at the lowest total cost and uses this to give embeddings of
 * the same chunk different clusters. constrainedAssign groups the score rows by chunk,
 * maximumScoreAssignment turns each group's scores into whole-number costs, and
 * minimumCostAssignment checks the matrix, pads it if it is tall and hands it to the solver. A row
 * without a column comes back as -1, which constrainedAssign replaces by kNoClusterAssigned.
 * Mismatched shapes and costs out of range raise std::invalid_argument.
 */
#include "engine/diarization/clustering/constrained_assignment.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <map>
#include <stdexcept>

namespace coravox {

namespace {

// Means "not reached yet" in minv and delta. Reduced costs have to stay below it, or a column
// would never be recorded as reachable.
constexpr std::int64_t kHungarianInfinity = (std::int64_t{1} << 61) - 1;
// Keeps six decimals of a score: a gap of 0.05 costs 50000, and gaps below half a millionth round
// to a tie.
constexpr double kAssignmentCostScale = 1e6;

// Hungarian algorithm on rows ≤ columns, row-major: O(rows² × columns), so a chunk's few rows
// cost little however many clusters there are. Costs are checked by the callers.
std::vector<std::int64_t> hungarianRowsToColumns(const std::vector<std::int64_t>& costs, std::size_t rows,
                                                 std::size_t columns) {
    // 1-based rows and columns; column 0 is the root of each search.
    std::vector<std::int64_t> u(rows + 1, 0), v(columns + 1, 0), minv(columns + 1, 0);
    // p[j] is the row matched to column j, with 0 for a free column, which is why rows count from
    // 1. way[j] is the column from which j was reached.
    std::vector<std::size_t> p(columns + 1, 0), way(columns + 1, 0);
    std::vector<char> used(columns + 1, 0);
    auto cost = [&](std::size_t row, std::size_t column) { return costs[(row - 1) * columns + (column - 1)]; };

    for (std::size_t i = 1; i <= rows; ++i) {
        p[0] = i;
        std::size_t j0 = 0;
        std::fill(minv.begin(), minv.end(), kHungarianInfinity);
        std::fill(used.begin(), used.end(), 0);
        // Each round visits one more column until a free one is found. Having at least as many
        // columns as rows guarantees that one exists.
        do {
            used[j0] = 1;
            const std::size_t i0 = p[j0];
            std::int64_t delta = kHungarianInfinity;
            std::size_t j1 = 0;
            for (std::size_t j = 1; j <= columns; ++j) {
                if (used[j]) continue;
                const std::int64_t cur = cost(i0, j) - u[i0] - v[j];
                if (cur < minv[j]) {
                    minv[j] = cur;
                    way[j] = j0;
                }
                // The strict comparison keeps the lowest column among equals.
                if (minv[j] < delta) {
                    delta = minv[j];
                    j1 = j;
                }
            }
            // Shifting the potentials by delta keeps matched pairs at reduced cost 0 and brings
            // column j1 to 0 as well, so the path can be extended there.
            for (std::size_t j = 0; j <= columns; ++j) {
                if (used[j]) {
                    u[p[j]] += delta;
                    // The root's potential is never read, and summed over all rows it could
                    // outgrow 64 bits.
                    if (j != 0) v[j] -= delta;
                } else {
                    minv[j] -= delta;
                }
            }
            j0 = j1;
        } while (p[j0] != 0);
        // Walks the path back to the root, each column taking over the row of its predecessor.
        // Earlier rows may change columns, but none loses its match, and row i gains one.
        do {
            const std::size_t j1 = way[j0];
            p[j0] = p[j1];
            j0 = j1;
        } while (j0 != 0);
    }

    std::vector<std::int64_t> result(rows, -1);
    for (std::size_t j = 1; j <= columns; ++j) {
        if (p[j] != 0) result[p[j] - 1] = static_cast<std::int64_t>(j - 1);
    }
    return result;
}

}  // namespace

std::vector<std::int64_t> minimumCostAssignment(const std::vector<std::int64_t>& costs, std::int64_t rows,
                                                std::int64_t columns) {
    if (rows < 0 || columns < 0) {
        throw std::invalid_argument("minimumCostAssignment: negative size");
    }
    const auto r = static_cast<std::size_t>(rows);
    const auto c = static_cast<std::size_t>(columns);
    const std::size_t side = std::max(r, c);
    // The square of the larger side bounds the padded matrix of a tall problem.
    if (side != 0 && side > costs.max_size() / side) {
        throw std::invalid_argument("minimumCostAssignment: size too large");
    }
    // The product cannot wrap, because both factors are at most side, whose square was bounded
    // above.
    if (costs.size() != r * c) {
        throw std::invalid_argument("minimumCostAssignment: cost matrix is not rows x columns");
    }
    for (std::int64_t cost : costs) {
        if (cost < -kMaxAssignmentCost || cost > kMaxAssignmentCost) {
            throw std::invalid_argument("minimumCostAssignment: cost out of range");
        }
    }
    // Zero rows end here too and give an empty result.
    if (r <= c) return hungarianRowsToColumns(costs, r, c);

    // More rows than columns: free columns at cost 0 take the rows left over.
    std::vector<std::int64_t> padded(r * r, 0);
    // The row stride grows from c to r: a 3 x 2 matrix becomes 3 x 3 with a last column of zeros.
    for (std::size_t i = 0; i < r; ++i) std::copy_n(costs.begin() + static_cast<std::ptrdiff_t>(i * c), c,
                                                    padded.begin() + static_cast<std::ptrdiff_t>(i * r));
    std::vector<std::int64_t> result = hungarianRowsToColumns(padded, r, r);
    for (std::int64_t& column : result) {
        // Indices from columns upwards are padding, so such a row got no real column.
        if (column >= columns) column = -1;
    }
    return result;
}

std::vector<std::int64_t> minimumCostAssignment(const std::vector<std::int64_t>& costs, std::int64_t size) {
    return minimumCostAssignment(costs, size, size);
}

std::vector<std::int64_t> maximumScoreAssignment(const std::vector<std::vector<double>>& scores) {
    const std::size_t rows = scores.size();
    if (rows == 0) return {};
    const std::size_t columns = scores.front().size();
    for (const auto& row : scores) {
        if (row.size() != columns) {
            throw std::invalid_argument("maximumScoreAssignment: score rows differ in length");
        }
    }
    if (columns == 0) return std::vector<std::int64_t>(rows, -1);

    bool anyFinite = false;
    double best = 0;
    double smallest = 0;
    for (const auto& row : scores) {
        for (double score : row) {
            // NaN and infinities must not set the range, or every cost derived from it would be
            // unusable.
            if (!std::isfinite(score)) continue;
            if (!anyFinite) {
                best = smallest = score;
                anyFinite = true;
            } else {
                best = std::max(best, score);
                smallest = std::min(smallest, score);
            }
        }
    }
    // Puts non-finite scores one below the worst finite one. With 0.9, 0.1 and NaN the fill is
    // -0.9, which costs 1800000 against 800000 for 0.1. Such an entry is unattractive but can
    // still be chosen.
    const double fill = anyFinite ? smallest - 1 : -1;

    if (columns > std::vector<std::int64_t>().max_size() / rows) {
        throw std::invalid_argument("maximumScoreAssignment: too many scores");
    }
    std::vector<std::int64_t> costs(rows * columns, 0);
    for (std::size_t i = 0; i < rows; ++i) {
        for (std::size_t j = 0; j < columns; ++j) {
            const double value = std::isfinite(scores[i][j]) ? scores[i][j] : fill;
            // std::round keeps halves away from zero.
            const double scaled = std::round((best - value) * kAssignmentCostScale);
            // A gap that overflows to infinity is also stopped here, before the cast to an
            // integer, which would be undefined for it.
            if (!(scaled <= static_cast<double>(kMaxAssignmentCost))) {
                throw std::invalid_argument("maximumScoreAssignment: score gap beyond the cost range");
            }
            costs[i * columns + j] = static_cast<std::int64_t>(scaled);
        }
    }
    return minimumCostAssignment(costs, static_cast<std::int64_t>(rows), static_cast<std::int64_t>(columns));
}

std::vector<std::int64_t> constrainedAssign(const std::vector<std::vector<double>>& scores,
                                            const std::vector<std::int64_t>& chunkIndices) {
    if (scores.size() != chunkIndices.size()) {
        throw std::invalid_argument("constrainedAssign: scores and chunk indices differ in length");
    }
    // maximumScoreAssignment compares rows within one group only, so differing lengths between
    // chunks have to be caught here.
    if (!scores.empty()) {
        const std::size_t columns = scores.front().size();
        for (const auto& row : scores) {
            if (row.size() != columns) {
                throw std::invalid_argument("constrainedAssign: score rows differ in length");
            }
        }
    }

    // Members keep their input order, and chunks need not be contiguous: indices 5, 2, 5 give the
    // groups {1} and {0, 2}.
    std::map<std::int64_t, std::vector<std::size_t>> groups;
    for (std::size_t index = 0; index < chunkIndices.size(); ++index) {
        groups[chunkIndices[index]].push_back(index);
    }

    std::vector<std::int64_t> result(scores.size(), kNoClusterAssigned);
    for (const auto& [chunk, members] : groups) {
        std::vector<std::vector<double>> rows;
        rows.reserve(members.size());
        for (std::size_t member : members) rows.push_back(scores[member]);
        // Each chunk is solved on its own, so a cluster can be used once in every chunk.
        const auto columns = maximumScoreAssignment(rows);
        for (std::size_t position = 0; position < members.size(); ++position) {
            // Position in the group is mapped back to position in the input.
            result[members[position]] = columns[position] < 0 ? kNoClusterAssigned : columns[position];
        }
    }
    return result;
}

}  // namespace coravox
