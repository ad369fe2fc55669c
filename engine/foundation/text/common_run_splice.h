#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace coravox {

// Joins the tokens of two overlapping windows at their seam: `previous` up to the end of the
// longest run that its last `window` tokens share with the first `window` tokens of `next`, then
// `next` after that run. What `previous` holds after the run is the cut-off end of its window,
// which `next` hears whole. Of equally long runs the first in `previous`'s tail wins. Without a
// run of at least `minimumRun` (and at least one) tokens the two are joined whole.
template <class Token>
std::vector<Token> spliceAtCommonRun(const std::vector<Token>& previous, const std::vector<Token>& next,
                                     std::size_t window, std::size_t minimumRun) {
    if (previous.empty()) return next;
    if (next.empty()) return previous;
    const std::size_t tailStart = previous.size() - std::min(window, previous.size());
    const std::size_t headCount = std::min(window, next.size());

    // above[j] / row[j]: the length of the run ending at the previous / current tail token and
    // at head token j − 1.
    std::vector<std::size_t> above(headCount + 1, 0), row(headCount + 1, 0);
    std::size_t best = 0, previousEnd = 0, nextEnd = 0;
    for (std::size_t i = tailStart; i < previous.size(); ++i) {
        for (std::size_t j = 0; j < headCount; ++j) {
            row[j + 1] = previous[i] == next[j] ? above[j] + 1 : 0;
            if (row[j + 1] > best) {
                best = row[j + 1];
                previousEnd = i + 1;
                nextEnd = j + 1;
            }
        }
        std::swap(above, row);
    }
    std::vector<Token> merged;
    if (best == 0 || best < minimumRun) {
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
