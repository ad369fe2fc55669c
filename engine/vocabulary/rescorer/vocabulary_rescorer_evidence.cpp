/*
 * Turns a compared candidate into a diagnostic record and works out which recogniser tokens a span
 * of words covers. A record combines the candidate's own data with the comparison result, and is
 * placed in the base text through the word ranges held by the collector. The collector is the only
 * state changed here, and its list of records also supplies the ids. Values that are not finite
 * become absent instead of being stored.
 */
#include "engine/vocabulary/rescorer/rescorer_text.h"
#include "engine/vocabulary/rescorer/vocabulary_rescorer.h"

namespace coravox {

std::optional<std::int64_t> VocabularyRescorer::recordEvidence(const CTCMatchCandidate& candidate,
                                                               const CTCMatchResult& result,
                                                               CandidateEvidenceCollector* collector) {
    if (collector == nullptr) return std::nullopt;
    CandidateEvidence evidence;
    // The id is the record's position in the list, so it stays valid as an index only while
    // records are appended and not removed or reordered.
    evidence.candidateID = static_cast<std::int64_t>(collector->candidates.size());
    evidence.origin = candidate.origin;
    evidence.basePhrase = candidate.originalPhrase;
    evidence.canonicalTerm = candidate.vocabTerm;
    evidence.matchedAlias = candidate.matchedAlias;
    evidence.similarity = candidate.similarity;
    evidence.rawVocabularyCTCScore = finiteOrNone(result.rawVocabularyCTCScore);
    evidence.rawOriginalCTCScore = finiteOrNone(result.rawOriginalCTCScore);
    evidence.effectiveBoost = finiteOrNone(result.effectiveBoost);
    evidence.wordRange = consecutiveWordRange(candidate.spanIndices);
    evidence.tokenRange = candidate.tokenRange;
    // Uses the word range set just above, so that assignment must come first.
    evidence.baseTextUTF8Range = spanUTF8RangeInBaseText(evidence.wordRange, collector->wordRanges,
                                                         collector->baseText, candidate.originalPhrase);
    evidence.startTime = finiteOrNone(candidate.spanStartTime);
    evidence.endTime = finiteOrNone(candidate.spanEndTime);
    evidence.comparisonPassed = result.comparisonWasPerformed && result.shouldReplace;
    // Without a comparison the outcome is unavailable, even if the result asks for a replacement.
    if (!result.comparisonWasPerformed) {
        evidence.legacyOutcome = LegacyApplicationOutcome::unavailableEvidence;
    } else {
        evidence.legacyOutcome =
            result.shouldReplace ? LegacyApplicationOutcome::applied : LegacyApplicationOutcome::rejectedByComparison;
    }
    // One missing value out of the three is enough for the reason to go through evidenceReason;
    // otherwise the text is kept as it is.
    const bool scoreMissing =
        !evidence.rawVocabularyCTCScore || !evidence.rawOriginalCTCScore || !evidence.effectiveBoost;
    evidence.reason = scoreMissing
                          ? evidenceReason(result.reason, result.comparisonWasPerformed, evidence.comparisonPassed)
                          : result.reason;
    collector->candidates.push_back(std::move(evidence));
    // Read back from the list because the local record has been moved from.
    return collector->candidates.back().candidateID;
}

std::optional<IndexRange> VocabularyRescorer::spanTokenRange(const std::vector<std::int64_t>& spanIndices,
                                                             const std::vector<WordTiming>& words) {
    if (spanIndices.empty()) return std::nullopt;
    const auto count = static_cast<std::int64_t>(words.size());
    // All indices are checked before any is used, since a negative one would become a huge
    // position once cast.
    for (const std::int64_t index : spanIndices) {
        if (index < 0 || index >= count) return std::nullopt;
    }
    const std::optional<IndexRange>& first = words[static_cast<std::size_t>(spanIndices.front())].tokenRange;
    if (!first) return std::nullopt;
    IndexRange range = *first;
    for (std::size_t i = 1; i < spanIndices.size(); ++i) {
        if (spanIndices[i] != spanIndices[i - 1] + 1) return std::nullopt;
        const std::optional<IndexRange>& next = words[static_cast<std::size_t>(spanIndices[i])].tokenRange;
        // The upper bound is exclusive, so ranges touch when one starts where the last ended:
        // 3..<5 and 5..<8 join to 3..<8, while 5..<8 and 9..<10 give nothing.
        if (!next || next->lowerBound != range.upperBound) return std::nullopt;
        range.upperBound = next->upperBound;
    }
    return range;
}

}  // namespace coravox
