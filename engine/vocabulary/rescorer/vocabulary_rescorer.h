#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/foundation/core/asr_result.h"
#include "engine/foundation/core/engine_enums.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/foundation/system/environment.h"
#include "engine/vocabulary/ctc/ctc_dp_algorithm.h"
#include "engine/vocabulary/ctc/ctc_keyword_spotter.h"
#include "engine/vocabulary/rescorer/rescorer_types.h"
#include "engine/vocabulary/terms/bk_tree.h"
#include "engine/vocabulary/terms/custom_vocabulary.h"
#include "engine/vocabulary/tokenizer/ctc_tokenizer.h"

namespace coravox {

// Corrects a recogniser's transcript towards a custom vocabulary: a span of transcript words is
// replaced by a term when, on the frames of a separate CTC model, the term (with a bonus) explains
// the same audio better than the words do. A value that never changes after it is made; copies
// may be used from any thread at once.
struct VocabularyRescorer {
    using CandidateOrigin = VocabularyRescorerCandidateOrigin;
    using LegacyApplicationOutcome = VocabularyRescorerLegacyApplicationOutcome;
    using CTCMatchCandidate = VocabularyRescorerCTCMatchCandidate;
    using CTCMatchResult = VocabularyRescorerCTCMatchResult;
    using PendingReplacement = VocabularyRescorerPendingReplacement;
    using RescoringResult = VocabularyRescorerRescoringResult;
    using RescoreOutput = VocabularyRescorerRescoreOutput;
    using CandidateEvidence = VocabularyRescorerCandidateEvidence;
    using CandidateEvidenceOutput = VocabularyRescorerCandidateEvidenceOutput;

    // Tuning of the rescorer. Read-only once made.
    class Config {
    public:
        Config(bool useAdaptiveThresholds, std::int64_t referenceTokenCount, std::int64_t shortTermCbwTaperPivot,
               float shortTermCbwTaperExponent, float spotterRescueMinSimilarity,
               float spotterRescueMultiWordMinSimilarity, bool spotterRescueEnabled);

        // The defaults with the environment's overrides (ContextBiasingConstants), read once per
        // process on first use.
        static const Config& defaultConfig();
        // The same values, read now from `environment`.
        static Config fromEnvironment(const Environment& environment);

        bool useAdaptiveThresholds() const { return useAdaptiveThresholds_; }
        std::int64_t referenceTokenCount() const { return referenceTokenCount_; }
        std::int64_t shortTermCbwTaperPivot() const { return shortTermCbwTaperPivot_; }
        float shortTermCbwTaperExponent() const { return shortTermCbwTaperExponent_; }
        float spotterRescueMinSimilarity() const { return spotterRescueMinSimilarity_; }
        float spotterRescueMultiWordMinSimilarity() const { return spotterRescueMultiWordMinSimilarity_; }
        bool spotterRescueEnabled() const { return spotterRescueEnabled_; }

        // The effective context-biasing weight for a term of `tokenCount` CTC tokens: tapered
        // below the pivot, grown above the reference count.
        float adaptiveCbw(float baseCbw, std::int64_t tokenCount) const;

        friend bool operator==(const Config&, const Config&) = default;

    private:
        bool useAdaptiveThresholds_;
        std::int64_t referenceTokenCount_;
        std::int64_t shortTermCbwTaperPivot_;
        float shortTermCbwTaperExponent_;
        float spotterRescueMinSimilarity_;
        float spotterRescueMultiWordMinSimilarity_;
        bool spotterRescueEnabled_;
    };

    // One transcript word.
    struct WordTiming {
        std::string word;
        double startTime = 0;  // seconds
        double endTime = 0;
        // The token timings it was built from; absent when they were not contiguous.
        std::optional<IndexRange> tokenRange;

        friend bool operator==(const WordTiming&, const WordTiming&) = default;
    };

    // One matchable written form of a term.
    struct NormalizedForm {
        std::string normalized;
        std::int64_t wordCount = 0;
        std::optional<std::string> matchedAlias;  // absent for the canonical text

        friend bool operator==(const NormalizedForm&, const NormalizedForm&) = default;
    };

    // One result of the vocabulary lookup of the word-centric search.
    struct CandidateMatch {
        CustomVocabularyTerm term;
        float similarity = 0;
        std::int64_t spanLength = 0;  // words covered, from the looked-up word

        friend bool operator==(const CandidateMatch&, const CandidateMatch&) = default;
    };

    // What the overlap resolution kept, in the order it kept them, and the candidate ids of the
    // ones that lost an overlap.
    struct OverlapResolution {
        std::vector<PendingReplacement> accepted;
        std::set<std::int64_t> losers;
    };

    // Stored state, in this order.
    AppLogger logger;  // category "VocabularyRescorer"
    CtcKeywordSpotter spotter;
    CustomVocabularyContext vocabulary;
    std::shared_ptr<const CtcTokenizer> ctcTokenizer;  // null: none
    bool debugMode = false;
    bool useBKTree = false;  // word-centric pass over the tree instead of the term-centric pass
    std::optional<BKTree> bkTree;
    std::int64_t bkTreeMaxDistance = 3;
    Config config;

    // Loads the tokenizer from `ctcModelDirectory` (else its default folder) and makes a
    // term-centric rescorer without diagnostics. Blocks for the load; its errors propagate.
    static VocabularyRescorer create(CtcKeywordSpotter spotter, CustomVocabularyContext vocabulary, Config config,
                                     const std::optional<std::filesystem::path>& ctcModelDirectory);

    // --- Entry points.

    RescoreOutput ctcTokenRescore(const std::string& transcript, std::span<const TokenTiming> tokenTimings,
                                  const LogProbFrames& logProbs, double frameDuration, float cbw, double marginSeconds,
                                  float minSimilarity) const;
    // The same search and comparisons, reported as evidence instead of text.
    CandidateEvidenceOutput ctcTokenEvaluateCandidates(const std::string& transcript,
                                                       std::span<const TokenTiming> tokenTimings,
                                                       const LogProbFrames& logProbs, double frameDuration,
                                                       float cbw, double marginSeconds, float minSimilarity) const;

    // --- The passes. `collector` is null unless evidence is gathered.

    RescoreOutput rescoreWordCentric(const std::string& transcript, const std::vector<WordTiming>& words,
                                     const LogProbFrames& logProbs, double frameDuration, float cbw,
                                     double marginSeconds, float minSimilarity,
                                     CandidateEvidenceCollector* collector) const;
    RescoreOutput rescoreTermCentric(const std::string& transcript, const std::vector<WordTiming>& words,
                                     const LogProbFrames& logProbs, double frameDuration, float cbw,
                                     double marginSeconds, float minSimilarity,
                                     CandidateEvidenceCollector* collector) const;

    // Proposes the terms the spotter hears over the words, appending accepted candidates.
    void rescueWithSpotter(const std::vector<WordTiming>& words, const LogProbFrames& logProbs,
                           const std::unordered_set<std::string>& vocabularyForms,
                           std::vector<PendingReplacement>& pending, CandidateEvidenceCollector* collector,
                           double frameDuration, float cbw, double marginSeconds) const;
    // The consecutive word indices a detection covers, or the nearest word within maxDistance.
    std::vector<std::int64_t> wordSpanForDetection(double start, double end, double maxDistance,
                                                   const std::vector<WordTiming>& words) const;
    // (index, seconds) of the word whose midpoint is nearest, the earliest on ties.
    static std::optional<std::pair<std::int64_t, double>> nearestWordByMidpoint(double time,
                                                                               const std::vector<WordTiming>& words);

    // --- Candidate search.

    // Terms that the word, alone or run together with up to three following words, may be a
    // misrecognition of; best first, the longer span first on equal similarity.
    std::vector<CandidateMatch> findCandidates(const std::string& word, const std::vector<std::string>& followingWords,
                                               float minSimilarity,
                                               std::optional<float> lowestTermSimilarity) const;
    // The same lookup with the floor first and the default second.
    std::vector<CandidateMatch> findCandidateTerms(const std::string& word,
                                                   const std::vector<std::string>& followingWords, float threshold,
                                                   float minSimilarity) const {
        return findCandidates(word, followingWords, minSimilarity, threshold);
    }

    // --- CTC comparison.

    CTCMatchResult ctcCompareCandidate(const CTCMatchCandidate& candidate, const LogProbFrames& logProbs,
                                       double frameDuration, float cbw, double marginSeconds) const;
    CTCMatchResult compareCTCScores(const CTCMatchCandidate& candidate, const LogProbFrames& logProbs,
                                    double frameDuration, float cbw, double marginSeconds) const {
        return ctcCompareCandidate(candidate, logProbs, frameDuration, cbw, marginSeconds);
    }
    // The best CTC alignment score of the whole token sequence ending inside frames
    // [startFrame, endFrame), over its non-wildcard count; -infinity when nothing fits.
    static float ctcWindowScore(const LogProbFrames& logProbs, std::span<const std::int64_t> tokenIds,
                                std::int64_t startFrame, std::int64_t endFrame, std::int64_t blankId);

    // --- Guards. The pair is (skip, threshold).

    std::pair<bool, float> checkStopwords(const std::string& phrase, std::int64_t spanLength,
                                          const std::vector<std::string>& spanWords, const std::string& vocabTerm,
                                          float minSimilarity) const;
    std::pair<bool, float> stopwordGuard(const std::string& word, std::int64_t spanLength,
                                         const std::vector<std::string>& spanWords, const std::string& term,
                                         float threshold) const {
        return checkStopwords(word, spanLength, spanWords, term, threshold);
    }
    float shortWordThreshold(const std::string& phrase, const std::string& vocabText, float similarity,
                             float minSimilarity) const;
    // Lower-case English function words: a one-word candidate among them is refused.
    static const std::unordered_set<std::string>& singleWordStopwords();
    // A span holding one of these needs a higher similarity.
    static const std::unordered_set<std::string>& spanStopwords();

    // --- Evidence.

    // Appends the record of a compared candidate and returns its id; nothing without a collector.
    static std::optional<std::int64_t> recordEvidence(const CTCMatchCandidate& candidate, const CTCMatchResult& result,
                                                      CandidateEvidenceCollector* collector);
    // The token range a run of consecutive words covers, when their ranges touch.
    static std::optional<IndexRange> spanTokenRange(const std::vector<std::int64_t>& spanIndices,
                                                    const std::vector<WordTiming>& words);
    static std::optional<IndexRange> tokenRange(const std::vector<std::int64_t>& forSpan,
                                                const std::vector<WordTiming>& words) {
        return spanTokenRange(forSpan, words);
    }

    // --- Overlap resolution and application.

    // Applies the pending replacements that do not overlap to `words` and builds the output.
    RescoreOutput applyPendingReplacements(const std::vector<PendingReplacement>& pending, std::vector<WordTiming>& words,
                                           std::set<std::int64_t>& usedIndices,
                                           std::vector<RescoringResult>& replacements,
                                           CandidateEvidenceCollector* collector) const;
    static OverlapResolution resolveOverlaps(const std::vector<PendingReplacement>& pending,
                                             const std::set<std::int64_t>& taken);

    // --- Vocabulary forms.

    // Every non-empty normalised text and alias of the vocabulary.
    std::unordered_set<std::string> normalizedVocabularyForms() const;
    // The forms of a term, with the aliases of every entry of the same lower-cased text.
    std::vector<NormalizedForm> normalizedForms(const CustomVocabularyTerm& term) const;
};

}  // namespace coravox

template <>
struct std::hash<coravox::VocabularyRescorer::NormalizedForm> {
    std::size_t operator()(const coravox::VocabularyRescorer::NormalizedForm& form) const noexcept {
        std::size_t seed = std::hash<std::string>{}(form.normalized);
        const auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
        mix(std::hash<std::int64_t>{}(form.wordCount));
        mix(std::hash<std::optional<std::string>>{}(form.matchedAlias));
        return seed;
    }
};
