/*
 * Checks the evidence records made from compared candidates and the joining of token ranges over a
 * span of words. Small builders supply a collector, a candidate and a comparison result; each test
 * bends the fields it cares about, records, and inspects the collector's list. The verdict in a
 * result is given by the test and not computed from the scores, so combinations that real scores
 * would not produce can be tried too.
 */
#include <limits>

#include <gtest/gtest.h>

#include "engine/vocabulary/rescorer/rescorer_text.h"
#include "engine/vocabulary/rescorer/vocabulary_rescorer.h"

namespace coravox {
namespace rescorer_evidence_test {

using Candidate = VocabularyRescorer::CTCMatchCandidate;
using Result = VocabularyRescorer::CTCMatchResult;
using Evidence = VocabularyRescorer::CandidateEvidence;
using Origin = VocabularyRescorer::CandidateOrigin;
using Outcome = VocabularyRescorer::LegacyApplicationOutcome;
using Word = VocabularyRescorer::WordTiming;

constexpr float infinity = std::numeric_limits<float>::infinity();

// A collector as the evidence entry point makes it: the base words aligned to the base text.
CandidateEvidenceCollector collectorFor(std::string text, std::vector<std::string> words) {
    CandidateEvidenceCollector collector;
    // The alignment must run before the text and words are moved into the collector.
    collector.wordRanges = alignWordsToText(text, words);
    collector.baseText = std::move(text);
    collector.baseWords = std::move(words);
    return collector;
}

// Token range and times are fixed and unrelated to the span, so tests can tell that they are
// copied from the candidate and not derived from its words.
Candidate candidate(std::vector<std::int64_t> span, std::string phrase, std::string term) {
    Candidate c;
    c.origin = span.size() > 1 ? Origin::termCentricMultiWord : Origin::termCentricSingleWord;
    c.originalPhrase = std::move(phrase);
    c.vocabTerm = std::move(term);
    c.vocabTokens = {5, 6};
    c.similarity = 0.8f;
    // The size is taken before the span is moved away on the next line.
    c.spanLength = static_cast<std::int64_t>(span.size());
    c.spanIndices = std::move(span);
    c.tokenRange = IndexRange{3, 8};
    c.spanStartTime = 1.25;
    c.spanEndTime = 2.5;
    return c;
}

// Filled by position: the two scores that were compared come first, the boosted one being vocab +
// boost, followed by the raw scores and the boost. The reason quotes a verdict so that tests can
// see whether it was kept or reworded.
Result compared(bool replace, float vocab, float original, float boost) {
    const std::string verdict = replace ? " > " : " <= ";
    return Result{replace, true, original, vocab + boost, vocab, original, boost, "Term",
                  "CTC-vs-CTC: 'Term'=x" + verdict + "'phrase'=y"};
}

// All three diagnostic values are finite, so the reason is expected unchanged. The boosted score
// is -1 + 3 = 2, above the original's -2, in line with the passed verdict.
TEST(RescorerEvidenceTest, RecordsACompleteComparison) {
    CandidateEvidenceCollector collector = collectorFor("Tell Anna, the data base.", {"Tell", "Anna,", "the", "data", "base."});
    Candidate c = candidate({3, 4}, "data base.", "Database");
    c.matchedAlias = "data base";
    const Result r = compared(true, -1.0f, -2.0f, 3.0f);
    EXPECT_EQ(VocabularyRescorer::recordEvidence(c, r, &collector), 0);
    ASSERT_EQ(collector.candidates.size(), 1u);
    // Words 3 and 4 become the half-open range 3..<5. In the text "data" starts at byte 15 and
    // "base" ends before byte 24, so the closing full stop is outside the range although the
    // phrase includes it.
    const Evidence expected{
        .candidateID = 0,
        .origin = Origin::termCentricMultiWord,
        .basePhrase = "data base.",
        .canonicalTerm = "Database",
        .matchedAlias = std::string("data base"),
        .similarity = 0.8f,
        .rawVocabularyCTCScore = -1.0f,
        .rawOriginalCTCScore = -2.0f,
        .effectiveBoost = 3.0f,
        .wordRange = {3, 5},
        .tokenRange = IndexRange{3, 8},
        .baseTextUTF8Range = IndexRange{15, 24},
        .startTime = 1.25,
        .endTime = 2.5,
        .comparisonPassed = true,
        .legacyOutcome = Outcome::applied,
        .reason = r.reason,
    };
    EXPECT_EQ(collector.candidates[0], expected);
}

TEST(RescorerEvidenceTest, IdsCountTheRecordsAndOutcomesFollowTheComparison) {
    CandidateEvidenceCollector collector = collectorFor("a b c d e f g", {"a", "b", "c", "d", "e", "f", "g"});
    const Result rejected = compared(false, -5.0f, -2.0f, 1.0f);
    // The comparison flag is left at its default, which stands for a comparison that never ran.
    Result unavailable;
    unavailable.originalScore = -infinity;
    unavailable.replacement = "Term";
    unavailable.reason = "No tokenizer available";
    // Ids are handed out as 0, 1 and 2 whatever the outcome, so rejected and unavailable
    // candidates use up numbers as well.
    EXPECT_EQ(VocabularyRescorer::recordEvidence(candidate({4, 5, 6}, "e f g", "Term"), rejected, &collector), 0);
    EXPECT_EQ(VocabularyRescorer::recordEvidence(candidate({4, 6}, "e g", "Term"), rejected, &collector), 1);
    EXPECT_EQ(VocabularyRescorer::recordEvidence(candidate({6, 5}, "g f", "Term"), unavailable, &collector), 2);
    ASSERT_EQ(collector.candidates.size(), 3u);
    EXPECT_EQ(collector.candidates[0].wordRange, (IndexRange{4, 7}));
    // "e" is at byte 8 and "g" at byte 12, so the exclusive end is 13.
    EXPECT_EQ(collector.candidates[0].baseTextUTF8Range, (IndexRange{8, 13}));
    EXPECT_EQ(collector.candidates[0].legacyOutcome, Outcome::rejectedByComparison);
    EXPECT_FALSE(collector.candidates[0].comparisonPassed);
    EXPECT_EQ(collector.candidates[0].reason, rejected.reason);
    // A span with a gap, like the reversed one below, has no consecutive word range; it is
    // recorded as the empty range 0..<0 and so gets no text range.
    EXPECT_EQ(collector.candidates[1].wordRange, (IndexRange{0, 0}));
    EXPECT_EQ(collector.candidates[1].baseTextUTF8Range, std::nullopt);
    EXPECT_EQ(collector.candidates[2].wordRange, (IndexRange{0, 0}));
    // Without a comparison the reason quotes no scores and stays.
    EXPECT_EQ(collector.candidates[2].legacyOutcome, Outcome::unavailableEvidence);
    EXPECT_EQ(collector.candidates[2].reason, "No tokenizer available");
    // The infinite value was put in the compared score, which the record does not read; the raw
    // score is what is reported.
    EXPECT_EQ(collector.candidates[2].rawOriginalCTCScore, std::nullopt);
}

TEST(RescorerEvidenceTest, MissingScoresRewordTheComparisonText) {
    CandidateEvidenceCollector collector = collectorFor("x y", {"x", "y"});
    // Only the original score is not finite here; the vocabulary score of -5 must still be
    // recorded.
    Result rejected = compared(false, -5.0f, -infinity, 1.0f);
    Result passed = compared(true, std::numeric_limits<float>::quiet_NaN(), -9.0f, 1.0f);
    // The builder's sum became NaN along with the raw score. A finite boosted score of -1 against
    // -9 makes the passed verdict consistent again.
    passed.boostedVocabScore = -1.0f;
    Result unperformed = compared(false, -5.0f, -2.0f, 1.0f);
    unperformed.comparisonWasPerformed = false;
    // Both raw scores stay finite, so the missing boost alone has to trigger the rewording.
    unperformed.effectiveBoost = std::nullopt;
    VocabularyRescorer::recordEvidence(candidate({0}, "x", "Term"), rejected, &collector);
    VocabularyRescorer::recordEvidence(candidate({0}, "x", "Term"), passed, &collector);
    VocabularyRescorer::recordEvidence(candidate({0}, "x", "Term"), unperformed, &collector);
    ASSERT_EQ(collector.candidates.size(), 3u);
    // The text tells three cases apart: rejected, passed and not performed. None of them repeats
    // the quoted scores.
    EXPECT_EQ(collector.candidates[0].reason,
              "CTC comparison rejected: one or more finite diagnostic scores were unavailable");
    EXPECT_EQ(collector.candidates[0].rawOriginalCTCScore, std::nullopt);
    EXPECT_EQ(collector.candidates[0].rawVocabularyCTCScore, -5.0f);
    EXPECT_EQ(collector.candidates[1].reason,
              "CTC comparison passed: one or more finite diagnostic scores were unavailable");
    EXPECT_EQ(collector.candidates[1].rawVocabularyCTCScore, std::nullopt);
    // A missing diagnostic score changes the wording only; the outcome still follows the verdict.
    EXPECT_EQ(collector.candidates[1].legacyOutcome, Outcome::applied);
    EXPECT_EQ(collector.candidates[2].reason,
              "CTC comparison unavailable: required finite score evidence was missing");
    EXPECT_EQ(collector.candidates[2].legacyOutcome, Outcome::unavailableEvidence);
}

TEST(RescorerEvidenceTest, NonFiniteTimesAndUnalignedWordsAreLeftOut) {
    CandidateEvidenceCollector collector = collectorFor("He said: yes", {"He", "said:", "yes"});
    Candidate c = candidate({1, 2}, "said: yes", "Term");
    // NaN and infinity are both tried, since either must end up as an absent time.
    c.spanStartTime = std::numeric_limits<double>::quiet_NaN();
    c.spanEndTime = std::numeric_limits<double>::infinity();
    VocabularyRescorer::recordEvidence(c, compared(true, -1, -2, 3), &collector);
    ASSERT_EQ(collector.candidates.size(), 1u);
    EXPECT_EQ(collector.candidates[0].startTime, std::nullopt);
    EXPECT_EQ(collector.candidates[0].endTime, std::nullopt);
    // The word range depends on the indices alone, so it survives when one of the words could not
    // be placed in the text.
    EXPECT_EQ(collector.candidates[0].wordRange, (IndexRange{1, 3}));
    EXPECT_EQ(collector.candidates[0].baseTextUTF8Range, std::nullopt);  // "said:" has no range
}

TEST(RescorerEvidenceTest, WithoutACollectorNothingIsRecorded) {
    // A null collector is the normal state when no evidence is wanted, so the call must return no
    // id and not fail.
    EXPECT_EQ(VocabularyRescorer::recordEvidence(candidate({0}, "x", "Term"), compared(true, -1, -2, 3), nullptr),
              std::nullopt);
}

TEST(RescorerEvidenceTest, SpanTokenRangeJoinsTouchingRanges) {
    // The first three ranges touch end to end. After them come a gap before "d", a word without a
    // range, and a last word that allows a span to start inside the list and run past it.
    const std::vector<Word> words = {
        {"a", 0, 1, IndexRange{0, 3}}, {"b", 1, 2, IndexRange{3, 5}}, {"c", 2, 3, IndexRange{5, 8}},
        {"d", 3, 4, IndexRange{9, 10}}, {"e", 4, 5, std::nullopt},     {"f", 5, 6, IndexRange{11, 12}},
    };
    struct Case {
        std::vector<std::int64_t> span;
        std::optional<IndexRange> range;
    };
    // A single word yields its own range, and longer spans need ascending neighbours with touching
    // ranges. Any failure gives no range at all, not the part joined so far: 3, 4 fails although
    // word 3 has one.
    const Case cases[] = {
        {{1, 2}, IndexRange{3, 8}},
        {{0, 1, 2}, IndexRange{0, 8}},
        {{3}, IndexRange{9, 10}},
        {{2, 3}, std::nullopt},  // 5..<8 and 9..<10 leave a gap
        {{4}, std::nullopt},     // no range
        {{3, 4}, std::nullopt},
        {{0, 2}, std::nullopt},  // not consecutive
        {{2, 1}, std::nullopt},
        {{}, std::nullopt},
        {{5, 6}, std::nullopt},  // beyond the words
        {{-1}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VocabularyRescorer::spanTokenRange(c.span, words), c.range) << testing::PrintToString(c.span);
        // The second name forwards to the same function, so both must agree on every case.
        EXPECT_EQ(VocabularyRescorer::tokenRange(c.span, words), c.range);
    }
}

}  // namespace rescorer_evidence_test
}  // namespace coravox
