#include "engine/diarization/clustering/constrained_assignment.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <map>
#include <stdexcept>

namespace coravox {

namespace {

constexpr std::int64_t kHungarianInfinity = (std::int64_t{1} << 61) - 1;
constexpr double kAssignmentCostScale = 1e6;

}  // namespace

std::vector<std::int64_t> minimumCostAssignment(const std::vector<std::int64_t>& costs, std::int64_t size) {
    if (size < 0) {
        throw std::invalid_argument("minimumCostAssignment: negative size");
    }
    const auto m = static_cast<std::size_t>(size);
    if (m != 0 && m > costs.max_size() / m) {
        throw std::invalid_argument("minimumCostAssignment: size too large");
    }
    if (costs.size() != m * m) {
        throw std::invalid_argument("minimumCostAssignment: cost matrix is not size x size");
    }
    for (std::int64_t cost : costs) {
        if (cost < -kMaxAssignmentCost || cost > kMaxAssignmentCost) {
            throw std::invalid_argument("minimumCostAssignment: cost out of range");
        }
    }

    // 1-based rows and columns; column 0 is the root of each search.
    std::vector<std::int64_t> u(m + 1, 0), v(m + 1, 0), minv(m + 1, 0);
    std::vector<std::size_t> p(m + 1, 0), way(m + 1, 0);
    std::vector<char> used(m + 1, 0);
    auto cost = [&](std::size_t row, std::size_t column) { return costs[(row - 1) * m + (column - 1)]; };

    for (std::size_t i = 1; i <= m; ++i) {
        p[0] = i;
        std::size_t j0 = 0;
        std::fill(minv.begin(), minv.end(), kHungarianInfinity);
        std::fill(used.begin(), used.end(), 0);
        do {
            used[j0] = 1;
            const std::size_t i0 = p[j0];
            std::int64_t delta = kHungarianInfinity;
            std::size_t j1 = 0;
            for (std::size_t j = 1; j <= m; ++j) {
                if (used[j]) continue;
                const std::int64_t cur = cost(i0, j) - u[i0] - v[j];
                if (cur < minv[j]) {
                    minv[j] = cur;
                    way[j] = j0;
                }
                if (minv[j] < delta) {
                    delta = minv[j];
                    j1 = j;
                }
            }
            for (std::size_t j = 0; j <= m; ++j) {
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
        do {
            const std::size_t j1 = way[j0];
            p[j0] = p[j1];
            j0 = j1;
        } while (j0 != 0);
    }

    std::vector<std::int64_t> result(m, -1);
    for (std::size_t j = 1; j <= m; ++j) {
        if (p[j] != 0) result[p[j] - 1] = static_cast<std::int64_t>(j - 1);
    }
    return result;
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
    const double fill = anyFinite ? smallest - 1 : -1;

    const std::size_t m = std::max(rows, columns);
    if (m > std::vector<std::int64_t>().max_size() / m) {
        throw std::invalid_argument("maximumScoreAssignment: too many scores");
    }
    std::vector<std::int64_t> costs(m * m, 0);
    for (std::size_t i = 0; i < rows; ++i) {
        for (std::size_t j = 0; j < columns; ++j) {
            const double value = std::isfinite(scores[i][j]) ? scores[i][j] : fill;
            // std::round keeps halves away from zero.
            const double scaled = std::round((best - value) * kAssignmentCostScale);
            if (!(scaled <= static_cast<double>(kMaxAssignmentCost))) {
                throw std::invalid_argument("maximumScoreAssignment: score gap beyond the cost range");
            }
            costs[i * m + j] = static_cast<std::int64_t>(scaled);
        }
    }

    const auto assigned = minimumCostAssignment(costs, static_cast<std::int64_t>(m));
    std::vector<std::int64_t> result(rows, -1);
    for (std::size_t i = 0; i < rows; ++i) {
        if (assigned[i] >= 0 && static_cast<std::size_t>(assigned[i]) < columns) result[i] = assigned[i];
    }
    return result;
}

std::vector<std::int64_t> constrainedAssign(const std::vector<std::vector<double>>& scores,
                                            const std::vector<std::int64_t>& chunkIndices) {
    if (scores.size() != chunkIndices.size()) {
        throw std::invalid_argument("constrainedAssign: scores and chunk indices differ in length");
    }
    if (!scores.empty()) {
        const std::size_t columns = scores.front().size();
        for (const auto& row : scores) {
            if (row.size() != columns) {
                throw std::invalid_argument("constrainedAssign: score rows differ in length");
            }
        }
    }

    std::map<std::int64_t, std::vector<std::size_t>> groups;
    for (std::size_t index = 0; index < chunkIndices.size(); ++index) {
        groups[chunkIndices[index]].push_back(index);
    }

    std::vector<std::int64_t> result(scores.size(), kNoClusterAssigned);
    for (const auto& [chunk, members] : groups) {
        std::vector<std::vector<double>> rows;
        rows.reserve(members.size());
        for (std::size_t member : members) rows.push_back(scores[member]);
        const auto columns = maximumScoreAssignment(rows);
        for (std::size_t position = 0; position < members.size(); ++position) {
            result[members[position]] = columns[position] < 0 ? kNoClusterAssigned : columns[position];
        }
    }
    return result;
}

}  // namespace coravox
