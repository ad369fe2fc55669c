#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace coravox {

// CTC log-probability frames: one row per frame in time order, one natural-log probability per
// vocabulary column (blank included). Rows may differ in length; every lookup checks its index.
using LogProbFrames = std::vector<std::vector<float>>;

// Where in a run of CTC frames a keyword (the token ids of one vocabulary term) is spoken: a
// best-path pass over the keyword with blanks between and around its tokens, entered at any frame
// for free. The id -1 is a wildcard that matches any frame at no cost. Pure functions: no state,
// no logging, nothing thrown.
namespace CtcDPAlgorithm {

// A path through an unreachable state scores this; predecessors at or below half of it count as
// unreachable, so sums with it never pass for a score.
inline constexpr float unreachableScore = -std::numeric_limits<float>::max();
inline constexpr float reachabilityLimit = unreachableScore / 2;

struct ExpandedSymbol {
    enum class Kind { token, blank, wildcard };
    Kind kind = Kind::blank;
    std::int64_t tokenId = 0;  // for `token` only

    static ExpandedSymbol token(std::int64_t id) { return {Kind::token, id}; }
    static ExpandedSymbol blank() { return {Kind::blank, 0}; }
    static ExpandedSymbol wildcard() { return {Kind::wildcard, 0}; }
    friend bool operator==(const ExpandedSymbol&, const ExpandedSymbol&) = default;
};

// A rows × columns table in one block, row-major.
template <class T>
class Grid {
public:
    Grid() = default;
    Grid(std::size_t rows, std::size_t columns, T fill) : rows_(rows), columns_(columns), cells_(rows * columns, fill) {}

    std::size_t rows() const { return rows_; }
    std::size_t columns() const { return columns_; }
    T& at(std::size_t row, std::size_t column) { return cells_[row * columns_ + column]; }
    const T& at(std::size_t row, std::size_t column) const { return cells_[row * columns_ + column]; }
    std::span<T> row(std::size_t row) { return {cells_.data() + row * columns_, columns_}; }
    std::span<const T> row(std::size_t row) const { return {cells_.data() + row * columns_, columns_}; }

private:
    std::size_t rows_ = 0;
    std::size_t columns_ = 0;
    std::vector<T> cells_;
};

// Per row t (the first t frames consumed, 0…T) and keyword prefix j (0…N): the best score of a
// path that has emitted the first j keyword positions, the frame in which its first keyword
// position was emitted, and one past the frame of its last keyword emission. Column 0 is all 0.
struct DPTables {
    Grid<float> score;
    Grid<std::int64_t> startFrame;
    Grid<std::int64_t> endFrame;
};

// A placement of a keyword: frames [startFrame, endFrame) of the frames the caller passed.
struct Alignment {
    float score = 0;
    std::int64_t startFrame = 0;
    std::int64_t endFrame = 0;
    friend bool operator==(const Alignment&, const Alignment&) = default;
};

// blank, x1, blank, …, xN, blank: 2N+1 symbols, the keyword's positions at the odd indices.
std::vector<ExpandedSymbol> expandWithBlanks(std::span<const std::int64_t> keyword);

// The three tables, each (T+1) × (N+1).
DPTables fillDPTable(std::span<const std::vector<float>> logProbs, std::span<const std::int64_t> keyword,
                     std::int64_t blankId);

// The ids that are not wildcards.
std::size_t nonWildcardCount(std::span<const std::int64_t> keyword);

// The best placement ending inside frames [searchStartFrame, searchEndFrame), clamped to the
// frames; its score is divided by the keyword's non-wildcard count. An empty keyword or a window
// shorter than it gives (-infinity, lo, lo).
Alignment bestAlignment(std::span<const std::vector<float>> logProbs, std::span<const std::int64_t> keyword,
                        std::int64_t searchStartFrame, std::int64_t searchEndFrame, std::int64_t blankId);

// Every placement whose normalised score is a local peak at or above `threshold` (the best one
// when none is a peak but it reaches the threshold), in row order; with `mergeOverlapping`,
// placements that overlap or touch are folded into one, in start-frame order.
std::vector<Alignment> findAlignments(std::span<const std::vector<float>> logProbs,
                                      std::span<const std::int64_t> keyword, float threshold, bool mergeOverlapping,
                                      std::int64_t blankId);

// One keyword and its threshold, for findAlignmentsForEach.
struct KeywordSearch {
    std::span<const std::int64_t> keyword;
    float threshold = 0;
};

// findAlignments for each search, in one pass over the frames: the same lists, in search order.
std::vector<std::vector<Alignment>> findAlignmentsForEach(std::span<const std::vector<float>> logProbs,
                                                          std::span<const KeywordSearch> searches,
                                                          bool mergeOverlapping, std::int64_t blankId);

}  // namespace CtcDPAlgorithm
}  // namespace coravox
