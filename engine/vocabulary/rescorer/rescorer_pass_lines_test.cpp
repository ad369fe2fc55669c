/*
 * Pins the exact text of the search and spotter-rescue lines, byte for byte, so changed wording,
 * spacing or rounding fails here rather than in a log. The tests call the builders with fixed
 * figures and compare whole strings or whole vectors of lines; the first one checks the number
 * formatter with values the headers print. No test shares state with another.
 */
#include "engine/vocabulary/rescorer/rescorer_pass_lines.h"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/foundation/text/number_text.h"

namespace coravox {
namespace {

using namespace RescorerPassLines;

// The shortest decimal that still names the float is expected: 0.1f reads "0.1", not the longer
// digits it has once widened to double. A whole number keeps its point, so 3.0f gives "3.0".
TEST(RescorerPassLinesTest, NumbersInTheHeaderReadBackToTheirValue) {
    struct Case {
        float value;
        std::string text;
    };
    const std::vector<Case> cases{{3.0f, "3.0"}, {0.5f, "0.5"}, {0.65f, "0.65"}, {4.5f, "4.5"}, {0.1f, "0.1"},
                                  {std::numeric_limits<float>::infinity(), "inf"}};
    for (const Case& c : cases) EXPECT_EQ(floatTextWithPoint(c.value), c.text) << c.text;
}

// Frame durations carry four decimals (0.08 becomes "0.0800s"), while weight, margin and
// similarity keep just the digits they need.
TEST(RescorerPassLinesTest, HeadersOfBothSearches) {
    EXPECT_EQ(termCentricHeader(12, 340, 0.08, 3.0f, 0.5, 0.65f),
              (std::vector<std::string>{"=== VocabularyRescorer (Constrained CTC - Term-Centric) ===",
                                        "Words: 12, Frames: 340", "Frame duration: 0.0800s",
                                        "CBW: 3.0, Margin: 0.5s, MinSimilarity: 0.65"}));
    const std::vector<std::string> tree = wordCentricHeader(12, 340, 7, 0.04, 4.5f, 0.25, 0.5f, true);
    EXPECT_EQ(tree, (std::vector<std::string>{"=== VocabularyRescorer (Constrained CTC - Word-Centric) ===",
                                              "Words: 12, Frames: 340, Vocab: 7", "Frame duration: 0.0400s",
                                              "CBW: 4.5, Margin: 0.25s, MinSimilarity: 0.5",
                                              "Mode: BK-tree O(W \u00d7 log V)"}));
    // The last line is the one that depends on the tree flag, so the linear variant is checked
    // through back() alone.
    EXPECT_EQ(wordCentricHeader(1, 1, 1, 0.04, 4.5f, 0.25, 0.5f, false).back(), "Mode: Linear scan O(W \u00d7 V)");
}

// Each search has its own wording: the multi-word line carries a tag and says "phrase", the
// single-word line says "word", and the word-centric line says "phrase" without a tag.
TEST(RescorerPassLinesTest, SkipLines) {
    EXPECT_EQ(termTooShort("ok", 2, 3), "  Skipping 'ok': too short (2 < 3 chars)");
    EXPECT_EQ(multiWordOtherTerm("New York", "new jersey"),
              "  [MULTI] Skipping 'New York': phrase 'new jersey' matches another vocab term");
    EXPECT_EQ(singleWordOtherTerm("Paris", "Lyon"), "  Skipping 'Paris': word 'Lyon' matches another vocab term");
    EXPECT_EQ(wordCentricOtherTerm("Paris", "Lyon"), "  Skipping 'Paris': phrase 'Lyon' matches another vocab term");
}

TEST(RescorerPassLinesTest, CandidateListShowsTheCountAndTheFirstFive) {
    std::vector<ListedCandidate> candidates;
    // Six candidates, one more than the list shows: T5 is counted in "6 candidates" but not
    // printed. Spans alternate 1, 2, 1, and the two printed decimals hide the float error of the
    // repeated 0.1f steps.
    for (int i = 0; i < 6; ++i) candidates.push_back({"T" + std::to_string(i), 0.9f - 0.1f * static_cast<float>(i), 1 + i % 2});
    EXPECT_EQ(wordCandidates("note", candidates),
              "  'note': 6 candidates: T0(sim=0.90, span=1), T1(sim=0.80, span=2), T2(sim=0.70, span=1), "
              "T3(sim=0.60, span=2), T4(sim=0.50, span=1)");
    // The noun stays plural for a single candidate.
    EXPECT_EQ(wordCandidates("note", {{"Notebook", 1.0f, 2}}), "  'note': 1 candidates: Notebook(sim=1.00, span=2)");
}

// Scores, times and distances are rounded to two decimals, so -1.234 reads -1.23 and 1.8 reads
// 1.80. The dash between the times and the arrow are non-ASCII characters compared as UTF-8.
TEST(RescorerPassLinesTest, SpotterRescueLines) {
    EXPECT_EQ(rescueBelowFloor("Quarnel", "corner", 0.65f, 0.7f, 1),
              "  [SPOTTER-RESCUE] Skipping 'Quarnel' over 'corner': similarity 0.65 < floor 0.70 (span=1)");
    EXPECT_EQ(rescueAccepted("corner", "Quarnel", -1.234f, 0.14f),
              "  [SPOTTER-RESCUE] 'corner' \u2192 'Quarnel' spotter=-1.23, sim=0.14");
    EXPECT_EQ(detectionNearestWord(1.64, 2.24, "alpha", 0.44),
              "  [SPOTTER-RESCUE] detection 1.64\u20132.24s overlaps no word; using nearest 'alpha' (0.44s away)");
    EXPECT_EQ(detectionNearestTooFar(1.8, 2.4, "alpha", 0.6, 0.5),
              "  [SPOTTER-RESCUE] detection 1.80\u20132.40s overlaps no word; nearest 'alpha' is 0.60s away "
              "(> 0.50s), skipped");
}

}  // namespace
}  // namespace coravox
