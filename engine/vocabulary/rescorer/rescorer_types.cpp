/*
 * Ranks accepted replacements for the overlap resolution and tidies the evidence kept about
 * candidates. Sorting goes through pendingReplacementPrecedes, which compares the coarse steps
 * from similarityBucket before span length and raw similarity. The remaining helpers share no
 * state; markEvidenceOutcomes edits its records in place and needs the final set of applied ids.
 */
#include "engine/vocabulary/rescorer/rescorer_types.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace coravox {

std::int64_t similarityBucket(float similarity) {
    // NaN sorts below every number, so that the order stays strict and weak.
    if (std::isnan(similarity)) return std::numeric_limits<std::int64_t>::min();
    const float rounded = std::round(similarity / 0.05f);  // halves away from zero
    // Converting a float outside the int64 range is undefined, so both ends are clamped just
    // inside ±9.22e18. The low clamp stops one above the minimum, which keeps negative infinity
    // ahead of NaN.
    constexpr float lowest = -9.2e18f;
    constexpr float highest = 9.2e18f;
    if (rounded <= lowest) return std::numeric_limits<std::int64_t>::min() + 1;
    if (rounded >= highest) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(rounded);
}

bool pendingReplacementPrecedes(const VocabularyRescorerPendingReplacement& a,
                                const VocabularyRescorerPendingReplacement& b) {
    const std::int64_t bucketA = similarityBucket(a.similarity);
    const std::int64_t bucketB = similarityBucket(b.similarity);
    if (bucketA != bucketB) return bucketA > bucketB;
    // Reached only within one bucket: 0.86 with one word beats 0.87 with two, as both round to 17.
    if (a.candidate.spanLength != b.candidate.spanLength) return a.candidate.spanLength < b.candidate.spanLength;
    return a.similarity > b.similarity;
}

void sortPendingReplacements(std::vector<VocabularyRescorerPendingReplacement>& pending) {
    std::stable_sort(pending.begin(), pending.end(), pendingReplacementPrecedes);
}

std::string evidenceReason(const std::string& reason, bool comparisonPerformed, bool comparisonPassed) {
    // The spaces count: "a>b" quotes no scores by this test and is returned unchanged.
    const bool quotesScores = reason.find(" > ") != std::string::npos || reason.find(" <= ") != std::string::npos;
    if (!quotesScores) return reason;
    if (comparisonPerformed) {
        return std::string("CTC comparison ") + (comparisonPassed ? "passed" : "rejected") + ": " +
               "one or more finite diagnostic scores were unavailable";
    }
    return "CTC comparison unavailable: required finite score evidence was missing";
}

void markEvidenceOutcomes(std::vector<VocabularyRescorerCandidateEvidence>& candidates,
                          const std::set<std::int64_t>& applied) {
    for (VocabularyRescorerCandidateEvidence& evidence : candidates) {
        if (!evidence.comparisonPassed) continue;
        // Overwrites the earlier outcome, so a later call with another set can turn applied into
        // superseded.
        evidence.legacyOutcome = applied.contains(evidence.candidateID)
                                     ? VocabularyRescorerLegacyApplicationOutcome::applied
                                     : VocabularyRescorerLegacyApplicationOutcome::supersededByOverlap;
    }
}

IndexRange consecutiveWordRange(const std::vector<std::int64_t>& spanIndices) {
    if (spanIndices.empty()) return {};
    const std::int64_t first = spanIndices.front();
    for (std::size_t i = 1; i < spanIndices.size(); ++i) {
        // One comparison rejects gaps, repeats and descending indices: {5, 5} fails at i = 1,
        // where 6 is expected.
        if (spanIndices[i] != first + static_cast<std::int64_t>(i)) return {};
    }
    return {first, spanIndices.back() + 1};
}

std::optional<float> finiteOrNone(std::optional<float> value) {
    if (value && std::isfinite(*value)) return value;
    return std::nullopt;
}

std::optional<double> finiteOrNone(double value) {
    if (std::isfinite(value)) return value;
    return std::nullopt;
}

}  // namespace coravox
