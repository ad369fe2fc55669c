/*
 * Checks the CTC keyword alignment code against a brute-force search and against small hand-built
 * frames. enumeratePaths walks the expanded keyword recursively and records, for each number of
 * consumed frames and each keyword column, the best score and the spans that reach it. The
 * randomised table test compares tables, peaks and window searches with those cells. Most other
 * tests build frames with framesWith, whose likely columns make the best path known in advance.
 * Many scores are compared exactly, so the oracle has to add its costs in the same order as the
 * code under test.
 */
#include "engine/vocabulary/ctc/ctc_dp_algorithm.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace coravox::ctcdptest {
namespace {

using CtcDPAlgorithm::Alignment;
using CtcDPAlgorithm::ExpandedSymbol;
using CtcDPAlgorithm::unreachableScore;

// Negated, this is the score expected when no search is possible: a window shorter than the
// keyword, or an empty keyword. A keyword that has enough frames but no valid path gets a score
// made from unreachableScore instead.
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Frames over `vocabulary` columns with `blankId` likely everywhere except where `likely` names a
// frame and the token that is likely there instead (probability 0.9; 0.1 spread over the rest).
LogProbFrames framesWith(std::size_t frameCount, std::size_t vocabulary, std::int64_t blankId,
                         const std::vector<std::pair<std::size_t, std::int64_t>>& likely, double high = 0.9) {
    LogProbFrames frames(frameCount, std::vector<float>(vocabulary));
    for (std::size_t t = 0; t < frameCount; ++t) {
        std::int64_t favourite = blankId;
        for (const auto& [frame, token] : likely) {
            // The loop does not stop at the first match, so a frame named twice takes the token of
            // its last pair.
            if (frame == t) favourite = token;
        }
        // The rest is shared by vocabulary - 1 columns, so at least two columns are needed. With 5
        // columns and 0.9, each other column gets 0.025: the likely log-probability is about
        // -0.105 and the others are about -3.689.
        const double rest = (1.0 - high) / static_cast<double>(vocabulary - 1);
        for (std::size_t v = 0; v < vocabulary; ++v) {
            frames[t][v] = static_cast<float>(std::log(static_cast<std::int64_t>(v) == favourite ? high : rest));
        }
    }
    return frames;
}

// ---- The oracle: every path of the expanded keyword, enumerated. ----

struct OracleCell {
    // A cell that no path reaches keeps this value and an empty span set, which is how the tests
    // recognise it.
    float score = unreachableScore;
    std::set<std::pair<std::int64_t, std::int64_t>> spans;  // of the paths that reach `score`
};

// Scores of every path that enters the keyword at some frame and, after consuming the first t
// frames, sits on keyword position j or on the blank after it: oracle[t][j]. Paths are summed in
// frame order from their first keyword frame, as a best path would be.
std::vector<std::vector<OracleCell>> enumeratePaths(const LogProbFrames& frames, const std::vector<std::int64_t>& keyword,
                                                    std::int64_t blankId) {
    const std::size_t n = keyword.size();
    const std::size_t frameCount = frames.size();
    // Row t means t frames consumed, hence one row more than there are frames. Column 0 stands for
    // the time before the keyword and is never written, because walks start in state 1.
    std::vector<std::vector<OracleCell>> cells(frameCount + 1, std::vector<OracleCell>(n + 1));
    // State q: odd q = 2i+1 is keyword position i, even q is a blank.
    const auto cost = [&](std::size_t q, std::size_t frame) -> float {
        const std::vector<float>& row = frames[frame];
        // A blank id without a column in the row makes the blank free instead of impossible.
        if (q % 2 == 0) return blankId >= 0 && blankId < static_cast<std::int64_t>(row.size()) ? row[blankId] : 0.0f;
        const std::int64_t id = keyword[(q - 1) / 2];
        if (id == -1) return 0.0f;
        // at() throws for an id without a column, so keywords passed to the oracle may hold just
        // -1 and ids inside the vocabulary.
        return row.at(static_cast<std::size_t>(id));
    };
    const auto record = [&](std::size_t row, std::size_t q, float score, std::int64_t first, std::int64_t last) {
        // A keyword position and the blank after it share a column: states 1 and 2 map to column
        // 1, states 3 and 4 to column 2.
        OracleCell& cell = cells[row][(q + 1) / 2];
        // The end is one past the last frame spent on a keyword position, so trailing blanks cost
        // score but do not lengthen the span.
        const std::pair<std::int64_t, std::int64_t> span{first, last + 1};
        if (score > cell.score) {
            cell.score = score;
            cell.spans = {span};
        } else if (score == cell.score) {
            // Free wildcards and free blanks let different paths tie, so all tied spans are kept
            // and the tested code may return any of them.
            cell.spans.insert(span);
        }
    };
    std::function<void(std::size_t, std::size_t, float, std::int64_t, std::int64_t)> walk =
        [&](std::size_t q, std::size_t frame, float score, std::int64_t first, std::int64_t lastKeyword) {
            // `frame` has just been emitted in state q.
            record(frame + 1, q, score, first, lastKeyword);
            if (frame + 1 == frameCount) return;
            const std::size_t next = frame + 1;
            // From each state a path may stay or move to the next state; a keyword position may
            // also jump over the blank that follows it.
            std::vector<std::size_t> targets{q};
            if (q + 1 <= 2 * n) targets.push_back(q + 1);
            if (q % 2 == 1 && q + 2 <= 2 * n) {
                const std::int64_t here = keyword[(q - 1) / 2];
                const std::int64_t there = keyword[(q + 1) / 2];
                // Equal neighbours, two wildcards included, may not skip the blank, since without
                // it they would read as one longer symbol. For [4, 4] the path has to pass through
                // state 2, while [4, -1] may go straight from state 1 to state 3.
                if (there == -1 ? here != -1 : here != there) targets.push_back(q + 2);
            }
            for (const std::size_t target : targets) {
                // Staying on a keyword position counts too, so a token held over frames 3 and 4
                // gives an end of 5.
                const std::int64_t last = target % 2 == 1 ? static_cast<std::int64_t>(next) : lastKeyword;
                walk(target, next, score + cost(target, next), first, last);
            }
        };
    // Starting a walk at each frame makes the frames before the keyword free. The number of walks
    // grows exponentially with the frame count, so this suits only very short inputs.
    for (std::size_t start = 0; start < frameCount; ++start) {
        walk(1, start, 0.0f + cost(1, start), static_cast<std::int64_t>(start), static_cast<std::int64_t>(start));
    }
    return cells;
}

LogProbFrames randomFrames(std::mt19937& random, std::size_t frameCount, std::size_t vocabulary) {
    std::normal_distribution<float> logit(0.0f, 2.0f);
    LogProbFrames frames(frameCount, std::vector<float>(vocabulary));
    for (auto& row : frames) {
        float sum = 0;
        // Exponentials of random logits divided by their sum form a softmax, so the probabilities
        // in each row add up to about 1.
        for (auto& value : row) sum += (value = std::exp(logit(random)));
        for (auto& value : row) value = std::log(value / sum);
    }
    return frames;
}

// n positions expand to 2n + 1 symbols: three give seven, and the empty keyword still gives a
// single blank. The repeated 4 is not collapsed.
TEST(CtcDPAlgorithmTest, ExpandsKeywordWithBlanksAroundEveryPosition) {
    const std::vector<std::int64_t> keyword{4, -1, 4};
    const std::vector<ExpandedSymbol> expected{ExpandedSymbol::blank(), ExpandedSymbol::token(4), ExpandedSymbol::blank(),
                                               ExpandedSymbol::wildcard(), ExpandedSymbol::blank(),
                                               ExpandedSymbol::token(4), ExpandedSymbol::blank()};
    EXPECT_EQ(CtcDPAlgorithm::expandWithBlanks(keyword), expected);
    EXPECT_EQ(CtcDPAlgorithm::expandWithBlanks({}), std::vector<ExpandedSymbol>{ExpandedSymbol::blank()});
    EXPECT_EQ(CtcDPAlgorithm::nonWildcardCount(keyword), 2u);
    EXPECT_EQ(CtcDPAlgorithm::nonWildcardCount(std::vector<std::int64_t>{-1, -1}), 0u);
}

TEST(CtcDPAlgorithmTest, TablesMatchEveryPathEnumerated) {
    std::mt19937 random(20261230);
    constexpr std::size_t kVocabulary = 4;  // tokens 0–2, blank 3
    // The sizes stay small enough to enumerate, yet include inputs with fewer frames than keyword
    // positions, where some cells have to remain unreachable.
    std::uniform_int_distribution<int> frameCount(1, 8), length(1, 3), symbol(-1, 2), blankChoice(0, 3);
    for (int round = 0; round < 400; ++round) {
        const LogProbFrames frames = randomFrames(random, static_cast<std::size_t>(frameCount(random)), kVocabulary);
        std::vector<std::int64_t> keyword(static_cast<std::size_t>(length(random)));
        for (auto& id : keyword) id = symbol(random);
        // Now and then a blank outside the vocabulary, which makes blank frames free.
        const std::int64_t blankId = blankChoice(random) == 0 ? 9 : 3;
        SCOPED_TRACE(::testing::Message() << "round " << round << ", frames " << frames.size() << ", blank " << blankId);

        const CtcDPAlgorithm::DPTables tables = CtcDPAlgorithm::fillDPTable(frames, keyword, blankId);
        const auto oracle = enumeratePaths(frames, keyword, blankId);
        ASSERT_EQ(tables.score.rows(), frames.size() + 1);
        ASSERT_EQ(tables.score.columns(), keyword.size() + 1);
        for (std::size_t t = 0; t <= frames.size(); ++t) {
            // The empty prefix costs nothing at any row, which is what lets a keyword begin at any
            // frame for free.
            EXPECT_EQ(tables.score.at(t, 0), 0.0f);
            EXPECT_EQ(tables.startFrame.at(t, 0), 0);
            EXPECT_EQ(tables.endFrame.at(t, 0), 0);
            for (std::size_t j = 1; j <= keyword.size(); ++j) {
                const OracleCell& expected = oracle[t][j];
                // Exact equality also covers unreachable cells, whose value has to be
                // unreachableScore itself and not that value with costs added.
                ASSERT_EQ(tables.score.at(t, j), expected.score) << "t " << t << " j " << j;
                // Without a path there is no span to compare, so the table's frames are left
                // unchecked here.
                if (expected.spans.empty()) continue;
                const std::pair<std::int64_t, std::int64_t> span{tables.startFrame.at(t, j), tables.endFrame.at(t, j)};
                EXPECT_TRUE(expected.spans.contains(span))
                    << "t " << t << " j " << j << ": (" << span.first << ", " << span.second << ") is no best path's";
            }
        }

        // The unmerged peaks are the rows of the best paths' column N that beat the row before,
        // are not matched by the row after, and reach the threshold.
        const std::size_t n = keyword.size();
        // A keyword of wildcards alone has a count of 0, and the floor of 1 leaves its sum
        // undivided.
        const std::size_t norm = std::max<std::size_t>(1, CtcDPAlgorithm::nonWildcardCount(keyword));
        const float threshold = std::uniform_real_distribution<float>(-8.0f, -0.5f)(random);
        if (frames.size() >= n) {
            const auto level = [&](std::size_t r) { return oracle[r][n].score / static_cast<float>(norm); };
            std::vector<std::size_t> peakRows;
            // n positions take at least n frames, so no earlier row can hold a complete keyword.
            for (std::size_t r = n; r <= frames.size(); ++r) {
                // The rows beyond either end count as unreachable, which lets the first and the
                // last candidate row be peaks.
                const float before = r > n ? level(r - 1) : unreachableScore;
                const float after = r < frames.size() ? level(r + 1) : unreachableScore;
                // The uneven comparisons make a plateau peak once, at its last row: for levels -3,
                // -2, -2, -4 the first -2 fails against the equal row after it and the second one
                // passes.
                if (level(r) >= before && level(r) > after && level(r) >= threshold) peakRows.push_back(r);
            }
            const std::vector<Alignment> peaks = CtcDPAlgorithm::findAlignments(frames, keyword, threshold, false, blankId);
            // With no peak at or above the threshold, the search may still fall back to one best
            // row, so up to one result is accepted.
            if (!peakRows.empty()) {
                ASSERT_EQ(peaks.size(), peakRows.size());
                for (std::size_t i = 0; i < peaks.size(); ++i) {
                    EXPECT_EQ(peaks[i].score, level(peakRows[i]));
                    EXPECT_TRUE(oracle[peakRows[i]][n].spans.contains({peaks[i].startFrame, peaks[i].endFrame}));
                }
            } else {
                EXPECT_LE(peaks.size(), 1u) << "at most the best row, when it reaches the threshold";
            }
        }

        // The best alignment in a random window is the best path over the window's frames.
        std::uniform_int_distribution<std::int64_t> edge(-2, static_cast<std::int64_t>(frames.size()) + 2);
        // The edges reach two frames beyond either end, so windows that need clamping and windows
        // with no frames at all both occur.
        std::int64_t from = edge(random), to = edge(random);
        if (from > to) std::swap(from, to);
        const Alignment best = CtcDPAlgorithm::bestAlignment(frames, keyword, from, to, blankId);
        const std::int64_t lo = std::max<std::int64_t>(0, from);
        const std::int64_t hi = std::min<std::int64_t>(to, static_cast<std::int64_t>(frames.size()));
        // The difference may be negative: with 4 frames, a window from 5 to 6 gives lo 5 and hi 4.
        // The result is then expected at lo even though that lies past the last frame.
        if (hi - lo < static_cast<std::int64_t>(keyword.size())) {
            EXPECT_EQ(best, (Alignment{-kInfinity, lo, lo}));
            continue;
        }
        // The oracle sees just the window's frames, so its spans count from 0 and need lo added
        // before they are compared.
        const LogProbFrames window(frames.begin() + lo, frames.begin() + hi);
        const auto windowOracle = enumeratePaths(window, keyword, blankId);
        float bestScore = unreachableScore;
        std::set<std::pair<std::int64_t, std::int64_t>> bestSpans;
        for (std::size_t r = keyword.size(); r <= window.size(); ++r) {
            const OracleCell& cell = windowOracle[r][keyword.size()];
            // A strictly better row discards the spans gathered so far, while an equal row adds
            // its own through the check below.
            if (cell.score > bestScore) {
                bestScore = cell.score;
                bestSpans.clear();
            }
            if (cell.score == bestScore) {
                for (const auto& [start, end] : cell.spans) bestSpans.insert({lo + start, lo + end});
            }
        }
        const std::size_t count = CtcDPAlgorithm::nonWildcardCount(keyword);
        // The sum is divided by the number of non-wildcard tokens, not by the length of the path,
        // and stays as it is when there are none.
        EXPECT_EQ(best.score, count > 0 ? bestScore / static_cast<float>(count) : bestScore);
        // No path at all (two wildcards need a blank frame between them): row 0, at lo.
        if (bestSpans.empty()) bestSpans.insert({lo, lo});
        EXPECT_TRUE(bestSpans.contains({best.startFrame, best.endFrame}))
            << "(" << best.startFrame << ", " << best.endFrame << ") is no best path's";
    }
}

// The combined search has to agree with separate searches in scores, spans and order, with each
// keyword under its own threshold.
TEST(CtcDPAlgorithmTest, OnePassForManyKeywordsFindsWhatEachSearchFinds) {
    std::mt19937 random(69);
    // The ranges deliberately include empty keywords, input without frames, wildcards, and id 5,
    // which is also the blank in the calls below.
    std::uniform_int_distribution<int> length(0, 5), symbol(-2, 7), frameCount(0, 40);
    std::uniform_real_distribution<float> threshold(-12.0f, -1.0f);
    for (int round = 0; round < 40; ++round) {
        LogProbFrames frames = randomFrames(random, static_cast<std::size_t>(frameCount(random)), 6);
        std::vector<std::vector<std::int64_t>> keywords(12);
        std::vector<CtcDPAlgorithm::KeywordSearch> searches;
        for (auto& keyword : keywords) {
            keyword.resize(static_cast<std::size_t>(length(random)));
            for (auto& id : keyword) id = symbol(random);  // -2 and 6, 7 lie outside the vocabulary
        }
        for (const auto& keyword : keywords) searches.push_back({keyword, threshold(random)});
        for (const bool merge : {false, true}) {
            const auto together = CtcDPAlgorithm::findAlignmentsForEach(frames, searches, merge, 5);
            ASSERT_EQ(together.size(), searches.size());
            for (std::size_t i = 0; i < searches.size(); ++i) {
                EXPECT_EQ(together[i],
                          CtcDPAlgorithm::findAlignments(frames, keywords[i], searches[i].threshold, merge, 5))
                    << "round " << round << ", keyword " << i;
            }
        }
    }
}

// Each added frame lowers the sum, so the best path for one token takes a single frame. Rows 11,
// 12 and 13 all reach about -0.105; the peak search reports the last of them, and row 13 means
// frame 12 with end 13.
TEST(CtcDPAlgorithmTest, OneTokenKeywordPeaksAtTheLastOfEqualFrames) {
    constexpr std::int64_t kBlank = 4;
    const LogProbFrames frames = framesWith(20, 5, kBlank, {{10, 2}, {11, 2}, {12, 2}});
    const std::vector<std::int64_t> keyword{2};
    EXPECT_EQ(CtcDPAlgorithm::findAlignments(frames, keyword, -15.0f, true, kBlank),
              (std::vector<Alignment>{{frames[12][2], 12, 13}}));
    // The three rows score alike; the window search keeps the first of equal rows.
    EXPECT_EQ(CtcDPAlgorithm::bestAlignment(frames, keyword, 0, 20, kBlank), (Alignment{frames[10][2], 10, 11}));
    // Starting the window at 11 removes frame 10 from the tie, so the first equal row is now the
    // one for frame 11.
    EXPECT_EQ(CtcDPAlgorithm::bestAlignment(frames, keyword, 11, 20, kBlank), (Alignment{frames[11][2], 11, 12}));
}

// The blanks between frames 3 and 12 lower the score step by step until the second token starts a
// fresh path. The spans (3, 4) and (12, 13) do not touch, so merging changes nothing.
TEST(CtcDPAlgorithmTest, TokenHeardTwiceGivesTwoAlignments) {
    constexpr std::int64_t kBlank = 4;
    const LogProbFrames frames = framesWith(20, 5, kBlank, {{3, 2}, {12, 2}});
    const std::vector<std::int64_t> keyword{2};
    for (const bool merge : {false, true}) {
        EXPECT_EQ(CtcDPAlgorithm::findAlignments(frames, keyword, -15.0f, merge, kBlank),
                  (std::vector<Alignment>{{frames[3][2], 3, 4}, {frames[12][2], 12, 13}}));
    }
    // A threshold above both peaks finds nothing.
    EXPECT_TRUE(CtcDPAlgorithm::findAlignments(frames, keyword, -0.01f, true, kBlank).empty());
}

// Frames 6 and 7 sum to about -0.211. Beginning at frame 5 or staying until frame 8 adds another
// -0.105, so the tightest pair wins and the end is 8, one past frame 7.
TEST(CtcDPAlgorithmTest, TwoTokensCoverTheFewestFramesAtTheLatestStart) {
    constexpr std::int64_t kBlank = 4;
    const LogProbFrames frames = framesWith(12, 5, kBlank, {{5, 0}, {6, 0}, {7, 1}, {8, 1}});
    const Alignment best = CtcDPAlgorithm::bestAlignment(frames, std::vector<std::int64_t>{0, 1}, 0, 12, kBlank);
    EXPECT_EQ(best.startFrame, 6);
    EXPECT_EQ(best.endFrame, 8);
    EXPECT_EQ(best.score, (frames[6][0] + frames[7][1]) / 2);
}

// Token 7 twice in a row has to be parted by a blank, so even the shortest path takes three
// frames.
TEST(CtcDPAlgorithmTest, RepeatedTokenNeedsABlankFrameBetween) {
    constexpr std::int64_t kBlank = 8;
    const std::vector<std::int64_t> keyword{7, 7};
    const LogProbFrames parted = framesWith(12, 9, kBlank, {{5, 7}, {7, 7}});
    const Alignment partedBest = CtcDPAlgorithm::bestAlignment(parted, keyword, 0, 12, kBlank);
    // Three likely frames sum to about -0.316, and that is divided by the 2 tokens, not by the 3
    // frames: about -0.158.
    EXPECT_EQ(partedBest, (Alignment{(parted[5][7] + parted[6][kBlank] + parted[7][7]) / 2, 5, 8}));

    // Adjacent: one of the three frames of the path is an unlikely one.
    const LogProbFrames adjacent = framesWith(12, 9, kBlank, {{5, 7}, {6, 7}});
    // Two paths tie here: frames 3 to 5 with an unlikely token first, and frames 6 to 8 with an
    // unlikely token last. The span is therefore not checked, and the sums are compared with a
    // tolerance because their order of addition differs.
    const Alignment adjacentBest = CtcDPAlgorithm::bestAlignment(adjacent, keyword, 0, 12, kBlank);
    const float likely = adjacent[5][7];
    // With 9 columns an unlikely one has probability 0.0125, about -4.382, and frame 4 serves as a
    // sample of it.
    const float unlikely = adjacent[4][7];
    EXPECT_NEAR(adjacentBest.score * 2, likely + likely + unlikely, 1e-5);
    EXPECT_NEAR(partedBest.score * 2 - adjacentBest.score * 2, likely - unlikely, 1e-5);
}

// The wildcard covers frames 3 and 4 whatever is likely there, for free. The two real tokens sum
// to about -0.211, and dividing by 2 rather than 3 gives about -0.105.
TEST(CtcDPAlgorithmTest, WildcardsCostNothingAndDoNotCountInTheNorm) {
    constexpr std::int64_t kBlank = 10;
    const LogProbFrames frames = framesWith(10, 11, kBlank, {{2, 5}, {3, 1}, {4, 3}, {5, 9}});
    const Alignment best = CtcDPAlgorithm::bestAlignment(frames, std::vector<std::int64_t>{5, -1, 9}, 0, 10, kBlank);
    EXPECT_EQ(best, (Alignment{(frames[2][5] + frames[5][9]) / 2, 2, 6}));

    // Only wildcards: two of them must be parted by a blank, and the sum is not divided.
    std::mt19937 random(7);
    const LogProbFrames blanks = randomFrames(random, 6, 11);
    const Alignment wild = CtcDPAlgorithm::bestAlignment(blanks, std::vector<std::int64_t>{-1, -1}, 0, 6, kBlank);
    std::size_t bestBlank = 1;
    // The blank needs a wildcard frame on each side, so it can sit at frames 1 to 4 of the 6,
    // never at 0 or 5.
    for (std::size_t t = 2; t + 1 < blanks.size(); ++t) {
        if (blanks[t][kBlank] > blanks[bestBlank][kBlank]) bestBlank = t;
    }
    EXPECT_EQ(wild.score, blanks[bestBlank][kBlank]);
    // The second wildcard takes the frame after the blank, and the end is one past that. The start
    // is not checked, because the first wildcard can cover more frames before the blank at no
    // cost.
    EXPECT_EQ(wild.endFrame, static_cast<std::int64_t>(bestBlank) + 2);
}

TEST(CtcDPAlgorithmTest, TokenOutsideTheVocabularyIsUnreachable) {
    constexpr std::int64_t kBlank = 4;
    const LogProbFrames frames = framesWith(10, 5, kBlank, {{2, 1}});
    const std::vector<std::int64_t> keyword{1, 99};
    // No row beats the unreachable start, so the result stays at the window's first frame, 3. The
    // score is still divided by the keyword's two tokens.
    EXPECT_EQ(CtcDPAlgorithm::bestAlignment(frames, keyword, 3, 10, kBlank), (Alignment{unreachableScore / 2, 3, 3}));
    EXPECT_TRUE(CtcDPAlgorithm::findAlignments(frames, keyword, -1e30f, true, kBlank).empty());
    // The threshold comparison is inclusive: one float step above the keyword's score finds
    // nothing, while the score itself, used next, finds one row.
    EXPECT_TRUE(CtcDPAlgorithm::findAlignments(frames, keyword, std::nextafter(unreachableScore / 2, 0.0f), true, kBlank)
                    .empty());
    // A threshold that low takes the last row of the unreachable plateau.
    EXPECT_EQ(CtcDPAlgorithm::findAlignments(frames, keyword, unreachableScore / 2, false, kBlank).size(), 1u);
    // A lone unreachable token peaks nowhere: the fallback is row 0, kept only at the lowest threshold.
    const std::vector<std::int64_t> lone{-7};
    EXPECT_TRUE(CtcDPAlgorithm::findAlignments(frames, lone, -3e38f, true, kBlank).empty());
    // With one token the divisor is 1, so the score is unreachableScore undivided and just equals
    // the threshold.
    EXPECT_EQ(CtcDPAlgorithm::findAlignments(frames, lone, unreachableScore, true, kBlank),
              (std::vector<Alignment>{{unreachableScore, 0, 0}}));
}

// Id 12 has no column among the 5, so frames 3 to 5 between the tokens are free and the score is
// about -0.105. With blank 4 the same three frames add about -0.316 to the sum, which brings the
// score down to about -0.263.
TEST(CtcDPAlgorithmTest, BlankOutsideTheVocabularyCostsNothing) {
    const LogProbFrames frames = framesWith(10, 5, 4, {{2, 0}, {6, 1}});
    const std::vector<std::int64_t> keyword{0, 1};
    EXPECT_EQ(CtcDPAlgorithm::bestAlignment(frames, keyword, 0, 10, 12), (Alignment{(frames[2][0] + frames[6][1]) / 2, 2, 7}));
    EXPECT_LT(CtcDPAlgorithm::bestAlignment(frames, keyword, 0, 10, 4).score,
              CtcDPAlgorithm::bestAlignment(frames, keyword, 0, 10, 12).score);
}

// Bounds outside the frames are cut to 0 and 10 instead of being rejected.
TEST(CtcDPAlgorithmTest, WindowIsClampedToTheFrames) {
    const LogProbFrames frames = framesWith(10, 5, 4, {{2, 0}, {6, 1}});
    const std::vector<std::int64_t> keyword{0, 1};
    EXPECT_EQ(CtcDPAlgorithm::bestAlignment(frames, keyword, -5, 40, 4), CtcDPAlgorithm::bestAlignment(frames, keyword, 0, 10, 4));
    // Frames outside the window are not searched: a window that starts after the first token misses it.
    EXPECT_LT(CtcDPAlgorithm::bestAlignment(frames, keyword, 3, 10, 4).score,
              CtcDPAlgorithm::bestAlignment(frames, keyword, 0, 10, 4).score);
    // One frame cannot hold two tokens, nor can an empty window. Both give negative infinity with
    // start and end at the window's lower edge, and so does an empty keyword.
    EXPECT_EQ(CtcDPAlgorithm::bestAlignment(frames, keyword, 4, 5, 4), (Alignment{-kInfinity, 4, 4}));
    EXPECT_EQ(CtcDPAlgorithm::bestAlignment(frames, keyword, 7, 7, 4), (Alignment{-kInfinity, 7, 7}));
    EXPECT_EQ(CtcDPAlgorithm::bestAlignment(frames, {}, 0, 10, 4), (Alignment{-kInfinity, 0, 0}));
}

TEST(CtcDPAlgorithmTest, OverlappingOrTouchingAlignmentsMerge) {
    constexpr std::int64_t kBlank = 4;
    // [0, 1] heard at frames 1–2 and again at 3–4: the spans (1, 3) and (3, 5) touch.
    struct Case {
        // Probability of token 1 at frame 4, which decides whether the second alignment scores
        // below, above or level with the first.
        double secondProbability;
        // The better alignment supplies the start as well as the score, and a tie keeps the
        // earlier one.
        std::int64_t mergedStart;
    };
    for (const Case& c : {Case{0.8, 1}, Case{0.95, 3}, Case{0.9, 1}}) {
        SCOPED_TRACE(c.secondProbability);
        LogProbFrames frames = framesWith(8, 5, kBlank, {{1, 0}, {2, 1}, {3, 0}});
        // Builds one frame with its own probability, where it is frame 0, and puts it in place of
        // frame 4.
        frames[4] = framesWith(1, 5, kBlank, {{0, 1}}, c.secondProbability)[0];
        const std::vector<std::int64_t> keyword{0, 1};
        const std::vector<Alignment> apart = CtcDPAlgorithm::findAlignments(frames, keyword, -15.0f, false, kBlank);
        ASSERT_EQ(apart.size(), 2u);
        EXPECT_EQ(apart[0], (Alignment{(frames[1][0] + frames[2][1]) / 2, 1, 3}));
        EXPECT_EQ(apart[1], (Alignment{(frames[3][0] + frames[4][1]) / 2, 3, 5}));
        const std::vector<Alignment> merged = CtcDPAlgorithm::findAlignments(frames, keyword, -15.0f, true, kBlank);
        // The end is 5 in all cases, even when the first alignment wins. With 0.95 the second
        // scores about -0.078 against -0.105, so the merged span starts at 3 and is not the union
        // of the two.
        EXPECT_EQ(merged, (std::vector<Alignment>{{std::max(apart[0].score, apart[1].score), c.mergedStart, 5}}));
    }
}

// Here the peak search returns no results even at a very low threshold, unlike bestAlignment,
// which returns a placeholder with a score of negative infinity.
TEST(CtcDPAlgorithmTest, NothingToFindInTooFewFrames) {
    const LogProbFrames frames = framesWith(2, 5, 4, {{0, 0}, {1, 1}});
    EXPECT_TRUE(CtcDPAlgorithm::findAlignments(frames, std::vector<std::int64_t>{0, 1, 2}, -1e30f, true, 4).empty());
    EXPECT_TRUE(CtcDPAlgorithm::findAlignments({}, std::vector<std::int64_t>{0}, -1e30f, true, 4).empty());
    EXPECT_TRUE(CtcDPAlgorithm::findAlignments(frames, {}, -1e30f, true, 4).empty());
}

TEST(CtcDPAlgorithmTest, RowsOfDifferentLengthsAreReadWithinThemselves) {
    // A short row lacks the token (unreachable there) and the blank (free there).
    LogProbFrames frames = framesWith(6, 5, 4, {{1, 3}, {4, 3}});
    // Cutting the row to columns 0 and 1 removes token 3 and blank 4 from frame 1. Untouched,
    // frame 1 would tie with frame 4 and win as the earlier row, so the result at frame 4 shows
    // that the token cannot be matched there.
    frames[1].resize(2);
    const Alignment best = CtcDPAlgorithm::bestAlignment(frames, std::vector<std::int64_t>{3}, 0, 6, 4);
    EXPECT_EQ(best, (Alignment{frames[4][3], 4, 5}));
}

}  // namespace
}  // namespace coravox::ctcdptest
