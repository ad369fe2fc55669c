/*
 * Checks the candidate search, the guards, the CTC comparison and the overlap resolution of the
 * rescorer, calling each step directly. A tiny character vocabulary and hand-made frames give
 * scores that can be worked out on paper, so the comparison tests expect exact figures and reason
 * texts. Small builders make the rescorer, the candidates, the word lists and the evidence, and
 * each test changes only the part it is about. Log output is captured to show that diagnostics
 * appear in debug mode alone, and their wording is checked apart from the scoring.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/vocabulary/rescorer/rescorer_step_diagnostics.h"
#include "engine/vocabulary/rescorer/vocabulary_rescorer.h"
#include "platform/log/capture_log_sink.h"

namespace coravox::rescorer_steps_test {
namespace {

using Rescorer = VocabularyRescorer;

// A CTC vocabulary of single characters, so that each frame below emits one character.
constexpr std::int64_t kStepsBoundary = 1;
// These ids are also column numbers in a frame row, so the tokenizer, the term tokens and the
// frames all depend on the same values.
constexpr std::int64_t kStepsC = 2;
constexpr std::int64_t kStepsA = 3;
constexpr std::int64_t kStepsT = 4;
constexpr std::int64_t kStepsK = 5;
// The blank has a column in the frames but no entry in the tokenizer's vocabulary, so encoding a
// text cannot yield it.
constexpr std::int64_t kStepsBlank = 6;
// One column for each id from 0 to 6, the unknown token and the blank included.
constexpr std::size_t kStepsColumns = 7;
// A natural logarithm, about 2e-9 as a probability. It is finite, so a path through an unnamed
// column scores very badly but not minus infinity.
constexpr float kStepsUnlikely = -20.0f;
// A quarter of a second is exact in binary, so the span times used below divide into whole frames
// without rounding: 1.0 / 0.25 = 4.
constexpr double kStepsFrameSeconds = 0.25;

// With no merges a word falls apart into single characters: "cat" becomes c, a, t, with the
// boundary token in front when one is asked for.
std::shared_ptr<const CtcTokenizer> stepsTokenizer() {
    return std::make_shared<const CtcTokenizer>(std::make_shared<const BpeTokenizer>(
        BpeTokenizer::Vocabulary{
            {"<unk>", 0}, {"\u2581", kStepsBoundary}, {"c", kStepsC}, {"a", kStepsA}, {"t", kStepsT}, {"k", kStepsK}},
        std::vector<BpeTokenizer::Merge>{}, BpeTokenizer::Vocabulary{}));
}

// Only the adaptive switch varies between tests. With it off, the boost applied is exactly the
// weight passed in.
Rescorer::Config stepsConfig(bool adaptive) {
    return Rescorer::Config(adaptive, 3, 1, 2.0f, 0.0f, 0.0f, true);
}

// The defaults let a test name only what differs. Designated initializers must follow the order of
// declaration, so moving a field here can break the calls below.
struct RescorerOptions {
    std::vector<CustomVocabularyTerm> terms = {};
    bool withTokenizer = true;
    bool debugMode = false;
    bool adaptive = false;
    bool useTree = false;
    std::int64_t treeMaxDistance = 3;
};

Rescorer makeRescorer(RescorerOptions options) {
    CustomVocabularyContext vocabulary;
    // Copied rather than moved, because the tree below is built from the same list. The scan and
    // the tree thus see the same terms.
    vocabulary.terms = options.terms;
    std::optional<BKTree> tree;
    if (options.useTree) tree.emplace(options.terms);
    return Rescorer{
        .logger = AppLogger("VocabularyRescorer"),
        .spotter = CtcKeywordSpotter(CtcModels{}, kStepsBlank),
        .vocabulary = std::move(vocabulary),
        .ctcTokenizer = options.withTokenizer ? stepsTokenizer() : nullptr,
        .debugMode = options.debugMode,
        .useBKTree = options.useTree,
        .bkTree = std::move(tree),
        .bkTreeMaxDistance = options.treeMaxDistance,
        .config = stepsConfig(options.adaptive),
    };
}

// Takes plain probabilities and stores their logarithms; columns not named stay at the unlikely
// value. A row need not add up to 1.
std::vector<float> frameOf(std::initializer_list<std::pair<std::int64_t, float>> probabilities) {
    std::vector<float> row(kStepsColumns, kStepsUnlikely);
    for (const auto& [column, probability] : probabilities)
        row[static_cast<std::size_t>(column)] = std::log(probability);
    return row;
}

// Four frames in which "kat" is heard a little more clearly than "cat": a word boundary, then k
// (0.6) or c (0.3), then a and t.
LogProbFrames katFrames(float boundary = 0.9f) {
    // Four frames for the four tokens of the term leave no room to spare: a window that loses one
    // frame can no longer hold it. A test may lower `boundary` to make the word boundary faint.
    return {frameOf({{kStepsBoundary, boundary}}), frameOf({{kStepsK, 0.6f}, {kStepsC, 0.3f}}),
            frameOf({{kStepsA, 0.9f}}), frameOf({{kStepsT, 0.9f}})};
}

// The word "kat" over the full second of frames, with "cat" as the term. The defaults suit the
// plain case, and tests overwrite single fields.
Rescorer::CTCMatchCandidate catCandidate(std::string phrase = "kat", std::int64_t spanLength = 1) {
    Rescorer::CTCMatchCandidate candidate;
    candidate.originalPhrase = std::move(phrase);
    candidate.vocabTerm = "cat";
    // The term's own tokens carry the boundary in front; the comparison derives the bare spelling
    // itself.
    candidate.vocabTokens = {kStepsBoundary, kStepsC, kStepsA, kStepsT};
    candidate.similarity = 2.0f / 3.0f;
    candidate.spanLength = spanLength;
    // Left at one index even for longer spans, because the comparison reads the span length but
    // not the indices.
    candidate.spanIndices = {0};
    candidate.spanStartTime = 0.0;
    candidate.spanEndTime = 1.0;
    return candidate;
}

// The per-token averages the frames above give.
const float kKatScore = (3 * std::log(0.9f) + std::log(0.6f)) / 4;
// About −0.38, against −0.21 for "kat". The gap is (log 0.6 − log 0.3) / 4 = 0.17, so a boost
// above that lets "cat" win.
const float kCatScore = (3 * std::log(0.9f) + std::log(0.3f)) / 4;

// --- Candidate search.

std::vector<std::pair<std::string, std::int64_t>> termsAndSpans(const std::vector<Rescorer::CandidateMatch>& found) {
    // Reduces the matches to text and span in the order returned, so comparing the whole list also
    // checks the ranking.
    std::vector<std::pair<std::string, std::int64_t>> result;
    for (const auto& match : found) result.emplace_back(match.term.text, match.spanLength);
    return result;
}

// The case of the transcript word must not lower the similarity, and the match still carries the
// term in its own spelling.
TEST(VocabularyRescorerCandidateSearch, AWordEqualToATermInAnyCaseMatchesWholly) {
    const Rescorer rescorer = makeRescorer({.terms = {CustomVocabularyTerm("Marigold")}});
    for (const std::string word : {"marigold", "MARIGOLD", "Marigold"}) {
        const auto found = rescorer.findCandidates(word, {}, 0.52f, std::nullopt);
        ASSERT_EQ(found.size(), 1u) << word;
        EXPECT_EQ(found[0].term.text, "Marigold");
        EXPECT_FLOAT_EQ(found[0].similarity, 1.0f);
        EXPECT_EQ(found[0].spanLength, 1);
    }
}

// Exactly one match, because the scan compares a one-word term with the word and the joined words
// but not with the phrase "note book". The tree does find that second form, as a later test shows.
TEST(VocabularyRescorerCandidateSearch, TwoWordsRunTogetherFindAOneWordTerm) {
    const Rescorer rescorer = makeRescorer({.terms = {CustomVocabularyTerm("notebook")}});
    const auto found = rescorer.findCandidates("note", {"book"}, 0.52f, std::nullopt);
    // "note" alone is 0.5 from the term and stays below the threshold.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].spanLength, 2);
    EXPECT_FLOAT_EQ(found[0].similarity, 1.0f);
}

TEST(VocabularyRescorerCandidateSearch, APhraseTermNeedsFollowingWords) {
    const Rescorer rescorer = makeRescorer({.terms = {CustomVocabularyTerm("New York")}});
    // With no following word there are no phrases, and a phrase term is not compared with a single
    // word. Even a threshold of 0.3 finds nothing.
    EXPECT_TRUE(rescorer.findCandidates("newyork", {}, 0.3f, std::nullopt).empty());
    const auto found = rescorer.findCandidates("new", {"york", "city"}, 0.52f, std::nullopt);
    // "new york" equals the term; "new york city" is 8 of 13 characters from it.
    ASSERT_EQ(termsAndSpans(found),
              (std::vector<std::pair<std::string, std::int64_t>>{{"New York", 2}, {"New York", 3}}));
    EXPECT_FLOAT_EQ(found[0].similarity, 1.0f);
    // Five characters are added (" city"), so the similarity is 1 − 5/13, or 0.62, still above
    // 0.52.
    EXPECT_FLOAT_EQ(found[1].similarity, 8.0f / 13.0f);
}

// The terms are single words, so on the scan a span of three can come only from the joined form,
// which makes it a clear sign of whether that form was tried.
TEST(VocabularyRescorerCandidateSearch, ThreeWordsRunTogetherOnlyFromSixCharacters) {
    struct Case {
        std::string word;
        std::vector<std::string> following;
        std::string term;
        bool span3Tried;
    };
    const std::vector<Case> cases{
        {"a", {"b", "c"}, "abc", false},
        {"ab", {"cd", "ef"}, "abcdef", true},
        // An empty word ends the run.
        {"ab", {"cd", ""}, "abcd", false},
    };
    for (const Case& c : cases) {
        const Rescorer rescorer = makeRescorer({.terms = {CustomVocabularyTerm(c.term)}});
        // A threshold of 0 accepts any similarity, so a missing span means it was never tried and
        // not that it scored too low.
        const auto found = rescorer.findCandidates(c.word, c.following, 0.0f, std::nullopt);
        bool sawSpan3 = false;
        for (const auto& match : found) sawSpan3 = sawSpan3 || match.spanLength == 3;
        EXPECT_EQ(sawSpan3, c.span3Tried) << c.word;
        if (c.span3Tried) {
            // The joined "abcdef" equals its term, so it must also rank ahead of the shorter
            // spans.
            EXPECT_EQ(found[0].spanLength, 3);
            EXPECT_FLOAT_EQ(found[0].similarity, 1.0f);
        }
    }
}

// The joined form takes a second factor, the square root of the length ratio, on top of the edit
// similarity. It gives 0.67 × 0.82 = 0.54, which still ranks above the 0.33 of the single word.
TEST(VocabularyRescorerCandidateSearch, TheRunTogetherSimilarityIsPenalisedByLength) {
    const Rescorer rescorer = makeRescorer({.terms = {CustomVocabularyTerm("abc")}});
    const auto found = rescorer.findCandidates("a", {"b"}, 0.3f, std::nullopt);
    // "ab" against "abc": (1 − 1/3) × sqrt(2/3); "a" alone: 1 − 2/3.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].spanLength, 2);
    EXPECT_NEAR(found[0].similarity, (2.0f / 3.0f) * std::sqrt(2.0f / 3.0f), 1e-6);
    EXPECT_EQ(found[1].spanLength, 1);
    EXPECT_NEAR(found[1].similarity, 1.0f / 3.0f, 1e-6);
}

// Shows the own threshold working both ways against a default of 0.75: kafka at 0.8 fails its own
// 0.9, and kafkas at 0.67 passes its own 0.5. Only kafko is judged by the default.
TEST(VocabularyRescorerCandidateSearch, ATermsOwnThresholdReplacesTheDefault) {
    const Rescorer rescorer = makeRescorer(
        {.terms = {CustomVocabularyTerm("kafka", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0.9f),
                   CustomVocabularyTerm("kafkas", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0.5f),
                   CustomVocabularyTerm("kafko")}});
    // "kafke" is 0.8 from kafka and from kafko, 0.67 from kafkas.
    const auto found = rescorer.findCandidates("kafke", {}, 0.75f, std::nullopt);
    EXPECT_EQ(termsAndSpans(found), (std::vector<std::pair<std::string, std::int64_t>>{{"kafko", 1}, {"kafkas", 1}}));
}

TEST(VocabularyRescorerCandidateSearch, RanksBySimilarityThenLongerSpanKeepingFoundOrder) {
    const Rescorer rescorer =
        makeRescorer({.terms = {CustomVocabularyTerm("ab"), CustomVocabularyTerm("abab"), CustomVocabularyTerm("AB")}});
    // The term ab is also compared with the joined "abab", but 0.5 times the length penalty of
    // about 0.71 gives 0.35, below the threshold. That is why no span of two is expected for it.
    const auto found = rescorer.findCandidates("ab", {"ab"}, 0.5f, std::nullopt);
    // Similarity 1.0: abab over two words first, then ab and AB over one in the order found;
    // then abab from "ab" alone (0.5).
    EXPECT_EQ(termsAndSpans(found),
              (std::vector<std::pair<std::string, std::int64_t>>{{"abab", 2}, {"ab", 1}, {"AB", 1}, {"abab", 1}}));
}

// A threshold of 0 would let any comparison through, so an empty result shows that the search
// stops before comparing. Both the tree and the scan are covered, as the check comes before they
// part.
TEST(VocabularyRescorerCandidateSearch, AnEmptyWordFindsNothing) {
    const Rescorer rescorer = makeRescorer({.terms = {CustomVocabularyTerm("a")}});
    EXPECT_TRUE(rescorer.findCandidates("", {"a"}, 0.0f, std::nullopt).empty());
    const Rescorer tree = makeRescorer({.terms = {CustomVocabularyTerm("a")}, .useTree = true});
    EXPECT_TRUE(tree.findCandidates("", {"a"}, 0.0f, std::nullopt).empty());
}

TEST(VocabularyRescorerCandidateSearch, TheTreeRadiusGrowsWithTheWordAndTheLowestThreshold) {
    // Terms 3, 4, 5 and 6 edits from the eight-character word, each accepting its similarity
    // (0.625, 0.5, 0.375, 0.25), so that only the radius decides what is found.
    const auto own = [](std::string text) {
        // An own threshold of 0 switches off the similarity check for the term, leaving the tree
        // radius as the only filter.
        return CustomVocabularyTerm(std::move(text), std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0.0f);
    };
    // The last term is 6 edits away, beyond the largest radius of 5 reached below, so no case
    // lists it.
    const std::vector<CustomVocabularyTerm> terms{own("abcdexyz"), own("abcdwxyz"), own("abcvwxyz"), own("abuvwxyz")};
    struct Case {
        std::int64_t cap;
        std::optional<float> lowest;
        std::vector<std::string> found;
    };
    // The expected texts run from the nearest to the farthest, because the results come back
    // ranked by similarity.
    const std::vector<Case> cases{
        // min(trunc(8 × 0.7), 3) = 3.
        {3, 0.3f, {"abcdexyz"}},
        // trunc(8 × 0.7) = 5.
        {10, 0.3f, {"abcdexyz", "abcdwxyz", "abcvwxyz"}},
        // Without a lowest threshold the default rules: trunc(8 × 0.48) = 3.
        {10, std::nullopt, {"abcdexyz"}},
        // The lower of the two: trunc(8 × 0.48) = 3 again.
        {10, 0.9f, {"abcdexyz"}},
    };
    for (const Case& c : cases) {
        const Rescorer rescorer = makeRescorer({.terms = terms, .useTree = true, .treeMaxDistance = c.cap});
        std::vector<std::string> texts;
        for (const auto& match : rescorer.findCandidates("abcdefgh", {}, 0.52f, c.lowest))
            texts.push_back(match.term.text);
        EXPECT_EQ(texts, c.found) << "cap " << c.cap;
    }
}

// Unlike the scan, the tree lets a one-word term match a phrase, which is why newyork is listed
// twice with the same span length.
TEST(VocabularyRescorerCandidateSearch, TheTreeSearchesRunTogetherWordsAndPhrasesRegardlessOfWordCount) {
    const Rescorer rescorer =
        makeRescorer({.terms = {CustomVocabularyTerm("newyork"), CustomVocabularyTerm("new yorkers")},
                      .useTree = true,
                      .treeMaxDistance = 2});
    // The cap of 2 becomes 3 for phrases. "new york" has 8 characters and trunc(8 × 0.7) = 5 is
    // above that, so the phrase radius is 3, just enough for the three added letters of "new
    // yorkers".
    const auto found = rescorer.findCandidates("new", {"york"}, 0.6f, 0.3f);
    // newyork run together (1.0, span 2) and as the phrase "new york" (1 − 1/8); "new yorkers"
    // is 3 edits from the phrase, within the phrase radius of cap + 1 (1 − 3/11).
    ASSERT_EQ(termsAndSpans(found),
              (std::vector<std::pair<std::string, std::int64_t>>{{"newyork", 2}, {"newyork", 2}, {"new yorkers", 2}}));
    EXPECT_FLOAT_EQ(found[0].similarity, 1.0f);
    EXPECT_FLOAT_EQ(found[1].similarity, 0.875f);
    EXPECT_NEAR(found[2].similarity, 1.0f - 3.0f / 11.0f, 1e-6);
}

TEST(VocabularyRescorerCandidateSearch, TheTreeFindsRunTogetherTermsLikeTheScan) {
    const Rescorer rescorer = makeRescorer({.terms = {CustomVocabularyTerm("notebook")}, .useTree = true});
    const auto found = rescorer.findCandidates("note", {"book"}, 0.52f, std::nullopt);
    // Run together, and once more as the phrase "note book", one edit away: nothing is merged.
    ASSERT_EQ(termsAndSpans(found),
              (std::vector<std::pair<std::string, std::int64_t>>{{"notebook", 2}, {"notebook", 2}}));
    EXPECT_FLOAT_EQ(found[0].similarity, 1.0f);
    // The phrase has nine characters with its space, and removing the space is the one edit.
    EXPECT_FLOAT_EQ(found[1].similarity, 1.0f - 1.0f / 9.0f);
}

// --- Guards.

TEST(VocabularyRescorerGuards, StopwordSetsHoldTheirWords) {
    // A set drops duplicates, so the exact size notices a word lost from the list as well as one
    // entered twice.
    EXPECT_EQ(Rescorer::spanStopwords().size(), 83u);
    // The 39 extra words share none with the 83 of the span set, hence 122.
    EXPECT_EQ(Rescorer::singleWordStopwords().size(), 122u);
    for (const std::string& word : Rescorer::spanStopwords())
        EXPECT_TRUE(Rescorer::singleWordStopwords().contains(word));
}

// Both parts of the answer are checked: the skip flag, which only a lone stopword sets, and the
// threshold, which only a span holding a stopword raises. The last row has a span length of 0,
// which takes neither path.
TEST(VocabularyRescorerGuards, StopwordGuard) {
    struct Case {
        std::string phrase;
        std::int64_t spanLength;
        std::vector<std::string> spanWords;
        float minSimilarity;
        bool skip;
        float threshold;
    };
    const std::vector<Case> cases{
        {"the", 1, {}, 0.6f, true, 0.6f},
        // Membership is exact.
        {"The", 1, {}, 0.6f, false, 0.6f},
        {"first", 1, {}, 0.6f, true, 0.6f},
        // "first" is only in the single-word set.
        {"first edition", 2, {"first", "edition"}, 0.6f, false, 0.6f},
        {"the beatles", 2, {"the", "beatles"}, 0.6f, false, 0.85f},
        {"the beatles", 2, {"the", "beatles"}, 0.9f, false, 0.9f},
        {"rolling in the deep", 4, {"rolling", "in", "the", "deep"}, 0.5f, false, 0.85f},
        // The span words alone decide for a span, the phrase alone for one word.
        {"the", 2, {"big", "apple"}, 0.6f, false, 0.6f},
        {"kafka", 1, {"the"}, 0.6f, false, 0.6f},
        {"the", 0, {"the"}, 0.6f, false, 0.6f},
    };
    // An empty vocabulary is enough, because the guards work only from their arguments.
    const Rescorer rescorer = makeRescorer({});
    for (const Case& c : cases) {
        const auto [skip, threshold] =
            rescorer.checkStopwords(c.phrase, c.spanLength, c.spanWords, "Term", c.minSimilarity);
        // The term passed above appears only in a debug line, so one fixed text serves all the
        // rows.
        EXPECT_EQ(skip, c.skip) << c.phrase << " " << c.spanLength;
        EXPECT_FLOAT_EQ(threshold, c.threshold) << c.phrase << " " << c.spanLength;
    }
}

// Both conditions have to hold. "react" against "reactjs" has a low enough ratio of 0.71 but one
// character too many, while "vue" is short enough but sits exactly on the ratio limit, which does
// not count as below it.
TEST(VocabularyRescorerGuards, ShortWordThreshold) {
    struct Case {
        std::string phrase;
        std::string vocabText;
        float minSimilarity;
        float threshold;
    };
    const std::vector<Case> cases{
        {"nest", "nestjs", 0.6f, 0.8f},    // 4 characters, ratio 0.67
        {"nest", "nestjs", 0.9f, 0.9f},    // never lowered
        {"react", "reactjs", 0.6f, 0.6f},  // five characters
        {"vue", "vuex", 0.6f, 0.6f},       // a ratio of exactly 0.75
        {"nest", "", 0.6f, 0.6f},          // an infinite ratio
        {"", "", 0.6f, 0.6f},              // no ratio at all
        // Characters, not bytes: four characters (six bytes) against nine.
        {"cafe\u0301", "cafeteria", 0.6f, 0.8f},
        {"cat", "c\u0301a\u0301t\u0301", 0.6f, 0.6f},  // as many characters, though fewer bytes
    };
    const Rescorer rescorer = makeRescorer({});
    for (const Case& c : cases) {
        // The similarity of 0.7 is the same for each row because it decides only whether a line is
        // logged, never the threshold returned.
        EXPECT_FLOAT_EQ(rescorer.shortWordThreshold(c.phrase, c.vocabText, 0.7f, c.minSimilarity), c.threshold)
            << c.phrase << " / " << c.vocabText;
    }
}

TEST(VocabularyRescorerGuards, DiagnosticLinesOnlyInDebugMode) {
    // Set up before the calls so that it is in place when they log.
    platform::ScopedLogCapture capture;
    const Rescorer quiet = makeRescorer({});
    // The same kinds of call that write lines further down, here with debug mode off.
    quiet.checkStopwords("the", 1, {}, "Thea", 0.5f);
    quiet.shortWordThreshold("nest", "nestjs", 0.9f, 0.6f);
    EXPECT_TRUE(capture.messages().empty());

    const Rescorer rescorer = makeRescorer({.debugMode = true});
    rescorer.checkStopwords("the", 1, {}, "Thea", 0.5f);
    // The phrase is empty because the guard reads only the separate words of a span. "of" is
    // enough to trigger the line.
    rescorer.checkStopwords("", 2, {"of", "mice"}, "Ofmice", 0.6f);
    rescorer.shortWordThreshold("nest", "nestjs", 0.9f, 0.6f);
    // Below the old threshold the candidate would have failed anyway: no line.
    rescorer.shortWordThreshold("nest", "nestjs", 0.5f, 0.6f);
    // Neither guard writes a line when it changes nothing.
    rescorer.checkStopwords("kafka", 1, {}, "Kafka", 0.5f);
    rescorer.shortWordThreshold("kafka", "kafka", 0.9f, 0.6f);
    // One line each from the lone stopword, the span with "of", and "nest" at a similarity of 0.9.
    EXPECT_EQ(capture.messages().size(), 3u);
}

// The texts are checked without a rescorer, so a change of wording fails here and not in the tests
// of the guards.
TEST(VocabularyRescorerGuards, DiagnosticTexts) {
    EXPECT_EQ(RescorerStepDiagnostics::stopword("the", "Thea"),
              "    [STOPWORD] 'the' is a stopword, skipping replacement with 'Thea'");
    EXPECT_EQ(RescorerStepDiagnostics::spanStopword({"of", "mice"}, 0.85f),
              "    [STOPWORD] span 'of mice' contains stopword, raising threshold to 0.85");
    // The ratio 4/6 is shown rounded to two decimals, as 0.67, and the threshold always with two,
    // as 0.80.
    EXPECT_EQ(RescorerStepDiagnostics::shortWord("nest", 4.0f / 6.0f, 0.8f),
              "    [LENGTH] 'nest' too short (ratio=0.67), raising threshold to 0.80");
}

// --- CTC comparison.

TEST(VocabularyRescorerCtcComparison, TheTermWinsOrLosesByTheBoost) {
    struct Case {
        float cbw;
        bool replace;
        std::string reason;
    };
    // "cat" scores 0.17 below "kat" per token.
    const std::vector<Case> cases{
        {0.1f, false, "CTC-vs-CTC: 'cat'=-0.28 <= 'kat'=-0.21"},
        {0.25f, true, "CTC-vs-CTC: 'cat'=-0.13 > 'kat'=-0.21"},
    };
    const Rescorer rescorer = makeRescorer({});
    for (const Case& c : cases) {
        const auto result = rescorer.ctcCompareCandidate(catCandidate(), katFrames(), kStepsFrameSeconds, c.cbw, 0.0);
        EXPECT_EQ(result.shouldReplace, c.replace) << c.cbw;
        EXPECT_TRUE(result.comparisonWasPerformed);
        EXPECT_NEAR(result.originalScore, kKatScore, 1e-5);
        EXPECT_NEAR(result.boostedVocabScore, kCatScore + c.cbw, 1e-5);
        // An assertion rather than an expectation, because the lines below dereference these
        // values.
        ASSERT_TRUE(result.rawVocabularyCTCScore && result.rawOriginalCTCScore && result.effectiveBoost);
        EXPECT_NEAR(*result.rawVocabularyCTCScore, kCatScore, 1e-5);
        // Exact equality is right here: with a finite score both fields hold the same number.
        EXPECT_EQ(*result.rawOriginalCTCScore, result.originalScore);
        EXPECT_EQ(*result.effectiveBoost, c.cbw);  // adaptive thresholds off
        EXPECT_EQ(result.replacement, "cat");
        EXPECT_EQ(result.reason, c.reason);
    }
}

// The phrase and the term give the same tokens over the same window, so their scores are identical
// to the last bit and the exact comparison is sound. The bare spelling is tried too, but at about
// −0.47 it does not displace the −0.38.
TEST(VocabularyRescorerCtcComparison, EqualScoresKeepTheWords) {
    const Rescorer rescorer = makeRescorer({.adaptive = true});
    // The phrase tokenises as the term does, and no boost.
    const auto result = rescorer.ctcCompareCandidate(catCandidate("Cat"), katFrames(), kStepsFrameSeconds, 0.0f, 0.0);
    EXPECT_EQ(result.boostedVocabScore, result.originalScore);
    EXPECT_FALSE(result.shouldReplace);
    EXPECT_EQ(result.reason, "CTC-vs-CTC: 'cat'=-0.38 <= 'Cat'=-0.38");
    // The capital is carried over even though the decision is to keep the words.
    EXPECT_EQ(result.replacement, "Cat");
}

// Adding the weight makes the boosted score not a number as well, and that is never greater than
// anything. The reason text takes its "<=" form from the same decision.
TEST(VocabularyRescorerCtcComparison, ABoostThatIsNotANumberNeverReplaces) {
    const Rescorer rescorer = makeRescorer({});
    const auto result = rescorer.ctcCompareCandidate(catCandidate(), katFrames(), kStepsFrameSeconds,
                                                     std::numeric_limits<float>::quiet_NaN(), 0.0);
    EXPECT_TRUE(result.comparisonWasPerformed);
    EXPECT_FALSE(result.shouldReplace);
    EXPECT_FALSE(result.effectiveBoost.has_value());
    EXPECT_TRUE(result.rawVocabularyCTCScore.has_value());
    EXPECT_NE(result.reason.find(" <= "), std::string::npos);
}

TEST(VocabularyRescorerCtcComparison, TheBareSpellingWinsOnlyWhenStrictlyBetter) {
    struct Case {
        LogProbFrames frames;
        float vocabularyScore;
        std::size_t chosenTokens;
    };
    const std::vector<Case> cases{
        // A faint word boundary: "cat" without it scores better.
        {katFrames(0.05f), (std::log(0.3f) + 2 * std::log(0.9f)) / 3, 3},
        // With a clear one the term's own tokens stay.
        {katFrames(0.9f), kCatScore, 4},
        // Certain frames: both spellings score 0, and the tie keeps the term's own.
        {{frameOf({{kStepsBoundary, 1.0f}}), frameOf({{kStepsC, 1.0f}}), frameOf({{kStepsA, 1.0f}}),
          frameOf({{kStepsT, 1.0f}})},
         0.0f,
         4},
    };
    // Adaptive mode is needed because the result does not name the chosen spelling. The token
    // count can be read only from the boost it produces.
    const Rescorer rescorer = makeRescorer({.adaptive = true});
    for (const Case& c : cases) {
        const auto result = rescorer.ctcCompareCandidate(catCandidate(), c.frames, kStepsFrameSeconds, 0.25f, 0.0);
        ASSERT_TRUE(result.rawVocabularyCTCScore && result.effectiveBoost);
        EXPECT_NEAR(*result.rawVocabularyCTCScore, c.vocabularyScore, 1e-5);
        // The boost follows the chosen spelling's token count: above the reference count of 3 it grows.
        const float expectedBoost = c.chosenTokens > 3 ? 0.25f * (1.0f + 0.3f * std::log2(4.0f / 3.0f)) : 0.25f;
        EXPECT_NEAR(*result.effectiveBoost, expectedBoost, 1e-6);
        EXPECT_FLOAT_EQ(result.boostedVocabScore, *result.rawVocabularyCTCScore + *result.effectiveBoost);
    }
}

// The same comparison runs twice and only the debug switch differs, so the five lines can come
// from nothing else.
TEST(VocabularyRescorerCtcComparison, FiveDiagnosticLinesOnlyInDebugMode) {
    platform::ScopedLogCapture capture;
    makeRescorer({}).ctcCompareCandidate(catCandidate(), katFrames(), kStepsFrameSeconds, 0.25f, 0.0);
    EXPECT_TRUE(capture.messages().empty());
    makeRescorer({.debugMode = true}).ctcCompareCandidate(catCandidate(), katFrames(), kStepsFrameSeconds, 0.25f, 0.0);
    EXPECT_EQ(capture.messages().size(), 5u);
}

TEST(VocabularyRescorerCtcComparison, DiagnosticTexts) {
    using RescorerStepDiagnostics::ComparisonFigures;
    // Filled in by hand, so the wording is tested without any scoring. 0.2811 is the boost that
    // four tokens get from a base of 0.25.
    const ComparisonFigures adaptive{.originalPhrase = "kat",
                                     .vocabTerm = "cat",
                                     .similarity = 2.0f / 3.0f,
                                     .spanLength = 1,
                                     .spanStartTime = 0.0,
                                     .spanEndTime = 1.0,
                                     .originalScore = kKatScore,
                                     .bestVocabScore = kCatScore,
                                     .boundarySpelling = true,
                                     .adaptive = true,
                                     .cbw = 0.25f,
                                     .effectiveBoost = 0.2811f,
                                     .chosenTokenCount = 4,
                                     .boostedVocabScore = kCatScore + 0.2811f,
                                     .shouldReplace = true};
    EXPECT_EQ(RescorerStepDiagnostics::comparison(adaptive),
              (std::vector<std::string>{
                  "  'kat' vs 'cat' (sim=0.67, span=1)", "    TDT span: [0.00-1.00s]", "    CTC('kat'): -0.21",
                  "    CTC('cat' [boundary]): -0.38 + cbw=adaptive=0.28 (base=0.25, tokens=4) = -0.10",
                  "    -> REPLACE (vocab > original)"}));
    // Starts from the figures above and changes what the other wording needs. effectiveBoost stays
    // at 0.2811, yet the line must show the plain weight of 3.00 because adaptive is off.
    ComparisonFigures fixed = adaptive;
    fixed.spanLength = 2;
    fixed.spanStartTime = 1.25;
    fixed.spanEndTime = 2.5;
    fixed.boundarySpelling = false;
    fixed.adaptive = false;
    fixed.cbw = 3.0f;
    // Deliberately not the sum of the figures beside it: the line prints the score it is given and
    // does not add up −0.38 and 3.00 itself.
    fixed.boostedVocabScore = -0.5f;
    fixed.shouldReplace = false;
    EXPECT_EQ(RescorerStepDiagnostics::comparison(fixed),
              (std::vector<std::string>{
                  "  [MULTI] 'kat' vs 'cat' (sim=0.67, span=2)", "    TDT span: [1.25-2.50s]", "    CTC('kat'): -0.21",
                  "    CTC('cat' [no-boundary]): -0.38 + cbw=3.00 = -0.50", "    -> KEEP (vocab <= original)"}));
    // The base weight in its own shortest digits, not rounded.
    fixed.adaptive = true;
    fixed.cbw = 4.125f;
    EXPECT_EQ(RescorerStepDiagnostics::comparison(fixed)[3],
              "    CTC('cat' [no-boundary]): -0.38 + cbw=adaptive=0.28 (base=4.125, tokens=4) = -0.50");
    fixed.cbw = 3.0f;
    EXPECT_EQ(RescorerStepDiagnostics::comparison(fixed)[3],
              "    CTC('cat' [no-boundary]): -0.38 + cbw=adaptive=0.28 (base=3.0, tokens=4) = -0.50");
    EXPECT_EQ(RescorerStepDiagnostics::noTokenizer("Kat"), "  [WARN] No tokenizer - skipping CTC comparison for 'Kat'");
    EXPECT_EQ(RescorerStepDiagnostics::emptyPhraseTokens("..."), "  [WARN] Empty tokens for '...' - skipping");
}

// The phrase is one word in each case, so the "(multi-word)" label must come from the span length
// and not from the words of the phrase. The scores do not change with it.
TEST(VocabularyRescorerCtcComparison, TheSpanLengthNamesTheComparison) {
    struct Case {
        std::int64_t spanLength;
        std::string reason;
    };
    const std::vector<Case> cases{
        {1, "CTC-vs-CTC: 'cat'=-0.13 > 'kat'=-0.21"},
        {2, "CTC-vs-CTC (multi-word): 'cat'=-0.13 > 'kat'=-0.21"},
        {4, "CTC-vs-CTC (multi-word): 'cat'=-0.13 > 'kat'=-0.21"},
    };
    const Rescorer rescorer = makeRescorer({});
    for (const Case& c : cases) {
        const auto result = rescorer.ctcCompareCandidate(catCandidate("kat", c.spanLength), katFrames(),
                                                         kStepsFrameSeconds, 0.25f, 0.0);
        EXPECT_EQ(result.reason, c.reason);
    }
}

// Whether the window is wide enough shows in the scores: the term needs four frames and its bare
// spelling three, so a window of two leaves both at minus infinity.
TEST(VocabularyRescorerCtcComparison, TheWindowIsTheSpanWidenedByTheMarginWithinTheFrames) {
    struct Case {
        double start;
        double end;
        double margin;
        bool scored;
    };
    const std::vector<Case> cases{
        {0.0, 1.0, 0.0, true},
        // Frames 2 and 3 hold fewer frames than the term has tokens.
        {0.5, 1.0, 0.0, false},
        // Frames 1 to 3 widened by two on each side: from frame 0 (not -1) to the last frame.
        {0.25, 0.75, 0.5, true},
        {0.0, 100.0, 0.0, true},
        // A margin just short of one frame adds none.
        {0.5, 1.0, 0.24, false},
    };
    const Rescorer rescorer = makeRescorer({});
    for (const Case& c : cases) {
        Rescorer::CTCMatchCandidate candidate = catCandidate();
        // At 0.25 s per frame, 0.5 to 1.0 s becomes frames 2 up to but not including 4. An end of
        // 100 s would be frame 400 and is held to 4, and a margin of 0.24 s is 0.96 of a frame,
        // which truncates to 0.
        candidate.spanStartTime = c.start;
        candidate.spanEndTime = c.end;
        const auto result = rescorer.ctcCompareCandidate(candidate, katFrames(), kStepsFrameSeconds, 0.25f, c.margin);
        // True even for a window that fits nothing: the comparison ran, but no score came out of
        // it.
        EXPECT_TRUE(result.comparisonWasPerformed);
        if (c.scored) {
            ASSERT_TRUE(result.rawVocabularyCTCScore.has_value()) << c.start << "-" << c.end;
            EXPECT_NEAR(*result.rawVocabularyCTCScore, kCatScore, 1e-5);
            EXPECT_NEAR(result.originalScore, kKatScore, 1e-5);
            EXPECT_TRUE(result.shouldReplace);
        } else {
            // Nothing fits the window: no scores to report, and nothing replaced.
            EXPECT_FALSE(result.rawVocabularyCTCScore.has_value()) << c.start << "-" << c.end;
            EXPECT_FALSE(result.rawOriginalCTCScore.has_value());
            EXPECT_EQ(result.originalScore, -std::numeric_limits<float>::infinity());
            EXPECT_FALSE(result.shouldReplace);
            // Minus infinity plus the boost is still minus infinity, and the two equal values
            // count as a tie, which keeps the words.
            EXPECT_EQ(result.reason, "CTC-vs-CTC: 'cat'=-inf <= 'kat'=-inf");
        }
    }
}

// Calls the scorer directly, so the frame limits and odd token lists are tested without a
// candidate around them.
TEST(VocabularyRescorerCtcComparison, TheWindowScoreIsTheBestAlignmentPerToken) {
    struct Case {
        std::vector<std::int64_t> tokens;
        std::int64_t start;
        std::int64_t end;
        float score;
    };
    const float none = -std::numeric_limits<float>::infinity();
    // Skipping the wildcard leaves three tokens at log 0.9 each, so the average is log 0.9 too.
    // The last three rows cannot be aligned: no tokens, no frames, and three frames for four
    // tokens.
    const std::vector<Case> cases{
        {{kStepsBoundary, kStepsK, kStepsA, kStepsT}, 0, 4, kKatScore},
        // Clamped to the frames.
        {{kStepsBoundary, kStepsK, kStepsA, kStepsT}, -3, 40, kKatScore},
        // A wildcard costs nothing and is not counted.
        {{kStepsBoundary, -1, kStepsA, kStepsT}, 0, 4, std::log(0.9f)},
        {{}, 0, 4, none},
        {{kStepsA}, 2, 2, none},
        {{kStepsBoundary, kStepsK, kStepsA, kStepsT}, 1, 4, none},
    };
    for (const Case& c : cases) {
        const float score = Rescorer::ctcWindowScore(katFrames(), c.tokens, c.start, c.end, kStepsBlank);
        // Infinite scores are compared for equality because the difference of two infinities is
        // not a number, which a tolerance check would fail.
        if (std::isinf(c.score)) {
            EXPECT_EQ(score, c.score) << c.start << "-" << c.end;
        } else {
            EXPECT_NEAR(score, c.score, 1e-5) << c.start << "-" << c.end;
        }
    }
}

// Only the first word of the phrase decides. The term's own capital is never taken away, and a
// term that starts with a digit has nothing to raise.
TEST(VocabularyRescorerCtcComparison, TheCapitalOfThePhrasesFirstWordCarriesOver) {
    struct Case {
        std::string phrase;
        std::string term;
        std::string replacement;
    };
    const std::vector<Case> cases{
        {"Kat", "cat", "Cat"},     {"kat", "cat", "cat"}, {"Kat kat", "cat", "Cat"},
        {"kat Kat", "cat", "cat"}, {"Kat", "Cat", "Cat"}, {"Kat", "3cat", "3cat"},
    };
    const Rescorer rescorer = makeRescorer({});
    for (const Case& c : cases) {
        Rescorer::CTCMatchCandidate candidate = catCandidate(c.phrase);
        // Only the text of the term changes and the tokens stay those of "cat", because the
        // replacement text does not depend on the scores.
        candidate.vocabTerm = c.term;
        EXPECT_EQ(rescorer.ctcCompareCandidate(candidate, katFrames(), kStepsFrameSeconds, 0.25f, 0.0).replacement,
                  c.replacement)
            << c.phrase << " / " << c.term;
    }
}

// The term's score is still reported, since its tokens came with the candidate. The phrase would
// have to be encoded, so its score stays absent and nothing is replaced.
TEST(VocabularyRescorerCtcComparison, WithoutATokenizerNothingIsCompared) {
    platform::ScopedLogCapture capture;
    const Rescorer rescorer = makeRescorer({.withTokenizer = false, .debugMode = true});
    const auto result = rescorer.ctcCompareCandidate(catCandidate("Kat"), katFrames(), kStepsFrameSeconds, 0.25f, 0.0);
    EXPECT_FALSE(result.shouldReplace);
    EXPECT_FALSE(result.comparisonWasPerformed);
    EXPECT_EQ(result.originalScore, -std::numeric_limits<float>::infinity());
    EXPECT_NEAR(result.boostedVocabScore, kCatScore, 1e-5);  // no boost
    ASSERT_TRUE(result.rawVocabularyCTCScore.has_value());
    EXPECT_NEAR(*result.rawVocabularyCTCScore, kCatScore, 1e-5);
    EXPECT_FALSE(result.rawOriginalCTCScore.has_value());
    EXPECT_FALSE(result.effectiveBoost.has_value());
    // The phrase is "Kat", yet the term stays in lower case: the capital is carried over only
    // after a full comparison.
    EXPECT_EQ(result.replacement, "cat");
    EXPECT_EQ(result.reason, "No tokenizer available");
    // Just the warning; the five comparison lines are not written on this path.
    EXPECT_EQ(capture.messages().size(), 1u);
}

// --- Overlap resolution and application.

std::vector<Rescorer::WordTiming> wordsOf(const std::vector<std::string>& texts) {
    // Word i starts at second i and lasts half a second, so a start time tells which entry of the
    // list it belongs to.
    std::vector<Rescorer::WordTiming> words;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        words.push_back({texts[i], static_cast<double>(i), static_cast<double>(i) + 0.5, std::nullopt});
    }
    return words;
}

// Builds a replacement that has already won its comparison. Only the id, the words and the
// similarity influence the resolution, while the phrase and the reason are derived from the
// replacement so that results can be recognized.
Rescorer::PendingReplacement pendingOf(std::optional<std::int64_t> id, std::vector<std::int64_t> indices,
                                       float similarity, std::string replacement) {
    Rescorer::PendingReplacement pending;
    pending.candidateID = id;
    pending.candidate.originalPhrase = "phrase " + replacement;
    pending.candidate.vocabTerm = replacement;
    // Has to be read before the next line moves the indices away.
    pending.candidate.spanLength = static_cast<std::int64_t>(indices.size());
    pending.candidate.spanIndices = std::move(indices);
    pending.candidate.similarity = similarity;
    pending.result.shouldReplace = true;
    pending.result.comparisonWasPerformed = true;
    pending.result.originalScore = -2.0f;
    pending.result.boostedVocabScore = -1.0f;
    pending.result.replacement = replacement;
    pending.result.reason = "reason " + replacement;
    // The similarity is stored on the candidate and on the pending entry, and both are set to the
    // same value.
    pending.similarity = similarity;
    return pending;
}

// Evidence that passed starts out as applied, so a test that expects it superseded shows that the
// outcome was really rewritten.
Rescorer::CandidateEvidence passedEvidence(std::int64_t id, bool passed = true) {
    Rescorer::CandidateEvidence evidence;
    evidence.candidateID = id;
    evidence.comparisonPassed = passed;
    evidence.legacyOutcome =
        passed ? Rescorer::LegacyApplicationOutcome::applied : Rescorer::LegacyApplicationOutcome::rejectedByComparison;
    return evidence;
}

// "cooper" is word 3 and "netes" word 4, the two that the replacements below compete for.
const std::vector<std::string> kDeployWords{"we", "deployed", "on", "cooper", "netes", "today"};

// The bucket numbers agree with the similarity times 20, rounded to the nearest whole: 0.93 gives
// 18.6 and so 19, while 0.90, 0.91 and 0.92 all give 18.
TEST(VocabularyRescorerOverlaps, TheHigherBucketWinsThenFewerWords) {
    struct Case {
        float oneWord;
        float twoWord;
        bool twoWordFirst;  // collection order
        std::string text;
    };
    const std::vector<Case> cases{
        // Bucket 18 against 19.
        {0.91f, 0.93f, false, "we deployed on Kubernetes today"},
        {0.91f, 0.93f, true, "we deployed on Kubernetes today"},
        // Both bucket 18: fewer words first, whatever the similarity within the bucket.
        {0.92f, 0.90f, false, "we deployed on Kubectl netes today"},
        {0.92f, 0.90f, true, "we deployed on Kubectl netes today"},
        {0.90f, 0.92f, true, "we deployed on Kubectl netes today"},
    };
    for (const Case& c : cases) {
        const Rescorer rescorer = makeRescorer({});
        std::vector<Rescorer::PendingReplacement> pending{pendingOf(0, {3}, c.oneWord, "Kubectl"),
                                                          pendingOf(1, {3, 4}, c.twoWord, "Kubernetes")};
        // Swapping the input shows that the ranking decides and not the order in which the
        // candidates were collected.
        if (c.twoWordFirst) std::swap(pending[0], pending[1]);
        std::vector<Rescorer::WordTiming> words = wordsOf(kDeployWords);
        std::set<std::int64_t> used;
        std::vector<Rescorer::RescoringResult> replacements;
        CandidateEvidenceCollector collector;
        // The third entry failed its comparison and has no pending replacement. Its outcome must
        // come through untouched.
        collector.candidates = {passedEvidence(0), passedEvidence(1), passedEvidence(2, false)};
        const auto output = rescorer.applyPendingReplacements(pending, words, used, replacements, &collector);

        const bool twoWordWins = c.text.find("Kubernetes") != std::string::npos;
        EXPECT_EQ(output.text, c.text) << c.oneWord << " / " << c.twoWord;
        EXPECT_TRUE(output.wasModified);
        EXPECT_TRUE(output.detectedTerms.empty());
        ASSERT_EQ(output.replacements.size(), 1u);
        EXPECT_EQ(output.replacements, replacements);
        // Only the words of the winner are taken. When the one-word candidate wins, word 4 stays
        // free for later.
        EXPECT_EQ(used, twoWordWins ? (std::set<std::int64_t>{3, 4}) : (std::set<std::int64_t>{3}));
        using Outcome = Rescorer::LegacyApplicationOutcome;
        EXPECT_EQ(collector.candidates[0].legacyOutcome, twoWordWins ? Outcome::supersededByOverlap : Outcome::applied);
        EXPECT_EQ(collector.candidates[1].legacyOutcome, twoWordWins ? Outcome::applied : Outcome::supersededByOverlap);
        EXPECT_EQ(collector.candidates[2].legacyOutcome, Outcome::rejectedByComparison);
    }
}

// Runs without an id and without a collector, so neither is needed for a replacement to be written
// and recorded.
TEST(VocabularyRescorerOverlaps, AnAppliedReplacementIsRecordedAndEmptiesTheRestOfItsSpan) {
    const Rescorer rescorer = makeRescorer({});
    std::vector<Rescorer::WordTiming> words = wordsOf(kDeployWords);
    std::set<std::int64_t> used;
    std::vector<Rescorer::RescoringResult> replacements;
    const auto output = rescorer.applyPendingReplacements({pendingOf(std::nullopt, {3, 4}, 0.9f, "Kubernetes")}, words,
                                                          used, replacements, nullptr);
    EXPECT_EQ(output.text, "we deployed on Kubernetes today");  // no double space
    EXPECT_EQ(words[3].word, "Kubernetes");
    // The second word is emptied but stays in the list, so the entries after it keep their
    // positions.
    EXPECT_EQ(words[4].word, "");
    EXPECT_EQ(words[4].startTime, 4.0);  // only the texts change
    ASSERT_EQ(output.replacements.size(), 1u);
    const Rescorer::RescoringResult& result = output.replacements[0];
    // The recorded original is the candidate's phrase, not the words found in the list.
    EXPECT_EQ(result.originalWord, "phrase Kubernetes");
    EXPECT_EQ(result.originalScore, -2.0f);
    EXPECT_EQ(result.replacementWord, "Kubernetes");
    EXPECT_EQ(result.replacementScore, -1.0f);
    EXPECT_TRUE(result.shouldReplace);
    EXPECT_EQ(result.reason, "reason Kubernetes");
}

// The two candidates are alike in similarity and span, so nothing but their order can decide.
// Trying both orders rules out a hidden tie-break by id or text.
TEST(VocabularyRescorerOverlaps, EqualCandidatesKeepTheirOrder) {
    for (const bool swapped : {false, true}) {
        std::vector<Rescorer::PendingReplacement> pending{pendingOf(0, {3}, 0.9f, "Cooper"),
                                                          pendingOf(1, {3}, 0.9f, "Kupper")};
        if (swapped) std::swap(pending[0], pending[1]);
        const auto resolution = Rescorer::resolveOverlaps(pending, {});
        ASSERT_EQ(resolution.accepted.size(), 1u);
        EXPECT_EQ(resolution.accepted[0], pending[0]);
        EXPECT_EQ(resolution.losers, (std::set<std::int64_t>{*pending[1].candidateID}));
    }
}

// The better candidate needs word 4, which is taken, so it loses. It must not claim word 3 on its
// way out, or the weaker "Kubectl" could not be applied.
TEST(VocabularyRescorerOverlaps, TakenWordsAreNeverReplacedAgain) {
    const Rescorer rescorer = makeRescorer({});
    std::vector<Rescorer::WordTiming> words = wordsOf(kDeployWords);
    std::set<std::int64_t> used{4};
    std::vector<Rescorer::RescoringResult> replacements;
    const auto output = rescorer.applyPendingReplacements(
        {pendingOf(1, {3, 4}, 0.99f, "Kubernetes"), pendingOf(0, {3}, 0.6f, "Kubectl")}, words, used, replacements,
        nullptr);
    EXPECT_EQ(output.text, "we deployed on Kubectl netes today");
    // Word 4 was there before the call and word 3 is added by it.
    EXPECT_EQ(used, (std::set<std::int64_t>{3, 4}));
}

TEST(VocabularyRescorerOverlaps, ResolutionAcceptsInOrderAndNamesTheLosers) {
    const std::vector<Rescorer::PendingReplacement> pending{
        pendingOf(0, {1}, 0.70f, "a"), pendingOf(1, {1, 2}, 0.95f, "b"), pendingOf(std::nullopt, {2}, 0.9f, "c"),
        pendingOf(3, {}, 0.5f, "d"),   pendingOf(4, {5}, 0.8f, "e"),     pendingOf(5, {0}, 0.8f, "f")};
    // Word 0 is passed in as already taken. The candidates are then visited as b, c, e, f, a, d,
    // from the highest bucket down.
    const auto resolution = Rescorer::resolveOverlaps(pending, {0});
    std::vector<std::string> accepted;
    for (const auto& replacement : resolution.accepted) accepted.push_back(replacement.result.replacement);
    // b first (bucket 19); c (no id) and a lose to it, f to the taken word 0; a candidate without
    // words is always accepted.
    EXPECT_EQ(accepted, (std::vector<std::string>{"b", "e", "d"}));
    // c loses as well but has no id, so it cannot be listed.
    EXPECT_EQ(resolution.losers, (std::set<std::int64_t>{0, 5}));
}

// The empty word in the middle must not leave a double space in the text.
TEST(VocabularyRescorerOverlaps, WithoutPendingReplacementsTheWordsAreJoinedAsTheyStand) {
    const Rescorer rescorer = makeRescorer({});
    std::vector<Rescorer::WordTiming> words = wordsOf({"hello", "", "world"});
    std::set<std::int64_t> used;
    std::vector<Rescorer::RescoringResult> none;
    CandidateEvidenceCollector collector;
    collector.candidates = {passedEvidence(0), passedEvidence(1, false)};
    const auto output = rescorer.applyPendingReplacements({}, words, used, none, &collector);
    EXPECT_EQ(output.text, "hello world");
    EXPECT_FALSE(output.wasModified);
    EXPECT_TRUE(output.replacements.empty());
    // Nothing overlapped here. Evidence that passed but whose id was not applied gets this
    // outcome, whatever the cause.
    EXPECT_EQ(collector.candidates[0].legacyOutcome, Rescorer::LegacyApplicationOutcome::supersededByOverlap);
    EXPECT_EQ(collector.candidates[1].legacyOutcome, Rescorer::LegacyApplicationOutcome::rejectedByComparison);

    // Entries the list already held count as modifications.
    std::vector<Rescorer::RescoringResult> earlier{{"teh", -3.0f, "the", -1.0f, true, "earlier"}};
    // The output carries the caller's whole list, so the flag is true although this call replaced
    // nothing.
    const auto kept = rescorer.applyPendingReplacements({}, words, used, earlier, nullptr);
    EXPECT_TRUE(kept.wasModified);
    EXPECT_EQ(kept.replacements, earlier);
    EXPECT_TRUE(kept.detectedTerms.empty());
}

// Index 9 lies beyond the six words. At 0.99 that candidate would rank first and claim word 3, so
// it has to be removed before the resolution for "Kubectl" to be applied.
TEST(VocabularyRescorerOverlaps, ACandidateOutsideTheWordsIsLeftOutWithoutBlockingOthers) {
    const Rescorer rescorer = makeRescorer({});
    std::vector<Rescorer::WordTiming> words = wordsOf(kDeployWords);
    std::set<std::int64_t> used;
    std::vector<Rescorer::RescoringResult> replacements;
    CandidateEvidenceCollector collector;
    collector.candidates = {passedEvidence(0), passedEvidence(1)};
    const auto output = rescorer.applyPendingReplacements(
        {pendingOf(0, {3, 9}, 0.99f, "Kubernetes"), pendingOf(1, {3}, 0.8f, "Kubectl")}, words, used, replacements,
        &collector);
    EXPECT_EQ(output.text, "we deployed on Kubectl netes today");
    // It never reached the resolution, but its id is missing from the applied ones and so it is
    // marked like an overlap loser.
    EXPECT_EQ(collector.candidates[0].legacyOutcome, Rescorer::LegacyApplicationOutcome::supersededByOverlap);
    EXPECT_EQ(collector.candidates[1].legacyOutcome, Rescorer::LegacyApplicationOutcome::applied);
}

// Three lines end a rescore in debug mode: the final text, the number of replacements and a ruler.
// The quiet call first shows that none appear otherwise.
TEST(VocabularyRescorerOverlaps, DiagnosticLinesCloseTheRescore) {
    platform::ScopedLogCapture capture;
    std::vector<Rescorer::WordTiming> words = wordsOf(kDeployWords);
    std::set<std::int64_t> used;
    std::vector<Rescorer::RescoringResult> replacements;
    makeRescorer({}).applyPendingReplacements({}, words, used, replacements, nullptr);
    EXPECT_TRUE(capture.messages().empty());
    makeRescorer({.debugMode = true})
        .applyPendingReplacements({pendingOf(0, {3, 4}, 0.9f, "Kubernetes")}, words, used, replacements, nullptr);
    EXPECT_EQ(capture.messages().size(), 3u);
    EXPECT_EQ(RescorerStepDiagnostics::finalLines("we deployed on Kubernetes today", 1),
              (std::vector<std::string>{"Final: we deployed on Kubernetes today", "Replacements: 1",
                                        "==========================================="}));
}

}  // namespace
}  // namespace coravox::rescorer_steps_test
