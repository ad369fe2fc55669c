#include "engine/vocabulary/ctc/ctc_dp_algorithm.h"

#include <algorithm>
#include <optional>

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

// The threshold search over column N of the result tables, fed one row at a time: a row is a
// peak once the next row is known, so no column is kept.
class PeakSearch {
public:
    PeakSearch(std::span<const std::int64_t> keyword, float threshold)
        : tokens_(keyword.size()),
          norm_(static_cast<float>(std::max<std::size_t>(1, nonWildcardCount(keyword)))),
          threshold_(threshold),
          // Row 0, where nothing has been emitted, when no row does better.
          best_{unreachableScore / norm_, 0, 0} {}

    void take(const KeywordPass& pass, std::size_t t) {
        if (t < tokens_) return;
        const std::size_t pick = pass.projected(tokens_);
        const Alignment here{pass.score(pick) / norm_, pass.start(pick), pass.end(pick)};
        // The first of equal rows.
        if (here.score > bestScore_) {
            bestScore_ = here.score;
            best_ = here;
        }
        if (pending_) decide(here.score);
        previous_ = pending_ ? pending_->score : unreachableScore;
        pending_ = here;
    }

    std::vector<Alignment> finish(bool mergeOverlapping) {
        if (pending_) decide(unreachableScore);
        if (found_.empty() && threshold_ <= bestScore_) found_.push_back(best_);
        if (!mergeOverlapping) return std::move(found_);

        std::stable_sort(found_.begin(), found_.end(),
                         [](const Alignment& a, const Alignment& b) { return a.startFrame < b.startFrame; });
        std::vector<Alignment> merged;
        for (const Alignment& alignment : found_) {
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

private:
    // A local peak; on a plateau only its last row.
    void decide(float next) {
        const float current = pending_->score;
        if (current >= previous_ && current > next && current >= threshold_) found_.push_back(*pending_);
    }

    std::size_t tokens_;
    float norm_;
    float threshold_;
    float bestScore_ = unreachableScore;
    Alignment best_;
    float previous_ = unreachableScore;
    std::optional<Alignment> pending_;
    std::vector<Alignment> found_;
};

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
    const std::size_t n = keyword.size();
    // The first row that beats every row before it; row 0 (nothing emitted) when none does.
    Alignment best{unreachableScore, 0, 0};
    KeywordPass pass(keyword, blankId);
    for (std::size_t t = 1; t <= window.size(); ++t) {
        pass.consume(window[t - 1], t);
        if (t < n) continue;
        const std::size_t pick = pass.projected(n);
        if (pass.score(pick) > best.score) best = {pass.score(pick), pass.start(pick), pass.end(pick)};
    }
    const std::size_t count = nonWildcardCount(keyword);
    if (count > 0) best.score /= static_cast<float>(count);
    return {best.score, lo + best.startFrame, lo + best.endFrame};
}

std::vector<Alignment> findAlignments(std::span<const std::vector<float>> logProbs,
                                      std::span<const std::int64_t> keyword, float threshold, bool mergeOverlapping,
                                      std::int64_t blankId) {
    const KeywordSearch search{keyword, threshold};
    return std::move(findAlignmentsForEach(logProbs, {&search, 1}, mergeOverlapping, blankId).front());
}

std::vector<std::vector<Alignment>> findAlignmentsForEach(std::span<const std::vector<float>> logProbs,
                                                          std::span<const KeywordSearch> searches,
                                                          bool mergeOverlapping, std::int64_t blankId) {
    // One pass over the frames for all keywords: each frame is read once while it is in cache.
    std::vector<std::size_t> live;
    std::vector<KeywordPass> passes;
    std::vector<PeakSearch> peaks;
    for (std::size_t i = 0; i < searches.size(); ++i) {
        const std::size_t n = searches[i].keyword.size();
        if (logProbs.empty() || n == 0 || logProbs.size() < n) continue;
        live.push_back(i);
        passes.emplace_back(searches[i].keyword, blankId);
        peaks.emplace_back(searches[i].keyword, searches[i].threshold);
    }
    for (std::size_t t = 1; t <= logProbs.size(); ++t) {
        const std::vector<float>& frame = logProbs[t - 1];
        for (std::size_t k = 0; k < passes.size(); ++k) {
            passes[k].consume(frame, t);
            peaks[k].take(passes[k], t);
        }
    }
    std::vector<std::vector<Alignment>> found(searches.size());
    for (std::size_t k = 0; k < live.size(); ++k) found[live[k]] = peaks[k].finish(mergeOverlapping);
    return found;
}

}  // namespace coravox::CtcDPAlgorithm
