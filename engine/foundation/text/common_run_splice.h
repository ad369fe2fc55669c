#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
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

// Where the tokens of two overlapping windows join: `previous` up to `previousEnd`, then `next`
// from `nextEnd`; the common run both share ends there and is `length` tokens long.
struct SplicePoint {
    std::size_t previousEnd = 0;
    std::size_t nextEnd = 0;
    std::size_t length = 0;
    friend bool operator==(const SplicePoint&, const SplicePoint&) = default;
};

// The seam of two overlapping windows: the end of a run that the last `window` tokens of
// `previous` share with the first `window` tokens of `next`. What `previous` holds after the run
// is the cut-off end of its window, which `next` hears whole. `window` is the most tokens the
// windows' shared audio can hold; none when no run of at least `minimumRun` (and at least one)
// tokens lies within it.
//
// A run found within the window counts whole: it is first extended past the window's edges
// while `previous` and `next` still agree, so a seam longer than the window is one run and not
// a clipped one charged for tokens it keeps. The true run is often short (a window ends inside a
// word, punctuation differs at the edges) while a phrase said twice makes a longer or earlier
// run far from the seam; so the run wins whose splice drops the fewest tokens (those of
// `previous` after it plus those of `next` before it), then the longer, then the first found.
template <class Token>
std::optional<SplicePoint> findSplice(const std::vector<Token>& previous, const std::vector<Token>& next,
                                      std::size_t window, std::size_t minimumRun) {
    if (previous.empty() || next.empty()) return std::nullopt;
    const std::size_t tailStart = previous.size() - std::min(window, previous.size());
    const std::size_t headCount = std::min(window, next.size());
    const std::size_t shortest = std::max<std::size_t>(minimumRun, 1);

    // above[j] / row[j]: the length of the run ending at the previous / current tail token and
    // at head token j − 1.
    std::vector<std::size_t> above(headCount + 1, 0), row(headCount + 1, 0);
    std::optional<SplicePoint> best;
    std::size_t bestDropped = 0;
    for (std::size_t i = tailStart; i < previous.size(); ++i) {
        for (std::size_t j = 0; j < headCount; ++j) {
            const std::size_t length = previous[i] == next[j] ? above[j] + 1 : 0;
            row[j + 1] = length;
            if (length < shortest) continue;
            std::size_t previousStart = i + 1 - length, nextStart = j + 1 - length;
            while (previousStart > 0 && nextStart > 0 && previous[previousStart - 1] == next[nextStart - 1]) {
                --previousStart;
                --nextStart;
            }
            std::size_t previousEnd = i + 1, nextEnd = j + 1;
            while (previousEnd < previous.size() && nextEnd < next.size() && previous[previousEnd] == next[nextEnd]) {
                ++previousEnd;
                ++nextEnd;
            }
            const std::size_t extended = previousEnd - previousStart;
            const std::size_t dropped = (previous.size() - previousEnd) + nextStart;
            if (!best || dropped < bestDropped || (dropped == bestDropped && extended > best->length)) {
                best = SplicePoint{previousEnd, nextEnd, extended};
                bestDropped = dropped;
            }
        }
        std::swap(above, row);
    }
    return best;
}

// `previous` and `next` joined at findSplice's seam; without one, the two whole.
template <class Token>
std::vector<Token> spliceAtCommonRun(const std::vector<Token>& previous, const std::vector<Token>& next,
                                     std::size_t window, std::size_t minimumRun) {
    if (previous.empty()) return next;
    if (next.empty()) return previous;
    const std::optional<SplicePoint> point = findSplice(previous, next, window, minimumRun);
    const std::size_t previousEnd = point ? point->previousEnd : previous.size();
    const std::size_t nextEnd = point ? point->nextEnd : 0;
    std::vector<Token> merged;
    merged.reserve(previousEnd + (next.size() - nextEnd));
    merged.insert(merged.end(), previous.begin(), previous.begin() + static_cast<std::ptrdiff_t>(previousEnd));
    merged.insert(merged.end(), next.begin() + static_cast<std::ptrdiff_t>(nextEnd), next.end());
    return merged;
}

// The tokens of consecutive windows, each window spliced (findSplice) only against the tokens of
// the window before it, the one that shares its audio. A window after one that yielded no
// tokens shares no audio with anything joined and comes whole, and so does one whose shared
// audio holds no speech (`sharesSpeech` false): a phrase it has in common with the window before
// was said again. A splice never reaches back past what the window before kept.
template <class Token>
class WindowTokenJoiner {
public:
    WindowTokenJoiner(std::size_t window, std::size_t minimumRun) : window_(window), minimumRun_(minimumRun) {}

    void add(std::vector<Token> next, bool sharesSpeech = true) {
        std::size_t from = 0;
        std::size_t carried = 0;  // of the run's tokens, those joined_ holds
        const std::size_t keptFrom = last_.size() - lastKept_;
        // A run ending before what joined_ holds of the window before is no seam of joined_.
        const auto point = sharesSpeech ? findSplice(last_, next, window_, minimumRun_) : std::nullopt;
        if (point && point->previousEnd > keptFrom) {
            joined_.resize(joined_.size() - (last_.size() - point->previousEnd));
            from = point->nextEnd;
            carried = point->previousEnd - std::max(point->previousEnd - point->length, keptFrom);
        }
        joined_.insert(joined_.end(), next.begin() + static_cast<std::ptrdiff_t>(from), next.end());
        lastKept_ = next.size() - from + carried;
        last_ = std::move(next);
    }

    const std::vector<Token>& tokens() const { return joined_; }

private:
    std::size_t window_;
    std::size_t minimumRun_;
    std::vector<Token> joined_;
    std::vector<Token> last_;    // the last window's tokens
    std::size_t lastKept_ = 0;   // joined_ ends with that many of them (their last ones)
};

}  // namespace coravox
