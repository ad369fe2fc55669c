/*
 * Checks the ordering of pending replacements and the evidence helpers on small hand-made records.
 * The sorting tests build entries with pending() and compare the id order that idsAfterSorting()
 * returns, so a failure shows which entry moved. The other tests call one helper each with literal
 * inputs, covering NaN, infinity, empty lists and broken index runs. No state is shared between
 * tests.
 */
#include "engine/vocabulary/rescorer/rescorer_types.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace coravox {
namespace rescorer_types_test {

using Pending = VocabularyRescorerPendingReplacement;
using Outcome = VocabularyRescorerLegacyApplicationOutcome;

// The sort reads the outer similarity and the candidate's span length; the candidate's own
// similarity is set to the same value only to keep the record consistent.
Pending pending(std::int64_t id, float similarity, std::int64_t spanLength) {
    Pending p;
    p.candidateID = id;
    p.similarity = similarity;
    p.candidate.similarity = similarity;
    p.candidate.spanLength = spanLength;
    return p;
}

// Takes the list by value, so the caller's order survives the sort. An entry without an id would
// show up as -1.
std::vector<std::int64_t> idsAfterSorting(std::vector<Pending> list) {
    sortPendingReplacements(list);
    std::vector<std::int64_t> ids;
    for (const Pending& p : list) ids.push_back(p.candidateID.value_or(-1));
    return ids;
}

TEST(RescorerTypesTest, SimilarityBucketsRoundHalfAwayFromZero) {
    struct Case {
        float similarity;
        std::int64_t bucket;
    };
    // 0.874 / 0.05 is about 17.48 and 0.876 / 0.05 about 17.52, so these two neighbours land on
    // either side of a bucket edge. The negative case mirrors the latter: -17.52 rounds to -18.
    const Case cases[] = {
        {0.0f, 0}, {1.0f, 20}, {0.874f, 17}, {0.876f, 18}, {0.86f, 17}, {0.87f, 17},
        {0.91f, 18}, {0.93f, 19}, {0.92f, 18}, {0.90f, 18}, {0.5f, 10}, {-0.876f, -18},
    };
    for (const Case& c : cases) EXPECT_EQ(similarityBucket(c.similarity), c.bucket) << c.similarity;
    // Exactly half way between two buckets, in float arithmetic: 0.375 / 0.05 is 7.5.
    EXPECT_EQ(std::round(0.375f / 0.05f), 8.0f);
    EXPECT_EQ(similarityBucket(0.375f), 8);
}

TEST(RescorerTypesTest, HigherBucketFirstWhateverTheSpanLengths) {
    // The similarities differ by only 0.002 but fall in buckets 17 and 18, so the four-word span
    // still goes ahead of the single word.
    EXPECT_EQ(idsAfterSorting({pending(0, 0.874f, 1), pending(1, 0.876f, 4)}), (std::vector<std::int64_t>{1, 0}));
    EXPECT_EQ(idsAfterSorting({pending(0, 0.91f, 1), pending(1, 0.93f, 2)}), (std::vector<std::int64_t>{1, 0}));
}

TEST(RescorerTypesTest, WithinABucketFewerWordsThenHigherSimilarity) {
    // 0.86 and 0.87 share bucket 17: the shorter span wins either way round.
    EXPECT_EQ(idsAfterSorting({pending(0, 0.87f, 2), pending(1, 0.86f, 1)}), (std::vector<std::int64_t>{1, 0}));
    EXPECT_EQ(idsAfterSorting({pending(0, 0.86f, 2), pending(1, 0.87f, 1)}), (std::vector<std::int64_t>{1, 0}));
    // 0.92 / 0.05 is about 18.4 and rounds down to 18, the bucket of 0.90, so the span length
    // decides here too.
    EXPECT_EQ(idsAfterSorting({pending(0, 0.90f, 2), pending(1, 0.92f, 1)}), (std::vector<std::int64_t>{1, 0}));
    // Bucket and length are both equal, which leaves the raw similarity to decide.
    EXPECT_EQ(idsAfterSorting({pending(0, 0.86f, 1), pending(1, 0.87f, 1)}), (std::vector<std::int64_t>{1, 0}));
}

TEST(RescorerTypesTest, EqualKeysKeepTheirOrder) {
    std::vector<Pending> list;
    // Odd ids get 0.8 and even ids 0.6, while the span length cycles through 1, 2 and 3. Ids that
    // are equal modulo 6 therefore tie on every key, giving six groups of six or seven entries
    // that an unstable sort could shuffle.
    for (std::int64_t id = 0; id < 40; ++id) list.push_back(pending(id, id % 2 ? 0.8f : 0.6f, 1 + id % 3));
    std::vector<std::int64_t> expected;
    // Builds the expected list by walking the keys in sort order: bucket 16 before bucket 12, then
    // shorter spans, then ids as inserted. The first group is 3, 9, 15 and so on.
    for (float similarity : {0.8f, 0.6f}) {
        for (std::int64_t span = 1; span <= 3; ++span) {
            for (std::int64_t id = 0; id < 40; ++id) {
                // Exact float comparison works because both sides come from the same literals.
                if ((id % 2 ? 0.8f : 0.6f) == similarity && 1 + id % 3 == span) expected.push_back(id);
            }
        }
    }
    EXPECT_EQ(idsAfterSorting(list), expected);
}

TEST(RescorerTypesTest, ComparisonIsStrictAndNaNNeverComesFirst) {
    const Pending a = pending(0, 0.9f, 1);
    // An element must not precede itself; std::stable_sort relies on this, for NaN as well.
    EXPECT_FALSE(pendingReplacementPrecedes(a, a));
    const Pending nan = pending(1, std::numeric_limits<float>::quiet_NaN(), 1);
    EXPECT_FALSE(pendingReplacementPrecedes(nan, nan));
    EXPECT_FALSE(pendingReplacementPrecedes(nan, a));
    EXPECT_TRUE(pendingReplacementPrecedes(a, nan));
    // NaN starts at the front and must end up last, even behind a four-word span in bucket 2.
    EXPECT_EQ(idsAfterSorting({nan, pending(2, 0.1f, 4), a}), (std::vector<std::int64_t>{0, 2, 1}));
}

TEST(RescorerTypesTest, EvidenceReasonRewordsOnlyComparisonTexts) {
    const std::string passed = "CTC-vs-CTC: 'Lyon'=-1.00 > 'lion'=-2.00";
    const std::string rejected = "CTC-vs-CTC: 'Lyon'=-3.00 <= 'lion'=-2.00";
    EXPECT_EQ(evidenceReason(passed, true, true),
              "CTC comparison passed: one or more finite diagnostic scores were unavailable");
    EXPECT_EQ(evidenceReason(rejected, true, false),
              "CTC comparison rejected: one or more finite diagnostic scores were unavailable");
    // With no comparison performed, the passed flag has no effect on the text.
    EXPECT_EQ(evidenceReason(rejected, false, false),
              "CTC comparison unavailable: required finite score evidence was missing");
    EXPECT_EQ(evidenceReason("No tokenizer available", false, false), "No tokenizer available");
    EXPECT_EQ(evidenceReason("a>b", true, true), "a>b");
}

TEST(RescorerTypesTest, MarkingSettlesOnlyPassingRecords) {
    // Fresh records have comparisonPassed false, so records 2 and 3 count as not passed without
    // being set.
    std::vector<VocabularyRescorerCandidateEvidence> records(4);
    for (std::int64_t i = 0; i < 4; ++i) records[i].candidateID = i;
    records[0].comparisonPassed = true;
    records[0].legacyOutcome = Outcome::applied;
    records[1].comparisonPassed = true;
    records[1].legacyOutcome = Outcome::applied;
    records[2].legacyOutcome = Outcome::rejectedByComparison;
    records[3].legacyOutcome = Outcome::unavailableEvidence;
    // Id 0 is left out although its record passed, and ids 2 and 3 are included although theirs
    // did not. Only the passing records may change, whatever the set contains.
    markEvidenceOutcomes(records, {1, 2, 3});
    EXPECT_EQ(records[0].legacyOutcome, Outcome::supersededByOverlap);
    EXPECT_EQ(records[1].legacyOutcome, Outcome::applied);
    EXPECT_EQ(records[2].legacyOutcome, Outcome::rejectedByComparison);
    EXPECT_EQ(records[3].legacyOutcome, Outcome::unavailableEvidence);
    // The empty set takes back the applied outcome that the previous call confirmed for record 1.
    markEvidenceOutcomes(records, {});
    EXPECT_EQ(records[1].legacyOutcome, Outcome::supersededByOverlap);
}

TEST(RescorerTypesTest, ConsecutiveIndicesGiveAWordRange) {
    struct Case {
        std::vector<std::int64_t> indices;
        IndexRange range;
    };
    // {3, 4, 4} agrees at i = 1 and breaks only at i = 2, where 5 is expected, so checking the
    // first pair alone would not be enough.
    const Case cases[] = {
        {{4, 5, 6}, {4, 7}}, {{0}, {0, 1}}, {{4, 6}, {0, 0}}, {{6, 5}, {0, 0}}, {{5, 5}, {0, 0}}, {{}, {0, 0}},
        {{3, 4, 4}, {0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(consecutiveWordRange(c.indices), c.range) << testing::PrintToString(c.indices);
    }
}

TEST(RescorerTypesTest, FiniteFilter) {
    // The optional is spelled out because a bare float would promote to double and select the
    // other overload.
    EXPECT_EQ(finiteOrNone(std::optional<float>(-1.5f)), -1.5f);
    EXPECT_EQ(finiteOrNone(std::optional<float>(-std::numeric_limits<float>::infinity())), std::nullopt);
    EXPECT_EQ(finiteOrNone(std::optional<float>(std::numeric_limits<float>::quiet_NaN())), std::nullopt);
    EXPECT_EQ(finiteOrNone(std::optional<float>()), std::nullopt);
    EXPECT_EQ(finiteOrNone(2.5), 2.5);
    EXPECT_EQ(finiteOrNone(std::numeric_limits<double>::infinity()), std::nullopt);
}

}  // namespace rescorer_types_test
}  // namespace coravox
