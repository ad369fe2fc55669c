#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/foundation/core/engine_enums.h"

// The records that the vocabulary rescorer's passes exchange and return. Each is declared under
// the joined name (VocabularyRescorer.CTCMatchCandidate is VocabularyRescorerCTCMatchCandidate)
// and aliased by VocabularyRescorer under its short name.
namespace coravox {

// A half-open range [lowerBound, upperBound) of word, token or UTF-8 byte indices.
struct IndexRange {
    std::int64_t lowerBound = 0;
    std::int64_t upperBound = 0;

    bool isEmpty() const { return upperBound <= lowerBound; }
    std::int64_t count() const { return isEmpty() ? 0 : upperBound - lowerBound; }
    friend bool operator==(const IndexRange&, const IndexRange&) = default;
};

// A proposed replacement of a span of transcript words by a vocabulary term.
struct VocabularyRescorerCTCMatchCandidate {
    VocabularyRescorerCandidateOrigin origin = VocabularyRescorerCandidateOrigin::wordCentric;
    std::string originalPhrase;  // the span's words, joined by single spaces
    std::string vocabTerm;       // the term's text
    std::optional<std::string> matchedAlias;
    std::vector<std::int64_t> vocabTokens;  // the term's CTC ids
    float similarity = 0;
    std::int64_t spanLength = 0;  // words
    std::vector<std::int64_t> spanIndices;
    std::optional<IndexRange> tokenRange;
    double spanStartTime = 0;  // seconds
    double spanEndTime = 0;

    friend bool operator==(const VocabularyRescorerCTCMatchCandidate&,
                           const VocabularyRescorerCTCMatchCandidate&) = default;
};

// What the CTC comparison made of a candidate.
struct VocabularyRescorerCTCMatchResult {
    bool shouldReplace = false;
    bool comparisonWasPerformed = false;
    float originalScore = 0;
    float boostedVocabScore = 0;
    std::optional<float> rawVocabularyCTCScore;
    std::optional<float> rawOriginalCTCScore;
    std::optional<float> effectiveBoost;
    std::string replacement;  // the text to put in place of the span
    std::string reason;

    friend bool operator==(const VocabularyRescorerCTCMatchResult&, const VocabularyRescorerCTCMatchResult&) = default;
};

// An accepted candidate waiting for the overlap resolution.
struct VocabularyRescorerPendingReplacement {
    std::optional<std::int64_t> candidateID;  // its evidence position, when evidence is collected
    VocabularyRescorerCTCMatchCandidate candidate;
    VocabularyRescorerCTCMatchResult result;
    float similarity = 0;

    friend bool operator==(const VocabularyRescorerPendingReplacement&,
                           const VocabularyRescorerPendingReplacement&) = default;
};

// One reported decision.
struct VocabularyRescorerRescoringResult {
    std::string originalWord;
    float originalScore = 0;
    std::optional<std::string> replacementWord;
    std::optional<float> replacementScore;
    bool shouldReplace = false;
    std::string reason;

    friend bool operator==(const VocabularyRescorerRescoringResult&,
                           const VocabularyRescorerRescoringResult&) = default;
};

struct VocabularyRescorerRescoreOutput {
    std::string text;
    std::vector<VocabularyRescorerRescoringResult> replacements;
    bool wasModified = false;
    std::vector<std::string> detectedTerms;  // left empty by the passes; the session fills it

    friend bool operator==(const VocabularyRescorerRescoreOutput&, const VocabularyRescorerRescoreOutput&) = default;
};

// One candidate as the rescorer weighed it.
struct VocabularyRescorerCandidateEvidence {
    std::int64_t candidateID = 0;  // position in the evidence list
    VocabularyRescorerCandidateOrigin origin = VocabularyRescorerCandidateOrigin::wordCentric;
    std::string basePhrase;
    std::string canonicalTerm;
    std::optional<std::string> matchedAlias;
    float similarity = 0;
    std::optional<float> rawVocabularyCTCScore;
    std::optional<float> rawOriginalCTCScore;
    std::optional<float> effectiveBoost;
    IndexRange wordRange;  // 0..<0 when the span's indices are not consecutive
    std::optional<IndexRange> tokenRange;
    std::optional<IndexRange> baseTextUTF8Range;
    std::optional<double> startTime;
    std::optional<double> endTime;
    bool comparisonPassed = false;
    VocabularyRescorerLegacyApplicationOutcome legacyOutcome = VocabularyRescorerLegacyApplicationOutcome::unavailableEvidence;
    std::string reason;

    friend bool operator==(const VocabularyRescorerCandidateEvidence&,
                           const VocabularyRescorerCandidateEvidence&) = default;
};

// The result of evaluating candidates instead of rescoring.
struct VocabularyRescorerCandidateEvidenceOutput {
    std::string baseText;
    std::vector<std::string> baseWords;
    std::vector<VocabularyRescorerCandidateEvidence> candidates;

    friend bool operator==(const VocabularyRescorerCandidateEvidenceOutput&,
                           const VocabularyRescorerCandidateEvidenceOutput&) = default;
};

// Gathers evidence while a rescore runs; the passes take it as a pointer, null when no evidence
// is wanted.
struct CandidateEvidenceCollector {
    std::string baseText;
    std::vector<std::string> baseWords;
    std::vector<std::optional<IndexRange>> wordRanges;  // UTF-8 bytes of each base word in baseText
    std::vector<VocabularyRescorerCandidateEvidence> candidates;

    friend bool operator==(const CandidateEvidenceCollector&, const CandidateEvidenceCollector&) = default;
};

// round(similarity / 0.05), halves away from zero, in 32-bit float arithmetic.
std::int64_t similarityBucket(float similarity);

// The order in which the overlap resolution takes pending replacements: higher similarity
// bucket first, then fewer words, then higher similarity. A strict weak order for finite
// similarities.
bool pendingReplacementPrecedes(const VocabularyRescorerPendingReplacement& a,
                                const VocabularyRescorerPendingReplacement& b);

// A stable sort in that order: equal elements keep their order.
void sortPendingReplacements(std::vector<VocabularyRescorerPendingReplacement>& pending);

// Reason texts of the evidence recorder when a quoted score is missing.
std::string evidenceReason(const std::string& reason, bool comparisonPerformed, bool comparisonPassed);

// Settles the outcome of every passing record: applied when its id is in `applied`, else
// superseded by an overlap. Records that did not pass keep theirs.
void markEvidenceOutcomes(std::vector<VocabularyRescorerCandidateEvidence>& candidates,
                          const std::set<std::int64_t>& applied);

// first ..< last + 1 when the indices are exactly first, first + 1, …, last; else 0..<0.
IndexRange consecutiveWordRange(const std::vector<std::int64_t>& spanIndices);

// The value when it is present and finite.
std::optional<float> finiteOrNone(std::optional<float> value);
std::optional<double> finiteOrNone(double value);

}  // namespace coravox
