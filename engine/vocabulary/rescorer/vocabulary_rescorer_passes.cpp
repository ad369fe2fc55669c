#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/vocabulary/rescorer/rescorer_pass_lines.h"
#include "engine/vocabulary/rescorer/rescorer_text.h"
#include "engine/vocabulary/rescorer/vocabulary_rescorer.h"
#include "engine/vocabulary/terms/context_biasing_constants.h"
#include "platform/text/text.h"

namespace coravox {

namespace {

using Rescorer = VocabularyRescorer;

// The rescue runs only for vocabularies this small: it costs a spotter pass over all frames.
constexpr std::size_t passesRescueMaxTerms = 10;
// The fused variants of the single-word pass look at a neighbour only when it does not already
// read as the term on its own.
constexpr float passesNeighbourReadsAsTerm = 0.9f;
constexpr float passesMultiWordFloor = 0.55f;
constexpr std::int64_t passesMaxPhraseWords = 4;
constexpr std::int64_t passesMaxFollowingWords = 3;

// The comparison turns times into frame indices, which needs a positive, finite frame length.
bool passesUsableFrameDuration(double frameDuration) { return std::isfinite(frameDuration) && frameDuration > 0; }

Rescorer::RescoreOutput passesUnchanged(const std::string& transcript) {
    return Rescorer::RescoreOutput{transcript, {}, false, {}};
}

void passesLog(const Rescorer& rescorer, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) rescorer.logger.debug(line);
}

std::int64_t passesLength(const std::string& text) { return static_cast<std::int64_t>(platform::text::graphemeCount(text)); }

// The term's CTC ids when present (even empty), else its recogniser ids.
const std::optional<std::vector<std::int64_t>>& passesTokens(const CustomVocabularyTerm& term) {
    return term.ctcTokenIds ? term.ctcTokenIds : term.tokenIds;
}

std::string passesJoinedWords(const std::vector<Rescorer::WordTiming>& words, std::size_t first, std::size_t count) {
    std::string phrase;
    for (std::size_t k = first; k < first + count; ++k) {
        if (k > first) phrase += ' ';
        phrase += words[k].word;
    }
    return phrase;
}

std::vector<std::int64_t> passesSpan(std::size_t first, std::size_t count) {
    std::vector<std::int64_t> indices(count);
    for (std::size_t k = 0; k < count; ++k) indices[k] = static_cast<std::int64_t>(first + k);
    return indices;
}

std::unordered_set<std::string> passesOwnForms(const std::vector<Rescorer::NormalizedForm>& forms) {
    std::unordered_set<std::string> own;
    for (const Rescorer::NormalizedForm& form : forms) own.insert(form.normalized);
    return own;
}

// What every candidate of one search shares: its inputs and its two sinks, the pending list and
// the optional evidence collector.
struct PassesSearch {
    const Rescorer& rescorer;
    const std::vector<Rescorer::WordTiming>& words;
    const LogProbFrames& logProbs;
    double frameDuration;
    float cbw;
    double marginSeconds;
    std::vector<Rescorer::PendingReplacement>& pending;
    CandidateEvidenceCollector* collector;

    // A candidate over words [first, first + count) of the word list.
    Rescorer::CTCMatchCandidate candidate(Rescorer::CandidateOrigin origin, std::string phrase,
                                          const CustomVocabularyTerm& term, std::optional<std::string> alias,
                                          const std::vector<std::int64_t>& tokens, float similarity,
                                          std::size_t first, std::size_t count) const {
        std::vector<std::int64_t> indices = passesSpan(first, count);
        std::optional<IndexRange> tokenRange = Rescorer::tokenRange(indices, words);
        return Rescorer::CTCMatchCandidate{origin,
                                           std::move(phrase),
                                           term.text,
                                           std::move(alias),
                                           tokens,
                                           similarity,
                                           static_cast<std::int64_t>(count),
                                           std::move(indices),
                                           tokenRange,
                                           words[first].startTime,
                                           words[first + count - 1].endTime};
    }

    // The life cycle of a candidate that passed its search's gates: compared, recorded, and kept
    // for the overlap resolution when the term wins.
    void weigh(Rescorer::CTCMatchCandidate candidate) const {
        // Frame indices come from these times; a span without finite times cannot be compared.
        if (!std::isfinite(candidate.spanStartTime) || !std::isfinite(candidate.spanEndTime)) return;
        Rescorer::CTCMatchResult result =
            rescorer.compareCTCScores(candidate, logProbs, frameDuration, cbw, marginSeconds);
        const std::optional<std::int64_t> id = Rescorer::recordEvidence(candidate, result, collector);
        if (!result.shouldReplace) return;
        const float similarity = candidate.similarity;
        pending.push_back(Rescorer::PendingReplacement{id, std::move(candidate), std::move(result), similarity});
    }

    Rescorer::RescoreOutput finish() const {
        std::vector<Rescorer::WordTiming> working = words;
        std::set<std::int64_t> usedIndices;
        std::vector<Rescorer::RescoringResult> replacements;
        return rescorer.applyPendingReplacements(pending, working, usedIndices, replacements, collector);
    }
};

// One vocabulary term as the term-centric search slides it over the words.
struct PassesTerm {
    const CustomVocabularyTerm& term;
    const std::vector<std::int64_t>& tokens;
    float baseThreshold;
    std::string normalizedTerm;
    std::unordered_set<std::string> ownForms;
    std::vector<const Rescorer::NormalizedForm*> multiWordForms;
    std::vector<const Rescorer::NormalizedForm*> oneWordForms;
};

void passesMultiWord(const PassesSearch& search, const PassesTerm& t,
                     const std::unordered_set<std::string>& vocabularyForms) {
    if (t.multiWordForms.empty()) return;
    std::int64_t lo = t.multiWordForms.front()->wordCount;
    std::int64_t largest = lo;
    for (const Rescorer::NormalizedForm* form : t.multiWordForms) {
        lo = std::min(lo, form->wordCount);
        largest = std::max(largest, form->wordCount);
    }
    const std::int64_t hi = std::min(passesMaxPhraseWords, largest + 1);
    const auto wordCount = static_cast<std::int64_t>(search.words.size());
    if (lo > hi || wordCount < lo) return;
    const Rescorer& rescorer = search.rescorer;
    for (std::int64_t length = lo; length <= hi && length <= wordCount; ++length) {
        const auto span = static_cast<std::size_t>(length);
        for (std::size_t start = 0; start + span <= search.words.size(); ++start) {
            std::string phrase = passesJoinedWords(search.words, start, span);
            const std::string normalized = normalizeForMatching(phrase);
            if (normalized.empty()) continue;
            float best = 0;
            std::optional<std::string> alias;
            for (const Rescorer::NormalizedForm* form : t.multiWordForms) {
                const float similarity = levenshteinSimilarity(normalized, form->normalized);
                if (similarity > best) {
                    best = similarity;
                    alias = form->matchedAlias;
                }
            }
            if (normalized == t.normalizedTerm) continue;
            if (vocabularyForms.contains(normalized) && !t.ownForms.contains(normalized)) {
                if (rescorer.debugMode) rescorer.logger.debug(RescorerPassLines::multiWordOtherTerm(t.term.text, phrase));
                continue;
            }
            if (best < std::max(passesMultiWordFloor, t.baseThreshold)) continue;
            search.weigh(search.candidate(Rescorer::CandidateOrigin::termCentricMultiWord, std::move(phrase), t.term,
                                          std::move(alias), t.tokens, best, start, span));
        }
    }
}

// True when some one-word form of the term is at least 0.9 similar to the word alone.
bool passesReadsAsTerm(const PassesTerm& t, const std::string& word) {
    return std::any_of(t.oneWordForms.begin(), t.oneWordForms.end(), [&](const Rescorer::NormalizedForm* form) {
        return levenshteinSimilarity(word, form->normalized) >= passesNeighbourReadsAsTerm;
    });
}

void passesSingleWord(const PassesSearch& search, const PassesTerm& t,
                      const std::unordered_set<std::string>& vocabularyForms) {
    if (t.oneWordForms.empty()) return;
    const Rescorer& rescorer = search.rescorer;
    const std::vector<Rescorer::WordTiming>& words = search.words;
    const std::int64_t termLength = passesLength(t.term.text);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string w = normalizeForMatching(words[i].word);
        if (w.empty() || w == t.normalizedTerm) continue;
        if (vocabularyForms.contains(w) && !t.ownForms.contains(w)) {
            if (rescorer.debugMode) rescorer.logger.debug(RescorerPassLines::singleWordOtherTerm(t.term.text, words[i].word));
            continue;
        }
        float best = 0;
        std::optional<std::string> alias;
        std::size_t span = 1;
        // A strictly better similarity of `text` with a one-word form takes the lead over `span` words.
        const auto tryForms = [&](const std::string& text, std::size_t count) {
            for (const Rescorer::NormalizedForm* form : t.oneWordForms) {
                const float similarity = levenshteinSimilarity(text, form->normalized);
                if (similarity > best) {
                    best = similarity;
                    alias = form->matchedAlias;
                    span = count;
                }
            }
        };
        tryForms(w, 1);

        std::vector<std::string> spanWords{w};
        if (i + 1 < words.size()) spanWords.push_back(normalizeForMatching(words[i + 1].word));
        if (i + 2 < words.size()) spanWords.push_back(normalizeForMatching(words[i + 2].word));
        const bool hasNext1 = spanWords.size() > 1 && !spanWords[1].empty();
        const bool hasNext2 = spanWords.size() > 2 && !spanWords[2].empty();
        if (hasNext1) {
            const bool next1ReadsAsTerm = passesReadsAsTerm(t, spanWords[1]);
            if (termLength >= 4 && !next1ReadsAsTerm) tryForms(w + spanWords[1], 2);
            if (hasNext2 && termLength >= 8 && !next1ReadsAsTerm && !passesReadsAsTerm(t, spanWords[2])) {
                tryForms(w + spanWords[1] + spanWords[2], 3);
            }
        }

        float threshold = span == 1 ? rescorer.shortWordThreshold(w, t.term.text, best, t.baseThreshold)
                                    : std::max(passesMultiWordFloor, t.baseThreshold);
        spanWords.resize(span == 1 ? 0 : span);
        const auto [reject, guarded] =
            rescorer.stopwordGuard(w, static_cast<std::int64_t>(span), spanWords, t.term.text, threshold);
        if (reject) continue;
        threshold = guarded;
        if (best < threshold) continue;
        std::string phrase = span == 1 ? words[i].word : passesJoinedWords(words, i, span);
        search.weigh(search.candidate(Rescorer::CandidateOrigin::termCentricSingleWord, std::move(phrase), t.term,
                                      std::move(alias), t.tokens, best, i, span));
    }
}

// The search the rescorer's switch picks, over the collector when one is given: both entry points
// run exactly this.
Rescorer::RescoreOutput passesDispatch(const Rescorer& rescorer, const std::string& transcript,
                                       const std::vector<Rescorer::WordTiming>& words, const LogProbFrames& logProbs,
                                       double frameDuration, float cbw, double marginSeconds, float minSimilarity,
                                       CandidateEvidenceCollector* collector) {
    if (rescorer.useBKTree) {
        return rescorer.rescoreWordCentric(transcript, words, logProbs, frameDuration, cbw, marginSeconds,
                                           minSimilarity, collector);
    }
    return rescorer.rescoreTermCentric(transcript, words, logProbs, frameDuration, cbw, marginSeconds, minSimilarity,
                                       collector);
}

}  // namespace

VocabularyRescorer VocabularyRescorer::create(CtcKeywordSpotter spotter, CustomVocabularyContext vocabulary,
                                              Config config,
                                              const std::optional<std::filesystem::path>& ctcModelDirectory) {
    std::shared_ptr<const CtcTokenizer> tokenizer =
        ctcModelDirectory ? CtcTokenizer::load(*ctcModelDirectory) : CtcTokenizer::load();
    return VocabularyRescorer{AppLogger(AppLogger::defaultSubsystem(), "VocabularyRescorer"),
                              std::move(spotter),
                              std::move(vocabulary),
                              std::move(tokenizer),
                              false,
                              false,
                              std::nullopt,
                              ContextBiasingConstants::bkTreeMaxDistance,
                              std::move(config)};
}

VocabularyRescorer::RescoreOutput VocabularyRescorer::ctcTokenRescore(const std::string& transcript,
                                                                      std::span<const TokenTiming> tokenTimings,
                                                                      const LogProbFrames& logProbs,
                                                                      double frameDuration, float cbw,
                                                                      double marginSeconds,
                                                                      float minSimilarity) const {
    const std::vector<WordTiming> words = buildIndexedWordTimings(tokenTimings);
    return passesDispatch(*this, transcript, words, logProbs, frameDuration, cbw, marginSeconds, minSimilarity,
                          nullptr);
}

VocabularyRescorer::CandidateEvidenceOutput VocabularyRescorer::ctcTokenEvaluateCandidates(
    const std::string& transcript, std::span<const TokenTiming> tokenTimings, const LogProbFrames& logProbs,
    double frameDuration, float cbw, double marginSeconds, float minSimilarity) const {
    const std::vector<WordTiming> words = buildIndexedWordTimings(tokenTimings);
    std::vector<std::string> baseWords;
    baseWords.reserve(words.size());
    for (const WordTiming& word : words) baseWords.push_back(word.word);
    CandidateEvidenceCollector collector{transcript, baseWords, alignWordsToText(transcript, baseWords), {}};
    passesDispatch(*this, transcript, words, logProbs, frameDuration, cbw, marginSeconds, minSimilarity, &collector);
    return CandidateEvidenceOutput{transcript, std::move(baseWords), std::move(collector.candidates)};
}

VocabularyRescorer::RescoreOutput VocabularyRescorer::rescoreTermCentric(
    const std::string& transcript, const std::vector<WordTiming>& words, const LogProbFrames& logProbs,
    double frameDuration, float cbw, double marginSeconds, float minSimilarity,
    CandidateEvidenceCollector* collector) const {
    if (words.empty() || logProbs.empty() || !passesUsableFrameDuration(frameDuration)) {
        return passesUnchanged(transcript);
    }
    if (debugMode) {
        passesLog(*this, RescorerPassLines::termCentricHeader(words.size(), logProbs.size(), frameDuration, cbw,
                                                              marginSeconds, minSimilarity));
    }
    const std::unordered_set<std::string> vocabularyForms = normalizedVocabularyForms();
    std::vector<PendingReplacement> pending;
    const PassesSearch search{*this, words, logProbs, frameDuration, cbw, marginSeconds, pending, collector};

    for (const CustomVocabularyTerm& term : vocabulary.terms) {
        const std::int64_t length = passesLength(term.text);
        if (length < vocabulary.minTermLength) {
            if (debugMode) logger.debug(RescorerPassLines::termTooShort(term.text, length, vocabulary.minTermLength));
            continue;
        }
        const std::optional<std::vector<std::int64_t>>& tokens = passesTokens(term);
        if (!tokens || tokens->empty()) continue;
        const std::vector<NormalizedForm> forms = normalizedForms(term);
        if (forms.empty()) continue;

        PassesTerm t{term, *tokens, term.minSimilarity.value_or(minSimilarity), normalizeForMatching(term.text),
                     passesOwnForms(forms), {}, {}};
        for (const NormalizedForm& form : forms) {
            if (form.wordCount >= 2) t.multiWordForms.push_back(&form);
            if (form.wordCount == 1) t.oneWordForms.push_back(&form);
        }
        passesMultiWord(search, t, vocabularyForms);
        passesSingleWord(search, t, vocabularyForms);
    }

    if (config.spotterRescueEnabled() && vocabulary.terms.size() <= passesRescueMaxTerms) {
        rescueWithSpotter(words, logProbs, vocabularyForms, pending, collector, frameDuration, cbw, marginSeconds);
    }
    return search.finish();
}

VocabularyRescorer::RescoreOutput VocabularyRescorer::rescoreWordCentric(
    const std::string& transcript, const std::vector<WordTiming>& words, const LogProbFrames& logProbs,
    double frameDuration, float cbw, double marginSeconds, float minSimilarity,
    CandidateEvidenceCollector* collector) const {
    if (words.empty() || logProbs.empty() || !passesUsableFrameDuration(frameDuration)) {
        return passesUnchanged(transcript);
    }
    if (debugMode) {
        passesLog(*this, RescorerPassLines::wordCentricHeader(words.size(), logProbs.size(), vocabulary.terms.size(),
                                                              frameDuration, cbw, marginSeconds, minSimilarity,
                                                              useBKTree));
    }
    std::vector<std::string> normalizedWords;
    normalizedWords.reserve(words.size());
    for (const WordTiming& word : words) normalizedWords.push_back(normalizeForMatching(word.word));
    const std::unordered_set<std::string> vocabularyForms = normalizedVocabularyForms();
    float lowestThreshold = minSimilarity;
    for (const CustomVocabularyTerm& term : vocabulary.terms) {
        if (term.minSimilarity) lowestThreshold = std::min(lowestThreshold, *term.minSimilarity);
    }
    std::vector<PendingReplacement> pending;
    const PassesSearch search{*this, words, logProbs, frameDuration, cbw, marginSeconds, pending, collector};

    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = normalizedWords[i];
        if (word.empty()) continue;
        std::vector<std::string> following;
        for (std::size_t k = i + 1; k < words.size() && k <= i + passesMaxFollowingWords; ++k) {
            if (normalizedWords[k].empty()) break;
            following.push_back(normalizedWords[k]);
        }
        const std::vector<CandidateMatch> candidates =
            findCandidateTerms(word, following, lowestThreshold, minSimilarity);
        if (candidates.empty()) continue;
        if (debugMode) {
            std::vector<RescorerPassLines::ListedCandidate> listed;
            for (const CandidateMatch& match : candidates) {
                listed.push_back({match.term.text, match.similarity, match.spanLength});
            }
            logger.debug(RescorerPassLines::wordCandidates(words[i].word, listed));
        }

        for (const CandidateMatch& match : candidates) {
            const CustomVocabularyTerm& term = match.term;
            const std::int64_t spanLength = match.spanLength;
            // The lookup covers at most the word and the following words it was given.
            if (spanLength < 1 || static_cast<std::size_t>(spanLength) > following.size() + 1) continue;
            const auto span = static_cast<std::size_t>(spanLength);
            if (passesLength(term.text) < vocabulary.minTermLength) continue;
            const std::optional<std::vector<std::int64_t>>& tokens = passesTokens(term);
            if (!tokens || tokens->empty()) continue;

            std::string phrase = span == 1 ? words[i].word : passesJoinedWords(words, i, span);
            std::vector<std::string> spanWords(normalizedWords.begin() + static_cast<std::ptrdiff_t>(i),
                                               normalizedWords.begin() + static_cast<std::ptrdiff_t>(i + span));
            std::string normalizedPhrase = word;
            for (std::size_t k = 1; k < span; ++k) normalizedPhrase += ' ' + spanWords[k];
            if (normalizeForMatching(term.text) == normalizedPhrase) continue;
            if (vocabularyForms.contains(normalizedPhrase) &&
                !passesOwnForms(normalizedForms(term)).contains(normalizedPhrase)) {
                if (debugMode) logger.debug(RescorerPassLines::wordCentricOtherTerm(term.text, phrase));
                continue;
            }

            const float base = term.minSimilarity.value_or(minSimilarity);
            float threshold = span == 1 ? shortWordThreshold(word, term.text, match.similarity, base)
                                        : std::max(passesMultiWordFloor, base);
            if (span == 1) spanWords.clear();
            const auto [reject, guarded] = stopwordGuard(word, spanLength, spanWords, term.text, threshold);
            if (reject) continue;
            threshold = guarded;
            if (match.similarity < threshold) continue;
            search.weigh(search.candidate(CandidateOrigin::wordCentric, std::move(phrase), term, std::nullopt, *tokens,
                                          match.similarity, i, span));
        }
    }
    return search.finish();
}

}  // namespace coravox
