// The rescorer's steps over one candidate at a time: the vocabulary lookup of a word, the
// stopword and length guards, the CTC comparison, and the overlap resolution that ends a rescore.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <string_view>

#include "engine/foundation/text/number_text.h"
#include "engine/vocabulary/rescorer/rescorer_step_diagnostics.h"
#include "engine/vocabulary/rescorer/rescorer_text.h"
#include "engine/vocabulary/rescorer/vocabulary_rescorer.h"
#include "platform/text/text.h"

namespace coravox {

namespace rescorer_steps {
namespace {

// Counts graphemes rather than bytes, so "cafe" with a combining accent on the e is 4 although it
// takes six bytes. The result is signed so that it mixes with the signed lengths and limits used
// below.
std::int64_t characterCount(std::string_view text) {
    return static_cast<std::int64_t>(platform::text::graphemeCount(text));
}

// Splits at the space character alone and drops the empty pieces that leading, trailing or doubled
// spaces would give. The views point into `text`, so the caller's string must outlive them.
std::vector<std::string_view> spaceSeparatedWords(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    while (start <= text.size()) {
        // When no space is left, find gives npos and the minimum turns it into the end of the
        // text. The next start is then size + 1, which ends the loop after the last word.
        const std::size_t end = std::min(text.find(' ', start), text.size());
        if (end > start) words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// Joins the first `count` words, or as many as there are. An empty word still brings its space:
// {"york", ""} with a count of 2 gives "york" and a trailing space.
std::string joined(const std::vector<std::string>& words, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count && i < words.size(); ++i) {
        if (i > 0) text += ' ';
        text += words[i];
    }
    return text;
}

// Whole frames in a number of seconds, truncated toward zero. Times and durations that are not
// finite, or frames beyond any clip, saturate so that the window arithmetic cannot overflow.
std::int64_t wholeFrames(double seconds, double frameDuration) {
    // A span time and a margin may both saturate and then be added or subtracted. Twice 4.0e18 is
    // 8.0e18, still inside the signed 64-bit range of about 9.2e18.
    constexpr double limit = 4.0e18;
    const double frames = std::trunc(seconds / frameDuration);
    // Zero seconds over a zero frame duration is not a number. It would pass both limit checks
    // below, and converting it to an integer is undefined, so it is caught first.
    if (std::isnan(frames)) return 0;
    if (frames >= limit) return static_cast<std::int64_t>(limit);
    if (frames <= -limit) return -static_cast<std::int64_t>(limit);
    return static_cast<std::int64_t>(frames);
}

// The BK-tree radius for a query: max(|q|, 3) × (1 − floor), truncated, at most `cap`.
std::int64_t searchRadius(std::string_view query, float floor, std::int64_t cap) {
    // Words under three characters search as if they had three. One letter at a floor of 0.5 gets
    // trunc(3 × 0.5) = 1 edit, where its real length would give 0.
    const float length = static_cast<float>(std::max<std::int64_t>(characterCount(query), 3));
    const float radius = std::trunc(length * (1.0f - floor));
    // A floor that is not a number cannot narrow the search: the thresholds decide alone.
    if (std::isnan(radius) || radius >= static_cast<float>(cap)) return cap;
    // Any negative radius finds nothing; -1 stands for all of them.
    if (radius < 0) return -1;
    // The cap has already been compared as a float, so a huge radius never reaches this
    // conversion. A floor slightly above 1 can still end here as 0: 3 × (1 − 1.2) = −0.6 truncates
    // to zero, which allows exact matches.
    return static_cast<std::int64_t>(radius);
}

// A candidate that could not be compared: the term's own score, unboosted, and nothing replaced.
VocabularyRescorer::CTCMatchResult uncomparedResult(float vocabScore, const std::string& vocabTerm, std::string reason) {
    // The decision flags, the raw original score and the boost are left at their defaults. The
    // term is returned as spelled, without the capital transfer that a full comparison does.
    VocabularyRescorer::CTCMatchResult result;
    result.originalScore = -std::numeric_limits<float>::infinity();
    result.boostedVocabScore = vocabScore;
    result.rawVocabularyCTCScore = finiteOrNone(vocabScore);
    result.replacement = vocabTerm;
    result.reason = std::move(reason);
    return result;
}

}  // namespace
}  // namespace rescorer_steps

// --- Candidate search.

std::vector<VocabularyRescorer::CandidateMatch> VocabularyRescorer::findCandidates(
    const std::string& word, const std::vector<std::string>& followingWords, float minSimilarity,
    std::optional<float> lowestTermSimilarity) const {
    using namespace rescorer_steps;
    // Collects matches for `word` alone, for it run together with the next one or two words, and
    // for phrases of two to four words. The tree and the scan both pass through `keep`, and a sort
    // then ranks the result. One term may appear several times, for different spans or for both
    // forms of the same span, because nothing is merged.
    std::vector<CandidateMatch> candidates;
    if (word.empty()) return candidates;

    // A term's own threshold replaces the caller's in both directions, whether it is stricter or
    // looser.
    const auto thresholdOf = [&](const CustomVocabularyTerm& term) {
        return term.minSimilarity.value_or(minSimilarity);
    };
    // spanLength is the number of transcript words the match would use up, counted from `word`. A
    // similarity that is not a number fails the >= and is dropped, which also keeps the sort below
    // well defined.
    const auto keep = [&](const CustomVocabularyTerm& term, float similarity, std::int64_t spanLength) {
        if (similarity >= thresholdOf(term)) candidates.push_back({term, similarity, spanLength});
    };
    const std::size_t following = followingWords.size();
    // An empty next word ends the run. Otherwise "ab" plus "" would match as "ab" again while
    // claiming two words.
    const bool firstRunsOn = following >= 1 && !followingWords[0].empty();
    const std::string runTogether2 = firstRunsOn ? word + followingWords[0] : std::string();
    // The third word joins only when the second did, so a run never skips over a word.
    const bool secondRunsOn = following >= 2 && firstRunsOn && !followingWords[1].empty();
    const std::string runTogether3 = secondRunsOn ? runTogether2 + followingWords[1] : std::string();
    // Three very short words are not tried as one: "a", "b", "c" make 3 characters, while "ab",
    // "cd", "ef" make 6 and pass.
    const bool triesSpan3 = secondRunsOn && characterCount(runTogether3) >= 6;
    // Phrases of `word` and the first k − 1 following words, k = 2 … min(following, 3) + 1.
    std::vector<std::string> phrases;
    // With one following word only k = 2 runs; with three or more, k goes to 4. The phrase at
    // index p therefore holds p + 2 words, and the loops below rely on this for the span length.
    for (std::size_t k = 2; following >= 1 && k <= std::min<std::size_t>(following, 3) + 1; ++k) {
        phrases.push_back(word + ' ' + joined(followingWords, k - 1));
    }

    // The tree is used only when it is both switched on and present; otherwise each term is
    // scanned.
    if (useBKTree && bkTree) {
        // The radius has to suit the most permissive term. With a default of 0.52 and a lowest
        // term threshold of 0.3, an eight-character word may reach 5 edits instead of 3, cap
        // permitting. Taking the default alone would hide that term before `keep` could apply its
        // threshold.
        const float floor = std::min(minSimilarity, lowestTermSimilarity.value_or(minSimilarity));
        // The tree only narrows the field by edit distance. The similarity is computed afresh for
        // each hit, and `keep` makes the decision.
        for (const BKTree::SearchResult& found : bkTree->search(word, searchRadius(word, floor, bkTreeMaxDistance))) {
            keep(found.term, levenshteinSimilarity(word, found.normalizedText), 1);
        }
        if (firstRunsOn) {
            for (const BKTree::SearchResult& found :
                 bkTree->search(runTogether2, searchRadius(runTogether2, floor, bkTreeMaxDistance))) {
                // Run-together text uses the length-penalized similarity, here and in the scan, so
                // a joined span of a different length from the term ranks lower than plain edit
                // distance would put it.
                keep(found.term, lengthPenalizedSimilarity(runTogether2, found.normalizedText), 2);
            }
        }
        if (triesSpan3) {
            for (const BKTree::SearchResult& found :
                 bkTree->search(runTogether3, searchRadius(runTogether3, floor, bkTreeMaxDistance))) {
                keep(found.term, lengthPenalizedSimilarity(runTogether3, found.normalizedText), 3);
            }
        }
        // Phrases get one more edit than the cap for single words. The term's word count is not
        // checked on this path, so the one-word term "newyork" can also be found by the phrase
        // "new york".
        for (std::size_t p = 0; p < phrases.size(); ++p) {
            const std::string& phrase = phrases[p];
            for (const BKTree::SearchResult& found :
                 bkTree->search(phrase, searchRadius(phrase, floor, bkTreeMaxDistance + 1))) {
                keep(found.term, levenshteinSimilarity(phrase, found.normalizedText), static_cast<std::int64_t>(p) + 2);
            }
        }
    } else {
        for (const CustomVocabularyTerm& term : vocabulary.terms) {
            const std::string normalized = normalizeForMatching(term.text);
            // A term that normalizes to nothing is skipped, so that a low threshold cannot let it
            // match.
            if (normalized.empty()) continue;
            if (spaceSeparatedWords(normalized).size() > 1) {
                // A phrase term is matched only by a phrase of as many words or more.
                for (std::size_t p = 0; p < phrases.size(); ++p) {
                    // Each phrase from two words up is scored, whatever the number of words in the
                    // term, and the threshold decides.
                    keep(term, levenshteinSimilarity(phrases[p], normalized), static_cast<std::int64_t>(p) + 2);
                }
                // Ending here keeps a phrase term away from the single word and the joined words:
                // "newyork" does not find "New York" on this path.
                continue;
            }
            keep(term, levenshteinSimilarity(word, normalized), 1);
            if (firstRunsOn) keep(term, lengthPenalizedSimilarity(runTogether2, normalized), 2);
            if (triesSpan3) keep(term, lengthPenalizedSimilarity(runTogether3, normalized), 3);
        }
    }

    // The longer span wins a tie, so a joined match at 1.0 comes before a one-word match at 1.0.
    // Full ties stay in the order found, which is why the sort has to be stable.
    std::stable_sort(candidates.begin(), candidates.end(), [](const CandidateMatch& a, const CandidateMatch& b) {
        if (a.similarity != b.similarity) return a.similarity > b.similarity;
        return a.spanLength > b.spanLength;
    });
    return candidates;
}

// --- CTC comparison.

float VocabularyRescorer::ctcWindowScore(const LogProbFrames& logProbs, std::span<const std::int64_t> tokenIds,
                                         std::int64_t startFrame, std::int64_t endFrame, std::int64_t blankId) {
    // Keeps only the score of the best alignment. Tokens that do not fit the window give minus
    // infinity, and the comparison below relies on that to replace nothing.
    return CtcDPAlgorithm::bestAlignment(logProbs, tokenIds, startFrame, endFrame, blankId).score;
}

// Scores the term and the words it would replace over the same frames, adds the boost to the term
// alone, and replaces only if the term then comes out ahead. The shared window is what makes the
// two scores comparable.
VocabularyRescorer::CTCMatchResult VocabularyRescorer::ctcCompareCandidate(const CTCMatchCandidate& candidate,
                                                                           const LogProbFrames& logProbs,
                                                                           double frameDuration, float cbw,
                                                                           double marginSeconds) const {
    using namespace rescorer_steps;
    // The margin is truncated to whole frames by itself: 0.24 s at 0.25 s per frame adds none.
    const std::int64_t marginFrames = wholeFrames(marginSeconds, frameDuration);
    // The start is held at frame 0 and the end, which is exclusive, at the frame count. A span of
    // 0.25 to 0.75 s with a 0.5 s margin, at 0.25 s per frame and four frames, gives 1 − 2 = −1,
    // held to 0, and 3 + 2 = 5, held to 4.
    const std::int64_t startFrame =
        std::max<std::int64_t>(0, wholeFrames(candidate.spanStartTime, frameDuration) - marginFrames);
    const std::int64_t endFrame = std::min<std::int64_t>(
        static_cast<std::int64_t>(logProbs.size()), wholeFrames(candidate.spanEndTime, frameDuration) + marginFrames);
    const std::int64_t blankId = spotter.blankId();
    const auto score = [&](std::span<const std::int64_t> tokens) {
        return ctcWindowScore(logProbs, tokens, startFrame, endFrame, blankId);
    };
    // Scored before the tokenizer check because the result without a comparison reports this score
    // too.
    const float vocabScore = score(candidate.vocabTokens);
    if (!ctcTokenizer) {
        if (debugMode) logger.debug(RescorerStepDiagnostics::noTokenizer(candidate.originalPhrase));
        return uncomparedResult(vocabScore, candidate.vocabTerm, "No tokenizer available");
    }
    const BpeTokenizer& bpe = *ctcTokenizer->bpeTokenizer();

    // The term may also be heard without the word boundary in front.
    std::vector<std::int64_t> chosenTokens = candidate.vocabTokens;
    float bestVocabScore = vocabScore;
    std::vector<std::int64_t> bareTokens = bpe.encode(candidate.vocabTerm, false, false);
    // An empty encoding, or one equal to the term's own tokens, could not change the outcome, so a
    // second alignment is skipped.
    if (!bareTokens.empty() && bareTokens != candidate.vocabTokens) {
        const float bareScore = score(bareTokens);
        // A tie keeps the term's own tokens. The choice matters beyond the score, since the token
        // count feeds the adaptive boost below.
        if (bareScore > bestVocabScore) {
            chosenTokens = std::move(bareTokens);
            bestVocabScore = bareScore;
        }
    }

    // The phrase is encoded with the word boundary only; unlike the term, it gets no second
    // spelling.
    const std::vector<std::int64_t> phraseTokens = bpe.encode(candidate.originalPhrase, false, true);
    // Without this exit the phrase would score minus infinity, and a term with any finite score
    // would replace it.
    if (phraseTokens.empty()) {
        if (debugMode) logger.debug(RescorerStepDiagnostics::emptyPhraseTokens(candidate.originalPhrase));
        return uncomparedResult(bestVocabScore, candidate.vocabTerm, "Empty tokens for original phrase");
    }

    const float originalScore = score(phraseTokens);
    // The boost is computed from the spelling that won, so it has to follow the choice above. In
    // adaptive mode a base of 0.25 can stay 0.25 for three tokens and grow to about 0.28 for four.
    const float effectiveBoost = config.adaptiveCbw(cbw, static_cast<std::int64_t>(chosenTokens.size()));
    const float boostedVocabScore = bestVocabScore + effectiveBoost;
    // Strictly greater: a tie keeps the words, and so does a score that is not a number.
    const bool shouldReplace = boostedVocabScore > originalScore;

    if (debugMode) {
        const RescorerStepDiagnostics::ComparisonFigures figures{
            .originalPhrase = candidate.originalPhrase,
            .vocabTerm = candidate.vocabTerm,
            .similarity = candidate.similarity,
            .spanLength = candidate.spanLength,
            .spanStartTime = candidate.spanStartTime,
            .spanEndTime = candidate.spanEndTime,
            .originalScore = originalScore,
            .bestVocabScore = bestVocabScore,
            .boundarySpelling = chosenTokens == candidate.vocabTokens,
            .adaptive = config.useAdaptiveThresholds(),
            .cbw = cbw,
            .effectiveBoost = effectiveBoost,
            .chosenTokenCount = static_cast<std::int64_t>(chosenTokens.size()),
            .boostedVocabScore = boostedVocabScore,
            .shouldReplace = shouldReplace,
        };
        for (const std::string& line : RescorerStepDiagnostics::comparison(figures)) logger.debug(line);
    }

    const std::vector<std::string_view> phraseWords = spaceSeparatedWords(candidate.originalPhrase);
    // A phrase that is empty or only spaces has no first word, so the phrase itself stands in and
    // front() is never called on an empty list.
    const std::string_view firstWord =
        phraseWords.empty() ? std::string_view(candidate.originalPhrase) : phraseWords.front();

    CTCMatchResult result;
    result.shouldReplace = shouldReplace;
    // Set even when neither side fits the window. A caller tells that case apart by the absent raw
    // scores.
    result.comparisonWasPerformed = true;
    result.originalScore = originalScore;
    result.boostedVocabScore = boostedVocabScore;
    // The raw figures become absent when they are infinite or not a number, while originalScore
    // and boostedVocabScore keep such values as they are.
    result.rawVocabularyCTCScore = finiteOrNone(bestVocabScore);
    result.rawOriginalCTCScore = finiteOrNone(originalScore);
    result.effectiveBoost = finiteOrNone(effectiveBoost);
    // Filled in whatever the decision, so a caller must look at shouldReplace before using it. The
    // phrase "Kat" turns the term "cat" into "Cat".
    result.replacement = transferLeadingCapital(firstWord, candidate.vocabTerm);
    result.reason = std::string(candidate.spanLength >= 2 ? "CTC-vs-CTC (multi-word)" : "CTC-vs-CTC") + ": '" +
                    candidate.vocabTerm + "'=" + twoDecimalsText(boostedVocabScore) +
                    (shouldReplace ? " > '" : " <= '") + candidate.originalPhrase +
                    "'=" + twoDecimalsText(originalScore);
    return result;
}

// --- Guards.

const std::unordered_set<std::string>& VocabularyRescorer::spanStopwords() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The entries are lower case and lookups are exact, so "The" is not found.
    static const std::unordered_set<std::string> words{
        "a",    "an",   "the",   "some",  "any", "no",    "every", "each",  "all",   "and",    "or",      "but",
        "so",   "if",   "then",  "than",  "as",  "in",    "on",    "at",    "to",    "for",    "of",      "with",
        "by",   "from", "up",    "down",  "out", "about", "into",  "over",  "after", "before", "between", "under",
        "is",   "are",  "was",   "were",  "be",  "been",  "being", "am",    "have",  "has",    "had",     "do",
        "does", "did",  "will",  "would", "can", "could", "i",     "you",   "he",    "she",    "it",      "we",
        "they", "me",   "him",   "her",   "us",  "them",  "my",    "your",  "his",   "its",    "our",     "their",
        "this", "that", "these", "those", "who", "what",  "which", "where", "when",  "how",    "why"};
    return words;
}

const std::unordered_set<std::string>& VocabularyRescorer::singleWordStopwords() {
    static const std::unordered_set<std::string> words = [] {
        // Starts from the span set, so a word added there also counts for single words. The words
        // below bar only a one-word replacement: "first" is skipped alone, but "first edition"
        // keeps its threshold.
        std::unordered_set<std::string> all = spanStopwords();
        for (const char* word : {"go",   "goes", "went", "come", "comes", "came", "get",   "got",   "take",  "took",
                                 "make", "made", "say",  "said", "see",   "saw",  "know",  "knew",  "think", "thought",
                                 "just", "also", "only", "even", "still", "now",  "here",  "there", "very",  "well",
                                 "back", "way",  "own",  "new",  "old",   "good", "great", "first", "last"}) {
            all.insert(word);
        }
        return all;
    }();
    return words;
}

// Returns whether to skip the candidate, and the threshold to apply if not. A stopword standing
// alone is skipped outright; a span holding one is never skipped but must match more closely.
std::pair<bool, float> VocabularyRescorer::checkStopwords(const std::string& phrase, std::int64_t spanLength,
                                                          const std::vector<std::string>& spanWords,
                                                          const std::string& vocabTerm, float minSimilarity) const {
    if (spanLength == 1) {
        if (!singleWordStopwords().contains(phrase)) return {false, minSimilarity};
        if (debugMode) logger.debug(RescorerStepDiagnostics::stopword(phrase, vocabTerm));
        return {true, minSimilarity};
    }
    if (spanLength > 1) {
        const auto& stopwords = spanStopwords();
        // For a span only the separate words count, compared exactly, and `phrase` is not read.
        const bool holdsStopword = std::any_of(spanWords.begin(), spanWords.end(),
                                               [&](const std::string& w) { return stopwords.contains(w); });
        if (!holdsStopword) return {false, minSimilarity};
        // The maximum only ever raises: 0.6 becomes 0.85, while 0.9 stays 0.9.
        const float threshold = std::max(ContextBiasingConstants::stopwordSpanSimilarity, minSimilarity);
        if (debugMode) logger.debug(RescorerStepDiagnostics::spanStopword(spanWords, threshold));
        return {false, threshold};
    }
    // A span length of zero or less passes unchanged.
    return {false, minSimilarity};
}

// Raises the threshold when the phrase is both short and clearly shorter than the term, as with
// "nest" against "nestjs": 4 / 6 = 0.67, so 0.6 becomes 0.8. Lengths are in characters, not bytes.
float VocabularyRescorer::shortWordThreshold(const std::string& phrase, const std::string& vocabText, float similarity,
                                             float minSimilarity) const {
    using namespace rescorer_steps;
    const std::int64_t phraseLength = characterCount(phrase);
    // An empty vocabulary text gives an infinite (or undefined) ratio, which raises nothing.
    const float ratio = static_cast<float>(phraseLength) / static_cast<float>(characterCount(vocabText));
    // The test is a negated "both hold" on purpose. Two empty texts give 0 / 0, which fails every
    // comparison, so the threshold is returned unchanged; the same test written with >= and "or"
    // would raise it instead.
    if (!(ratio < ContextBiasingConstants::lengthRatioThreshold &&
          phraseLength <= ContextBiasingConstants::shortWordMaxLength)) {
        return minSimilarity;
    }
    const float threshold = std::max(ContextBiasingConstants::shortWordSimilarity, minSimilarity);
    // Logged only when the candidate would have passed the old threshold, since otherwise the rise
    // changes nothing. The raised value is returned in both cases.
    if (similarity >= minSimilarity && debugMode) {
        logger.debug(RescorerStepDiagnostics::shortWord(phrase, ratio, threshold));
    }
    return threshold;
}

// --- Overlap resolution and application.

VocabularyRescorer::OverlapResolution VocabularyRescorer::resolveOverlaps(
    const std::vector<PendingReplacement>& pending, const std::set<std::int64_t>& taken) {
    // Greedy: the candidates are taken in sorted order, and each one claims its words if none is
    // claimed yet. The copies made here and for `claimed` leave the caller's list and set
    // untouched.
    std::vector<PendingReplacement> ordered = pending;
    sortPendingReplacements(ordered);
    std::set<std::int64_t> claimed = taken;
    OverlapResolution resolution;
    for (PendingReplacement& replacement : ordered) {
        const std::vector<std::int64_t>& indices = replacement.candidate.spanIndices;
        // One shared word is enough to lose. A candidate without words overlaps nothing and is
        // always accepted.
        const bool overlaps =
            std::any_of(indices.begin(), indices.end(), [&](std::int64_t index) { return claimed.contains(index); });
        if (overlaps) {
            // A loser without an id is dropped silently, as there is nothing to report it by.
            if (replacement.candidateID) resolution.losers.insert(*replacement.candidateID);
            continue;
        }
        // The words must be claimed before the move on the next line, because `indices` refers
        // into the replacement being moved.
        claimed.insert(indices.begin(), indices.end());
        resolution.accepted.push_back(std::move(replacement));
    }
    return resolution;
}

// Filters, resolves and writes the replacements, then rebuilds the text. `words` is edited in
// place and keeps its size and times, while `usedIndices` and `replacements` grow, so a later call
// with the same ones respects this one.
VocabularyRescorer::RescoreOutput VocabularyRescorer::applyPendingReplacements(
    const std::vector<PendingReplacement>& pending, std::vector<WordTiming>& words, std::set<std::int64_t>& usedIndices,
    std::vector<RescoringResult>& replacements, CandidateEvidenceCollector* collector) const {
    // The passes never propose words outside the list; a span that did could not be written, so
    // it is left out before it can take words from another candidate.
    const auto withinWords = [&](const PendingReplacement& replacement) {
        return std::all_of(
            replacement.candidate.spanIndices.begin(), replacement.candidate.spanIndices.end(),
            [&](std::int64_t index) { return index >= 0 && index < static_cast<std::int64_t>(words.size()); });
    };
    std::vector<PendingReplacement> writable;
    writable.reserve(pending.size());
    std::copy_if(pending.begin(), pending.end(), std::back_inserter(writable), withinWords);

    const OverlapResolution resolution = resolveOverlaps(writable, usedIndices);
    std::set<std::int64_t> applied;
    for (const PendingReplacement& replacement : resolution.accepted) {
        const std::vector<std::int64_t>& indices = replacement.candidate.spanIndices;
        // A candidate without words writes nothing and is not recorded, yet its id still counts as
        // applied below.
        if (!indices.empty()) {
            const std::int64_t first = indices.front();
            // The whole replacement goes into the first word of the span and the others are
            // emptied, not erased. The indices of later replacements therefore stay valid.
            words[static_cast<std::size_t>(first)].word = replacement.result.replacement;
            for (std::size_t i = 1; i < indices.size(); ++i) {
                // A repeat of the first index must not wipe the replacement just written.
                if (indices[i] != first) words[static_cast<std::size_t>(indices[i])].word.clear();
            }
            usedIndices.insert(indices.begin(), indices.end());
            replacements.push_back({replacement.candidate.originalPhrase, replacement.result.originalScore,
                                    replacement.result.replacement, replacement.result.boostedVocabScore, true,
                                    replacement.result.reason});
        }
        if (replacement.candidateID) applied.insert(*replacement.candidateID);
    }
    // Receives only the ids that were applied. A candidate dropped for lying outside the words is
    // thus marked like one that lost an overlap.
    if (collector) markEvidenceOutcomes(collector->candidates, applied);

    std::string text;
    for (const WordTiming& word : words) {
        // Skipping the emptied words avoids double spaces in the text.
        if (word.word.empty()) continue;
        if (!text.empty()) text += ' ';
        text += word.word;
    }
    if (debugMode) {
        for (const std::string& line : RescorerStepDiagnostics::finalLines(text, replacements.size()))
            logger.debug(line);
    }
    RescoreOutput output;
    output.text = std::move(text);
    // The whole list is copied, including entries it held before this call, so wasModified can be
    // true when nothing was applied here.
    output.replacements = replacements;
    output.wasModified = !replacements.empty();
    return output;
}

}  // namespace coravox
