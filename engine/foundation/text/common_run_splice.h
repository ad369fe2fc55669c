#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace coravox {

// The most tokens a second of speech gives a recogniser's seam, with room to spare (a Canary
// window of 15 s holds at most 118 generated tokens).
inline constexpr double kSpliceTokensPerSecond = 8.0;

// The `window` of spliceAtCommonRun for windows sharing `overlapSeconds` of audio, at most
// `searchTokens`.
constexpr std::size_t spliceWindowForOverlap(double overlapSeconds, std::size_t searchTokens) {
    const double held = overlapSeconds * kSpliceTokensPerSecond;
    return held >= static_cast<double>(searchTokens) ? searchTokens : static_cast<std::size_t>(held);
}

// Joins the tokens of two overlapping windows at their seam: `previous` up to the end of a run
// that its last `window` tokens share with the first `window` tokens of `next`, then `next`
// after that run. What `previous` holds after the run is the cut-off end of its window, which
// `next` hears whole. `window` is the most tokens the windows' shared audio can hold.
//
// The true run is often short (a window ends inside a word, punctuation differs at the edges)
// while a phrase said twice makes a longer or earlier run far from the seam; so of the runs of
// at least `minimumRun` (and at least one) tokens the one wins whose splice drops the fewest
// tokens (those of `previous` after it plus those of `next` before it), then the longer, then
// the first found. Without such a run the two are joined whole.
template <class Token>
std::vector<Token> spliceAtCommonRun(const std::vector<Token>& previous, const std::vector<Token>& next,
                                     std::size_t window, std::size_t minimumRun) {
    if (previous.empty()) return next;
    if (next.empty()) return previous;
    const std::size_t tailStart = previous.size() - std::min(window, previous.size());
    const std::size_t headCount = std::min(window, next.size());
    const std::size_t shortest = std::max<std::size_t>(minimumRun, 1);

    // above[j] / row[j]: the length of the run ending at the previous / current tail token and
    // at head token j − 1.
    std::vector<std::size_t> above(headCount + 1, 0), row(headCount + 1, 0);
    bool found = false;
    std::size_t bestDropped = 0, bestLength = 0, previousEnd = 0, nextEnd = 0;
    for (std::size_t i = tailStart; i < previous.size(); ++i) {
        for (std::size_t j = 0; j < headCount; ++j) {
            const std::size_t length = previous[i] == next[j] ? above[j] + 1 : 0;
            row[j + 1] = length;
            if (length < shortest) continue;
            const std::size_t dropped = (previous.size() - (i + 1)) + (j + 1 - length);
            if (!found || dropped < bestDropped || (dropped == bestDropped && length > bestLength)) {
                found = true;
                bestDropped = dropped;
                bestLength = length;
                previousEnd = i + 1;
                nextEnd = j + 1;
            }
        }
        std::swap(above, row);
    }
    std::vector<Token> merged;
    if (!found) {
        merged.reserve(previous.size() + next.size());
        merged.insert(merged.end(), previous.begin(), previous.end());
        merged.insert(merged.end(), next.begin(), next.end());
        return merged;
    }
    merged.reserve(previousEnd + (next.size() - nextEnd));
    merged.insert(merged.end(), previous.begin(), previous.begin() + static_cast<std::ptrdiff_t>(previousEnd));
    merged.insert(merged.end(), next.begin() + static_cast<std::ptrdiff_t>(nextEnd), next.end());
    return merged;
}

}  // namespace coravox
