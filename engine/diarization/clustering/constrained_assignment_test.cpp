/*
 * Checks chunk-constrained assignment at three levels: the integer minimum-cost solver, the
 * maximum-score form that takes doubles, and the per-chunk form that reports kNoClusterAssigned
 * for an embedding left over. Random matrices go to the solver, and its total is compared with a
 * brute-force minimum from exhaustiveMinimumTotal, which has a square and a rectangular form.
 * Tie-breaking, refusals and the handling of scores are pinned by small literal cases. The tests
 * share no mutable state, and each random test seeds its own generator.
 */
#include "engine/diarization/clustering/constrained_assignment.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace coravox {
namespace {

using Scores = std::vector<std::vector<double>>;
using Labels = std::vector<std::int64_t>;

const double kScoreNaN = std::numeric_limits<double>::quiet_NaN();
const double kScoreInf = std::numeric_limits<double>::infinity();

// The smallest total over every permutation, by brute force.
std::int64_t exhaustiveMinimumTotal(const std::vector<std::int64_t>& costs, std::size_t n) {
    // columns[row] is the column given to a row. The list must start in ascending order, because
    // next_permutation returns false once it wraps round to that order; another start would skip
    // permutations.
    std::vector<std::size_t> columns(n);
    std::iota(columns.begin(), columns.end(), 0);
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    do {
        std::int64_t total = 0;
        for (std::size_t row = 0; row < n; ++row) total += costs[row * n + columns[row]];
        best = std::min(best, total);
    } while (std::next_permutation(columns.begin(), columns.end()));
    return best;
}

// Each entry must be a column in [0, n): a -1 cast to std::size_t would index far outside costs.
std::int64_t totalOf(const std::vector<std::int64_t>& costs, std::size_t n, const Labels& assignment) {
    std::int64_t total = 0;
    for (std::size_t row = 0; row < n; ++row) total += costs[row * n + static_cast<std::size_t>(assignment[row])];
    return total;
}

// Comparing a sorted copy with 0..n-1 catches both repeated and out-of-range columns: {0, 0, 2}
// fails at position 1.
void expectPermutation(const Labels& assignment, std::size_t n) {
    ASSERT_EQ(assignment.size(), n);
    Labels sorted = assignment;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t j = 0; j < n; ++j) EXPECT_EQ(sorted[j], static_cast<std::int64_t>(j));
}

TEST(MinimumCostAssignmentTest, MatchesExhaustiveSearchOnRandomMatrices) {
    std::mt19937_64 rng(79126);
    struct Range {
        std::int64_t low, high;
    };
    // Narrow ranges force ties; the widest reaches the accepted cost limit on both sides.
    const Range ranges[] = {{0, 3}, {-5, 5}, {0, 1000000}, {-kMaxAssignmentCost, kMaxAssignmentCost}};
    // Seven rows mean 5040 permutations per matrix, and each size is tried with 160 matrices, so
    // raising the bound soon makes the test slow.
    for (std::size_t n = 1; n <= 7; ++n) {
        for (const Range& range : ranges) {
            std::uniform_int_distribution<std::int64_t> value(range.low, range.high);
            for (int trial = 0; trial < 40; ++trial) {
                std::vector<std::int64_t> costs(n * n);
                for (auto& cost : costs) cost = value(rng);
                // The first trial makes all costs equal, so every permutation ties; in the widest
                // range it also puts the whole matrix at kMaxAssignmentCost.
                if (trial == 0) std::fill(costs.begin(), costs.end(), range.high);
                // Only totals are compared, since with ties several assignments can reach the same
                // minimum.
                const Labels assignment = minimumCostAssignment(costs, static_cast<std::int64_t>(n));
                expectPermutation(assignment, n);
                // The wide range's totals may reach 7 * 2^58, well inside 64 bits.
                EXPECT_EQ(totalOf(costs, n, assignment), exhaustiveMinimumTotal(costs, n))
                    << "n " << n << " range " << range.low << ".." << range.high << " trial " << trial;
            }
        }
    }
}

// The least total of a rows x columns problem in which min(rows, columns) pairs are matched.
std::int64_t exhaustiveMinimumTotal(const std::vector<std::int64_t>& costs, std::size_t rows, std::size_t columns) {
    // Permuting the longer side and reading its first `pairs` entries covers every matching. For 3
    // rows and 2 columns, order {2, 0, 1} pairs column 0 with row 2 and column 1 with row 0,
    // leaving row 1 out. Some matchings come up more than once, which does not change a minimum.
    const std::size_t longer = std::max(rows, columns);
    const std::size_t pairs = std::min(rows, columns);
    std::vector<std::size_t> order(longer);
    std::iota(order.begin(), order.end(), 0);
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    do {
        std::int64_t total = 0;
        for (std::size_t k = 0; k < pairs; ++k) {
            // k counts rows when rows ≤ columns and counts columns otherwise, so the two indices
            // swap roles.
            total += rows <= columns ? costs[k * columns + order[k]] : costs[order[k] * columns + k];
        }
        best = std::min(best, total);
    } while (std::next_permutation(order.begin(), order.end()));
    return best;
}

TEST(MinimumCostAssignmentTest, MatchesExhaustiveSearchOnRectangularShapes) {
    std::mt19937_64 rng(40417);
    const std::int64_t ranges[][2] = {{0, 3}, {-5, 5}, {0, 1000000}, {-kMaxAssignmentCost, kMaxAssignmentCost}};
    // These bounds give shapes on both sides of square, from 1 x 7 to 4 x 1, while keeping the
    // brute force at 7! orders or fewer.
    for (std::size_t rows = 1; rows <= 4; ++rows) {
        for (std::size_t columns = 1; columns <= 7; ++columns) {
            for (const auto& range : ranges) {
                std::uniform_int_distribution<std::int64_t> value(range[0], range[1]);
                for (int trial = 0; trial < 12; ++trial) {
                    SCOPED_TRACE(::testing::Message() << rows << " x " << columns << " range " << range[0] << ".."
                                                      << range[1] << " trial " << trial);
                    std::vector<std::int64_t> costs(rows * columns);
                    for (auto& cost : costs) cost = value(rng);
                    if (trial == 0) std::fill(costs.begin(), costs.end(), range[1]);
                    const Labels assignment = minimumCostAssignment(
                        costs, static_cast<std::int64_t>(rows), static_cast<std::int64_t>(columns));
                    ASSERT_EQ(assignment.size(), rows);
                    std::vector<char> taken(columns, 0);
                    std::int64_t total = 0;
                    std::size_t left = 0;
                    for (std::size_t row = 0; row < rows; ++row) {
                        const std::int64_t column = assignment[row];
                        if (column < 0) {
                            ++left;
                            continue;
                        }
                        ASSERT_LT(column, static_cast<std::int64_t>(columns));
                        ASSERT_FALSE(taken[static_cast<std::size_t>(column)]);
                        taken[static_cast<std::size_t>(column)] = 1;
                        total += costs[row * columns + static_cast<std::size_t>(column)];
                    }
                    // The count is checked apart from the total: 4 x 2 must leave two rows over
                    // and 2 x 4 none. A wrongly skipped row whose pair costs 0 would not show in
                    // the total.
                    EXPECT_EQ(left, rows > columns ? rows - columns : 0);
                    EXPECT_EQ(total, exhaustiveMinimumTotal(costs, rows, columns));
                }
            }
        }
    }
}

TEST(MinimumCostAssignmentTest, TiesGoToTheLowestColumns) {
    EXPECT_EQ(minimumCostAssignment({0, 0, 0, 0, 0, 0, 0, 0, 0}, 3), (Labels{0, 1, 2}));
    // Row 0 costs 5 either way, but row 1 is cheaper in column 1: the diagonal gives 5 + 1 = 6
    // against 5 + 5 = 10.
    EXPECT_EQ(minimumCostAssignment({5, 5, 5, 1}, 2), (Labels{0, 1}));
    EXPECT_EQ(minimumCostAssignment({1, 0, 0, 1}, 2), (Labels{1, 0}));
    EXPECT_EQ(minimumCostAssignment({}, 0), Labels{});
    // Unpadded shapes keep the rule.
    EXPECT_EQ(minimumCostAssignment(std::vector<std::int64_t>(10, 0), 2, 5), (Labels{0, 1}));
    // Columns 1 and 2 both cost 1, and the lower index wins.
    EXPECT_EQ(minimumCostAssignment({5, 1, 1, 3}, 1, 4), (Labels{1}));
    EXPECT_EQ(minimumCostAssignment({0, 0, 0, 0, 0, 0}, 3, 2), (Labels{0, 1, -1}));
    EXPECT_EQ(minimumCostAssignment({}, 0, 4), Labels{});
}

TEST(MinimumCostAssignmentTest, RefusesMalformedInput) {
    EXPECT_THROW(minimumCostAssignment({1, 2, 3}, 2), std::invalid_argument);
    EXPECT_THROW(minimumCostAssignment({}, -1), std::invalid_argument);
    EXPECT_THROW(minimumCostAssignment({1, 2, 3}, 2, 2), std::invalid_argument);
    EXPECT_THROW(minimumCostAssignment({}, 0, -1), std::invalid_argument);
    // One step past the limit is refused on either side; the limit itself is used by the random
    // tests above.
    EXPECT_THROW(minimumCostAssignment({0, kMaxAssignmentCost + 1, 0, 0}, 2), std::invalid_argument);
    EXPECT_THROW(minimumCostAssignment({0, 0, -kMaxAssignmentCost - 1, 0}, 2), std::invalid_argument);
    EXPECT_THROW(minimumCostAssignment({std::numeric_limits<std::int64_t>::max()}, 1), std::invalid_argument);
}

TEST(MaximumScoreAssignmentTest, Cases) {
    struct Case {
        const char* name;
        Scores scores;
        Labels expected;
    };
    // In the first case 0.8 + 0.85 = 1.65 beats 0.9 + 0.1 = 1.0, although both rows prefer column
    // 0. In the one with -infinity and NaN the smallest finite score is 0.2, so both count as -0.8
    // and the pairing 0.2 + 0.3 wins. A gap of 4e-7 is only 0.4 after scaling by 1e6 and
    // disappears, leaving a tie for column 0.
    const Case cases[] = {
        {"the better total wins over both rows' favourite", {{0.9, 0.8}, {0.85, 0.1}}, {1, 0}},
        {"a row more than there are columns", {{0.9, 0.8}, {0.85, 0.1}, {0.7, 0.6}}, {1, 0, -1}},
        {"lowest index among equal best scores", {{0.5, 0.9, 0.9}}, {1}},
        {"all NaN rows take the first columns", {{kScoreNaN, kScoreNaN, kScoreNaN}, {kScoreNaN, kScoreNaN, kScoreNaN}}, {0, 1}},
        {"a non-finite score is one below the smallest", {{-kScoreInf, 0.2}, {0.3, kScoreNaN}}, {1, 0}},
        {"non-finite loses to a finite score", {{kScoreNaN, -5.0}}, {1}},
        {"gaps below a millionth vanish", {{1.0, 1.0 + 4e-7}}, {0}},
        {"a millionth survives", {{1.0, 1.0 + 2e-6}}, {1}},
        {"no columns", {{}, {}}, {-1, -1}},
        {"no rows", {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(maximumScoreAssignment(c.scores), c.expected) << c.name;
    }
}

TEST(MaximumScoreAssignmentTest, RefusesUnequalRowsAndGapsBeyondTheCostRange) {
    EXPECT_THROW(maximumScoreAssignment({{0.1, 0.2}, {0.3}}), std::invalid_argument);
    EXPECT_THROW(maximumScoreAssignment({{1e300, -1e300}}), std::invalid_argument);
    // 1e12 * 1e6 = 1e18 lies above 2^58, which is about 2.9e17.
    EXPECT_THROW(maximumScoreAssignment({{1e12, 0.0}}), std::invalid_argument);
    // The same gap is fine once it fits: 1e11 * 1e6 is below 2^58.
    EXPECT_EQ(maximumScoreAssignment({{1e11, 0.0}, {0.0, 1e11}}), (Labels{0, 1}));
}

TEST(ConstrainedAssignTest, AssignsChunkByChunk) {
    struct Case {
        const char* name;
        Scores scores;
        Labels chunks;
        Labels expected;
    };
    // In the interleaved case, chunk 7 owns rows 0 and 2 and gets {1, 0}, while chunk -3 owns rows
    // 1 and 3 and gets {0, 1}. Written back to the original positions, that reads {1, 0, 0, 1}.
    const Case cases[] = {
        {"one chunk of two", {{0.9, 0.8}, {0.85, 0.1}}, {0, 0}, {1, 0}},
        {"a third speaker finds no cluster", {{0.9, 0.8}, {0.85, 0.1}, {0.7, 0.6}}, {4, 4, 4}, {1, 0, -2}},
        {"separate chunks may share a cluster", {{0.9, 0.8}, {0.85, 0.1}}, {0, 1}, {0, 0}},
        // Members keep their order within a chunk whatever the chunk numbers are.
        {"interleaved chunks", {{0.9, 0.8}, {0.2, 0.1}, {0.85, 0.1}, {0.1, 0.3}}, {7, -3, 7, -3}, {1, 0, 0, 1}},
        {"no clusters at all", {{}, {}}, {0, 0}, {-2, -2}},
        {"nothing to assign", {}, {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(constrainedAssign(c.scores, c.chunks), c.expected) << c.name;
    }
}

TEST(ConstrainedAssignTest, RefusesMismatchedInput) {
    EXPECT_THROW(constrainedAssign({{0.1, 0.2}}, {0, 0}), std::invalid_argument);
    // The two rows belong to different chunks, so the lengths have to be compared across the whole
    // list and not just within a chunk.
    EXPECT_THROW(constrainedAssign({{0.1, 0.2}, {0.3}}, {0, 1}), std::invalid_argument);
    EXPECT_THROW(constrainedAssign({{1e300, -1e300}}, {0}), std::invalid_argument);
}

}  // namespace
}  // namespace coravox
