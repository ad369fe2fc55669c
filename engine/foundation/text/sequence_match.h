#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace coravox {

// A token id with the encoder frame it was emitted at; a negative timestamp
// means the token has no time.
struct TimedToken {
    std::int64_t tokenId = 0;
    std::int64_t timestamp = -1;

    friend bool operator==(const TimedToken&, const TimedToken&) = default;
};

// Equal ids, and either token without a time or the two times at most
// `frameTolerance` frames apart.
bool timedTokensMatch(const TimedToken& a, const TimedToken& b, std::int64_t frameTolerance);

// A run of `length` elements that starts at `leftStartIndex` in the left
// sequence and at `rightStartIndex` in the right one. The matchers find where
// two overlapping token sequences line up, to stitch neighbouring chunks.
struct SequenceMatch {
    std::int64_t leftStartIndex = 0;
    std::int64_t rightStartIndex = 0;
    std::int64_t length = 0;

    friend bool operator==(const SequenceMatch&, const SequenceMatch&) = default;

    // The longest tail of `left` (at most `maxOverlap` tokens) that equals the
    // head of `right`; a single shared token never counts.
    static std::optional<SequenceMatch> suffixPrefixOverlap(std::span<const TimedToken> left,
                                                            std::span<const TimedToken> right,
                                                            std::int64_t maxOverlap, std::int64_t frameTolerance);

    // The longest run of two or more tokens shared by the last `maxLength`
    // tokens of `left` and the start of `right` (a right start below
    // `rightStartBound`). Ties go to the earlier left start, then to the
    // earlier right start.
    static std::optional<SequenceMatch> boundedContiguousMatch(std::span<const TimedToken> left,
                                                               std::span<const TimedToken> right,
                                                               std::int64_t maxLength, std::int64_t rightStartBound,
                                                               std::int64_t frameTolerance);

    // The pairs of a longest common subsequence under `equal`, in increasing
    // order, each as a match of length 1. Walking back, ties step the right
    // index. Empty when either side is empty.
    template <class T, class Equal>
    static std::vector<SequenceMatch> longestCommonSubsequence(std::span<const T> left, std::span<const T> right,
                                                               Equal&& equal);
    template <class T, class Equal>
    static std::vector<SequenceMatch> longestCommonSubsequence(const std::vector<T>& left,
                                                               const std::vector<T>& right, Equal&& equal) {
        return longestCommonSubsequence(std::span<const T>(left), std::span<const T>(right),
                                        std::forward<Equal>(equal));
    }
};

template <class T, class Equal>
std::vector<SequenceMatch> SequenceMatch::longestCommonSubsequence(std::span<const T> left, std::span<const T> right,
                                                                   Equal&& equal) {
    const std::size_t n = left.size();
    const std::size_t m = right.size();
    if (n == 0 || m == 0) return {};
    std::vector<std::int64_t> table((n + 1) * (m + 1), 0);
    auto cell = [&](std::size_t i, std::size_t j) -> std::int64_t& { return table[i * (m + 1) + j]; };
    for (std::size_t i = 1; i <= n; ++i) {
        for (std::size_t j = 1; j <= m; ++j) {
            cell(i, j) = equal(left[i - 1], right[j - 1]) ? cell(i - 1, j - 1) + 1
                                                          : std::max(cell(i - 1, j), cell(i, j - 1));
        }
    }
    std::vector<SequenceMatch> pairs;
    std::size_t i = n;
    std::size_t j = m;
    while (i > 0 && j > 0) {
        if (equal(left[i - 1], right[j - 1])) {
            pairs.push_back(SequenceMatch{static_cast<std::int64_t>(i - 1), static_cast<std::int64_t>(j - 1), 1});
            --i;
            --j;
        } else if (cell(i - 1, j) > cell(i, j - 1)) {
            --i;
        } else {
            --j;
        }
    }
    std::reverse(pairs.begin(), pairs.end());
    return pairs;
}

}  // namespace coravox
