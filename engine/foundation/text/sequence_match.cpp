/*
 * Finds where the end of one token sequence lines up with another. Both searches try lengths from
 * the longest down to two and return at the first run whose tokens match pairwise, so loop order
 * alone decides which match wins. Token equality is delegated to timedTokensMatch, which makes the
 * frame tolerance apply alike in both.
 */
#include "engine/foundation/text/sequence_match.h"

namespace coravox {

namespace {

// Does no bounds check: the callers keep start plus length within both spans.
bool runsMatch(std::span<const TimedToken> left, std::size_t leftStart, std::span<const TimedToken> right,
               std::size_t rightStart, std::size_t length, std::int64_t frameTolerance) {
    for (std::size_t k = 0; k < length; ++k) {
        if (!timedTokensMatch(left[leftStart + k], right[rightStart + k], frameTolerance)) return false;
    }
    return true;
}

}  // namespace

bool timedTokensMatch(const TimedToken& a, const TimedToken& b, std::int64_t frameTolerance) {
    if (a.tokenId != b.tokenId) return false;
    // An untimed token fits any time, so matching is not transitive: times 0 and 900 can both
    // match it without matching each other.
    if (a.timestamp < 0 || b.timestamp < 0) return true;
    // Both times are non-negative here, so the subtraction cannot overflow.
    const std::int64_t distance = a.timestamp > b.timestamp ? a.timestamp - b.timestamp : b.timestamp - a.timestamp;
    return distance <= frameTolerance;
}

std::optional<SequenceMatch> SequenceMatch::suffixPrefixOverlap(std::span<const TimedToken> left,
                                                                std::span<const TimedToken> right,
                                                                std::int64_t maxOverlap, std::int64_t frameTolerance) {
    const auto leftCount = static_cast<std::int64_t>(left.size());
    const auto rightCount = static_cast<std::int64_t>(right.size());
    if (std::min(leftCount, maxOverlap) < 2 || rightCount < 2) return std::nullopt;
    // With left 1 2 1 2 and right 1 2 1 2 5, k = 4 matches at once and the shorter overlap 1 2 is
    // never tried.
    for (std::int64_t k = std::min({leftCount, maxOverlap, rightCount}); k >= 2; --k) {
        const auto start = static_cast<std::size_t>(leftCount - k);
        if (runsMatch(left, start, right, 0, static_cast<std::size_t>(k), frameTolerance)) {
            return SequenceMatch{leftCount - k, 0, k};
        }
    }
    return std::nullopt;
}

std::optional<SequenceMatch> SequenceMatch::boundedContiguousMatch(std::span<const TimedToken> left,
                                                                   std::span<const TimedToken> right,
                                                                   std::int64_t maxLength,
                                                                   std::int64_t rightStartBound,
                                                                   std::int64_t frameTolerance) {
    const auto leftCount = static_cast<std::int64_t>(left.size());
    const auto rightCount = static_cast<std::int64_t>(right.size());
    if (leftCount < 2 || rightCount < 2) return std::nullopt;
    // A window larger than `left` starts at 0; lengths above the left count then simply find no
    // valid i.
    const std::int64_t windowStart = std::max<std::int64_t>(leftCount - maxLength, 0);
    for (std::int64_t length = std::min(maxLength, rightCount); length >= 2; --length) {
        for (std::int64_t i = windowStart; i + length <= leftCount; ++i) {
            // The bound limits where a run starts in `right`, not where it ends.
            for (std::int64_t j = 0; j < rightStartBound && j < rightCount - length + 1; ++j) {
                if (runsMatch(left, static_cast<std::size_t>(i), right, static_cast<std::size_t>(j),
                              static_cast<std::size_t>(length), frameTolerance)) {
                    return SequenceMatch{i, j, length};
                }
            }
        }
    }
    return std::nullopt;
}

}  // namespace coravox
