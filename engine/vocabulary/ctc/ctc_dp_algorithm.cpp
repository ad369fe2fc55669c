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

float emission(const ExpandedSymbol& symbol, std::span<const float> frame, float blankEmission) {
    switch (symbol.kind) {
    case Kind::blank:
        return blankEmission;
    case Kind::wildcard:
        return 0;
    case Kind::token:
        return symbol.tokenId >= 0 && static_cast<std::size_t>(symbol.tokenId) < frame.size()
                   ? frame[static_cast<std::size_t>(symbol.tokenId)]
                   : unreachableScore;
    }
    return unreachableScore;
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

DPTables fillDPTable(std::span<const std::vector<float>> logProbs, std::span<const std::int64_t> keyword,
                     std::int64_t blankId) {
    const std::size_t frames = logProbs.size();
    const std::size_t tokens = keyword.size();
    DPTables tables{Grid<float>(frames + 1, tokens + 1, unreachableScore), Grid<std::int64_t>(frames + 1, tokens + 1, 0),
                    Grid<std::int64_t>(frames + 1, tokens + 1, 0)};
    for (std::size_t t = 0; t <= frames; ++t) tables.score.at(t, 0) = 0;
    if (tokens == 0) return tables;

    const std::vector<ExpandedSymbol> symbols = expandWithBlanks(keyword);
    const std::size_t states = symbols.size();
    std::vector<char> skips(states, 0);
    for (std::size_t s = 2; s < states; ++s) skips[s] = skipAllowed(symbols[s], symbols[s - 2]) ? 1 : 0;

    // Only the previous row is ever read, so two rows of each table suffice. Row 0 consumes
    // nothing: only the leading blank is reachable, and its projection is the fill values.
    std::vector<float> previousScore(states, unreachableScore), score(states);
    std::vector<std::int64_t> previousStart(states, 0), start(states);
    std::vector<std::int64_t> previousEnd(states, 0), end(states);
    previousScore[0] = 0;

    for (std::size_t t = 1; t <= frames; ++t) {
        const std::span<const float> frame = logProbs[t - 1];
        const float blankEmission =
            blankId >= 0 && static_cast<std::size_t>(blankId) < frame.size() ? frame[static_cast<std::size_t>(blankId)] : 0;
        // The leading blank costs nothing, so the keyword may be entered at any frame.
        score[0] = 0;
        start[0] = static_cast<std::int64_t>(t);
        end[0] = 0;
        for (std::size_t s = 1; s < states; ++s) {
            const float stay = previousScore[s];
            const float advance = previousScore[s - 1];
            const float skip = skips[s] ? previousScore[s - 2] : unreachableScore;
            // Ties go to stay, then advance, then skip.
            std::size_t from = s;
            float best = stay;
            if (advance <= stay) {
                if (skip > stay) from = s - 2, best = skip;
            } else if (skip > advance) {
                from = s - 2, best = skip;
            } else {
                from = s - 1, best = advance;
            }
            if (best <= reachabilityLimit) {
                score[s] = unreachableScore;
                start[s] = 0;
                end[s] = 0;
                continue;
            }
            const ExpandedSymbol& symbol = symbols[s];
            score[s] = best + emission(symbol, frame, blankEmission);
            start[s] = from == s - 1 && s == 1 ? static_cast<std::int64_t>(t - 1) : previousStart[from];
            end[s] = symbol.kind == Kind::blank ? previousEnd[from] : static_cast<std::int64_t>(t);
        }
        // On keyword position j, or on the blank after it; the position wins a tie.
        for (std::size_t j = 1; j <= tokens; ++j) {
            const std::size_t on = 2 * j - 1;
            const std::size_t pick = score[on + 1] > score[on] ? on + 1 : on;
            tables.score.at(t, j) = score[pick];
            tables.startFrame.at(t, j) = start[pick];
            tables.endFrame.at(t, j) = end[pick];
        }
        std::swap(previousScore, score);
        std::swap(previousStart, start);
        std::swap(previousEnd, end);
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

    // The window is read in place rather than copied; the tables are the same.
    const std::span<const std::vector<float>> window =
        logProbs.subspan(static_cast<std::size_t>(lo), static_cast<std::size_t>(hi - lo));
    const DPTables tables = fillDPTable(window, keyword, blankId);
    const auto n = static_cast<std::size_t>(tokens);
    std::size_t bestRow = 0;
    float best = unreachableScore;
    for (std::size_t r = n; r <= window.size(); ++r) {
        if (tables.score.at(r, n) > best) {
            best = tables.score.at(r, n);
            bestRow = r;
        }
    }
    const std::size_t count = nonWildcardCount(keyword);
    float score = tables.score.at(bestRow, n);
    if (count > 0) score /= static_cast<float>(count);
    return {score, lo + tables.startFrame.at(bestRow, n), lo + tables.endFrame.at(bestRow, n)};
}

std::vector<Alignment> findAlignments(std::span<const std::vector<float>> logProbs,
                                      std::span<const std::int64_t> keyword, float threshold, bool mergeOverlapping,
                                      std::int64_t blankId) {
    const std::size_t frames = logProbs.size();
    const std::size_t n = keyword.size();
    if (frames == 0 || n == 0 || frames < n) return {};
    const DPTables tables = fillDPTable(logProbs, keyword, blankId);
    const std::size_t count = nonWildcardCount(keyword);
    const float norm = count > 0 ? static_cast<float>(count) : 1.0f;
    const auto normalised = [&](std::size_t r) { return tables.score.at(r, n) / norm; };
    const auto alignmentAt = [&](std::size_t r) {
        return Alignment{normalised(r), tables.startFrame.at(r, n), tables.endFrame.at(r, n)};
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

}  // namespace coravox::CtcDPAlgorithm
