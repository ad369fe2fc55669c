#include "engine/vocabulary/ctc/ctc_dp_algorithm.h"

#include <algorithm>

#include "engine/vocabulary/terms/context_biasing_constants.h"

namespace coravox::CtcDPAlgorithm {

namespace {

using Kind = ExpandedSymbol::Kind;

// A skip jumps over the blank between two keyword positions; equal neighbours (two equal tokens,
// two wildcards) must be parted by a blank frame, and a blank is never skipped into.
bool skipAllowed(const ExpandedSymbol& into, const ExpandedSymbol& from) {
    switch (into.kind) {
    case Kind::token:
        return from.kind != Kind::token || from.tokenId != into.tokenId;
    case Kind::wildcard:
        return from.kind != Kind::wildcard;
    case Kind::blank:
        return false;
    }
    return false;
}

}  // namespace

std::vector<ExpandedSymbol> expandWithBlanks(std::span<const std::int64_t> keyword) {
    std::vector<ExpandedSymbol> symbols;
    symbols.reserve(2 * keyword.size() + 1);
    symbols.push_back(ExpandedSymbol::blank());
    for (const std::int64_t id : keyword) {
        symbols.push_back(id == ContextBiasingConstants::wildcardTokenId ? ExpandedSymbol::wildcard()
                                                                         : ExpandedSymbol::token(id));
        symbols.push_back(ExpandedSymbol::blank());
    }
    return symbols;
}

std::size_t nonWildcardCount(std::span<const std::int64_t> keyword) {
    return static_cast<std::size_t>(std::count_if(keyword.begin(), keyword.end(), [](std::int64_t id) {
        return id != ContextBiasingConstants::wildcardTokenId;
    }));
}

namespace {

// The best-path pass over one keyword, a frame at a time, keeping two rows of the tables (only
// the previous row is ever read). Row 0 consumes nothing: only its leading blank is reachable,
// and its projection is the result tables' fill values.
class KeywordPass {
public:
    KeywordPass(std::span<const std::int64_t> keyword, std::int64_t blankId) : blankId_(blankId) {
        const std::vector<ExpandedSymbol> symbols = expandWithBlanks(keyword);
        const std::size_t states = symbols.size();
        skips_.assign(states, 0);
        columns_.assign(states, kBlankColumn);
        for (std::size_t s = 1; s < states; ++s) {
            if (s >= 2) skips_[s] = skipAllowed(symbols[s], symbols[s - 2]) ? 1 : 0;
            if (symbols[s].kind == Kind::wildcard) columns_[s] = kFree;
            if (symbols[s].kind == Kind::token) columns_[s] = symbols[s].tokenId >= 0 ? symbols[s].tokenId : kNever;
        }
        previousScore_.assign(states, unreachableScore);
        score_.assign(states, unreachableScore);
        previousStart_.assign(states, 0);
        start_.assign(states, 0);
        previousEnd_.assign(states, 0);
        end_.assign(states, 0);
        emission_.assign(states, 0);
        score_[0] = 0;
    }

    // Row t from row t − 1, emitting `frame` (frame t − 1).
    void consume(const std::vector<float>& frame, std::size_t t) {
        std::swap(previousScore_, score_);
        std::swap(previousStart_, start_);
        std::swap(previousEnd_, end_);
        const auto width = static_cast<std::int64_t>(frame.size());
        const std::size_t states = score_.size();
        // What each state emits in this frame: blanks at the even states, keyword positions at
        // the odd ones.
        const float blankEmission = blankId_ >= 0 && blankId_ < width ? frame[static_cast<std::size_t>(blankId_)] : 0;
        for (std::size_t s = 0; s < states; s += 2) emission_[s] = blankEmission;
        for (std::size_t s = 1; s < states; s += 2) {
            const std::int64_t column = columns_[s];
            emission_[s] = column >= 0 ? (column < width ? frame[static_cast<std::size_t>(column)] : unreachableScore)
                           : column == kFree ? 0.0f
                                             : unreachableScore;
        }
        const auto row = static_cast<std::int64_t>(t);
        // The leading blank costs nothing, so the keyword may be entered at any frame.
        score_[0] = 0;
        start_[0] = row;
        end_[0] = 0;
        for (std::size_t s = 1; s < states; ++s) {
            const float stay = previousScore_[s];
            const float advance = previousScore_[s - 1];
            const float skip = skips_[s] ? previousScore_[s - 2] : unreachableScore;
            // Ties go to stay, then advance, then skip: the later one must be strictly better.
            const bool advances = advance > stay;
            const float kept = advances ? advance : stay;
            const bool skips = skip > kept;
            const float best = skips ? skip : kept;
            const std::size_t from = skips ? s - 2 : advances ? s - 1 : s;
            if (best <= reachabilityLimit) {
                score_[s] = unreachableScore;
                start_[s] = 0;
                end_[s] = 0;
                continue;
            }
            score_[s] = best + emission_[s];
            // Entering the first keyword position starts the path in this frame.
            start_[s] = s == 1 && from == 0 ? row - 1 : previousStart_[from];
            end_[s] = s % 2 == 1 ? row : previousEnd_[from];
        }
    }

    // The state that column j of the result tables takes: keyword position j, or the blank after
    // it; the position wins a tie.
    std::size_t projected(std::size_t j) const {
        const std::size_t on = 2 * j - 1;
        return score_[on + 1] > score_[on] ? on + 1 : on;
    }
    float score(std::size_t state) const { return score_[state]; }
    std::int64_t start(std::size_t state) const { return start_[state]; }
    std::int64_t end(std::size_t state) const { return end_[state]; }

private:
    // What a keyword position emits besides a column of its own.
    static constexpr std::int64_t kBlankColumn = -1, kFree = -2, kNever = -3;

    std::int64_t blankId_;
    std::vector<char> skips_;
    std::vector<std::int64_t> columns_;
    std::vector<float> previousScore_, score_, emission_;
    std::vector<std::int64_t> previousStart_, start_, previousEnd_, end_;
};

// Column N of the result tables alone, which is all that the searches read: rows 0…T.
struct LastColumn {
    explicit LastColumn(std::size_t rows) : score(rows, unreachableScore), startFrame(rows, 0), endFrame(rows, 0) {}

    void take(const KeywordPass& pass, std::size_t t, std::size_t n) {
        const std::size_t pick = pass.projected(n);
        score[t] = pass.score(pick);
        startFrame[t] = pass.start(pick);
        endFrame[t] = pass.end(pick);
    }

    std::vector<float> score;
    std::vector<std::int64_t> startFrame;
    std::vector<std::int64_t> endFrame;
};

LastColumn fillLastColumn(std::span<const std::vector<float>> logProbs, std::span<const std::int64_t> keyword,
                          std::int64_t blankId) {
    LastColumn column(logProbs.size() + 1);
    KeywordPass pass(keyword, blankId);
    for (std::size_t t = 1; t <= logProbs.size(); ++t) {
        pass.consume(logProbs[t - 1], t);
        column.take(pass, t, keyword.size());
    }
    return column;
}

// The peaks of column N at or above the threshold, merged when asked (T ≥ N ≥ 1).
std::vector<Alignment> peaksOf(const LastColumn& column, std::span<const std::int64_t> keyword, float threshold,
                               bool mergeOverlapping) {
    const std::size_t frames = column.score.size() - 1;
    const std::size_t n = keyword.size();
    const std::size_t count = nonWildcardCount(keyword);
    const float norm = count > 0 ? static_cast<float>(count) : 1.0f;
    const auto normalised = [&](std::size_t r) { return column.score[r] / norm; };
    const auto alignmentAt = [&](std::size_t r) {
        return Alignment{normalised(r), column.startFrame[r], column.endFrame[r]};
    };

    // Local peaks; on a plateau only its last row.
    std::vector<Alignment> found;
    for (std::size_t r = n; r <= frames; ++r) {
        const float current = normalised(r);
        const float previous = r > n ? normalised(r - 1) : unreachableScore;
        const float next = r < frames ? normalised(r + 1) : unreachableScore;
        if (current >= previous && current > next && current >= threshold) found.push_back(alignmentAt(r));
    }
    if (found.empty()) {
        std::size_t bestRow = 0;
        float best = unreachableScore;
        for (std::size_t r = n; r <= frames; ++r) {
            if (normalised(r) > best) {
                best = normalised(r);
                bestRow = r;
            }
        }
        if (threshold <= best) found.push_back(alignmentAt(bestRow));
    }
    if (!mergeOverlapping) return found;

    std::stable_sort(found.begin(), found.end(),
                     [](const Alignment& a, const Alignment& b) { return a.startFrame < b.startFrame; });
    std::vector<Alignment> merged;
    for (const Alignment& alignment : found) {
        if (merged.empty() || merged.back().endFrame < alignment.startFrame) {
            merged.push_back(alignment);
            continue;
        }
        Alignment& last = merged.back();
        const bool laterWins = alignment.score > last.score;
        last = {std::max(last.score, alignment.score), laterWins ? alignment.startFrame : last.startFrame,
                std::max(last.endFrame, alignment.endFrame)};
    }
    return merged;
}

}  // namespace

DPTables fillDPTable(std::span<const std::vector<float>> logProbs, std::span<const std::int64_t> keyword,
                     std::int64_t blankId) {
    const std::size_t frames = logProbs.size();
    const std::size_t tokens = keyword.size();
    DPTables tables{Grid<float>(frames + 1, tokens + 1, unreachableScore), Grid<std::int64_t>(frames + 1, tokens + 1, 0),
                    Grid<std::int64_t>(frames + 1, tokens + 1, 0)};
    for (std::size_t t = 0; t <= frames; ++t) tables.score.at(t, 0) = 0;
    if (tokens == 0) return tables;
    KeywordPass pass(keyword, blankId);
    for (std::size_t t = 1; t <= frames; ++t) {
        pass.consume(logProbs[t - 1], t);
        for (std::size_t j = 1; j <= tokens; ++j) {
            const std::size_t pick = pass.projected(j);
            tables.score.at(t, j) = pass.score(pick);
            tables.startFrame.at(t, j) = pass.start(pick);
            tables.endFrame.at(t, j) = pass.end(pick);
        }
    }
    return tables;
}

Alignment bestAlignment(std::span<const std::vector<float>> logProbs, std::span<const std::int64_t> keyword,
                        std::int64_t searchStartFrame, std::int64_t searchEndFrame, std::int64_t blankId) {
    const auto frames = static_cast<std::int64_t>(logProbs.size());
    const std::int64_t lo = std::max<std::int64_t>(0, searchStartFrame);
    const std::int64_t hi = std::min(searchEndFrame, frames);
    const auto tokens = static_cast<std::int64_t>(keyword.size());
    const Alignment none{-std::numeric_limits<float>::infinity(), lo, lo};
    if (tokens == 0 || lo >= hi || hi - lo < tokens) return none;

    // The window is read in place rather than copied; the scores are the same.
    const std::span<const std::vector<float>> window =
        logProbs.subspan(static_cast<std::size_t>(lo), static_cast<std::size_t>(hi - lo));
    const LastColumn column = fillLastColumn(window, keyword, blankId);
    std::size_t bestRow = 0;
    float best = unreachableScore;
    for (std::size_t r = keyword.size(); r <= window.size(); ++r) {
        if (column.score[r] > best) {
            best = column.score[r];
            bestRow = r;
        }
    }
    const std::size_t count = nonWildcardCount(keyword);
    float score = column.score[bestRow];
    if (count > 0) score /= static_cast<float>(count);
    return {score, lo + column.startFrame[bestRow], lo + column.endFrame[bestRow]};
}

std::vector<Alignment> findAlignments(std::span<const std::vector<float>> logProbs,
                                      std::span<const std::int64_t> keyword, float threshold, bool mergeOverlapping,
                                      std::int64_t blankId) {
    if (logProbs.empty() || keyword.empty() || logProbs.size() < keyword.size()) return {};
    return peaksOf(fillLastColumn(logProbs, keyword, blankId), keyword, threshold, mergeOverlapping);
}

std::vector<std::vector<Alignment>> findAlignmentsForEach(std::span<const std::vector<float>> logProbs,
                                                          std::span<const KeywordSearch> searches,
                                                          bool mergeOverlapping, std::int64_t blankId) {
    // One pass over the frames for all keywords: each frame is read once while it is in cache.
    std::vector<std::size_t> live;
    std::vector<KeywordPass> passes;
    std::vector<LastColumn> columns;
    for (std::size_t i = 0; i < searches.size(); ++i) {
        const std::size_t n = searches[i].keyword.size();
        if (logProbs.empty() || n == 0 || logProbs.size() < n) continue;
        live.push_back(i);
        passes.emplace_back(searches[i].keyword, blankId);
        columns.emplace_back(logProbs.size() + 1);
    }
    for (std::size_t t = 1; t <= logProbs.size(); ++t) {
        const std::vector<float>& frame = logProbs[t - 1];
        for (std::size_t k = 0; k < passes.size(); ++k) {
            passes[k].consume(frame, t);
            columns[k].take(passes[k], t, searches[live[k]].keyword.size());
        }
    }
    std::vector<std::vector<Alignment>> found(searches.size());
    for (std::size_t k = 0; k < live.size(); ++k) {
        const KeywordSearch& search = searches[live[k]];
        found[live[k]] = peaksOf(columns[k], search.keyword, search.threshold, mergeOverlapping);
    }
    return found;
}

}  // namespace coravox::CtcDPAlgorithm
