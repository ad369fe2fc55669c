/*
 * Finds places where the transcript's words nearly read as a vocabulary term and replaces them
 * when the audio supports the term. Both public calls turn token timings into words and go through
 * passesDispatch, which picks the term-centric or the word-centric search. A search filters spans
 * of words by text similarity and hands the survivors to PassesSearch::weigh, which compares them
 * against the CTC frames and queues the winners in one shared pending list. Only finish(), called
 * once after the last candidate is queued, settles overlaps and builds the text. With a collector,
 * compared candidates are recorded as evidence too, losers included.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string_view>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/foundation/text/string_utils.h"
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
// The least similarity for a span of several words. It is combined with the term's base by max, so
// a term with its own floor of 0.1 still needs 0.55 here, while a term with a base of 0.7 keeps
// 0.7.
constexpr float passesMultiWordFloor = 0.55f;
// Caps the spans of the multi-word pass. A term whose only form has five words is therefore not
// tried at all by that pass.
constexpr std::int64_t passesMaxPhraseWords = 4;
// With the word itself this allows word-centric spans of up to four words.
constexpr std::int64_t passesMaxFollowingWords = 3;

// The comparison turns times into frame indices, which needs a positive, finite frame length.
bool passesUsableFrameDuration(double frameDuration) { return std::isfinite(frameDuration) && frameDuration > 0; }

// Used before any search starts, so the text is the input byte for byte. A call that gets as far
// as finish() has its text rebuilt from the words instead, which does not keep line breaks or runs
// of spaces.
Rescorer::RescoreOutput passesUnchanged(const std::string& transcript) {
    return Rescorer::RescoreOutput{transcript, {}, false, {}};
}

// Writes one debug record per line. It does not test debugMode itself; callers do, so that the
// lines are not even built in a quiet run.
void passesLog(const Rescorer& rescorer, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) rescorer.logger.debug(line);
}

// Counts what a reader sees as characters, not bytes: "Zürich" has length 6 although its UTF-8
// form is longer. The limits on term length are compared with this number.
std::int64_t passesLength(const std::string& text) { return static_cast<std::int64_t>(platform::text::graphemeCount(text)); }

// The term's CTC ids when present (even empty), else its recogniser ids.
const std::optional<std::vector<std::int64_t>>& passesTokens(const CustomVocabularyTerm& term) {
    // Returns a reference into the term, so it is valid only while the term lives. Present but
    // empty CTC ids are returned as they are, and the callers then skip the term instead of trying
    // its recogniser ids.
    return term.ctcTokenIds ? term.ctcTokenIds : term.tokenIds;
}

// Joins the words as they were transcribed, with case and punctuation, by single spaces: words
// {"note", "book"} from 0 with count 2 give "note book". The caller must keep first + count within
// the list.
std::string passesJoinedWords(const std::vector<Rescorer::WordTiming>& words, std::size_t first, std::size_t count) {
    std::string phrase;
    for (std::size_t k = first; k < first + count; ++k) {
        if (k > first) phrase += ' ';
        phrase += words[k].word;
    }
    return phrase;
}

// The consecutive word indices of a span: first 1 and count 3 give {1, 2, 3}.
std::vector<std::int64_t> passesSpan(std::size_t first, std::size_t count) {
    std::vector<std::int64_t> indices(count);
    for (std::size_t k = 0; k < count; ++k) indices[k] = static_cast<std::int64_t>(first + k);
    return indices;
}

// levenshteinSimilarity of two normalised texts. Texts of plain ASCII (no capitals, no carriage
// return) have one character per byte and nothing to lower-case, so their distance is taken over
// the bytes: the same value without the Unicode machinery that the search would otherwise pay for
// at every word and term.
bool passesPlainAscii(std::string_view text) {
    // The cast matters because char may be signed: a byte of 0x80 or more would then be negative
    // and pass the test against 0x80. Carriage return is excluded because CR followed by LF is one
    // character but two bytes.
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x80 && byte != '\r' && !(byte >= 'A' && byte <= 'Z');
    });
}

// Unit-cost edit distance over bytes; words and terms are short, so one row on the stack.
std::int64_t passesByteDistance(std::string_view a, std::string_view b) {
    constexpr std::size_t stackColumns = 64;
    // The row needs one entry more than b has bytes, so 63 bytes is the longest b that fits the
    // array. Longer texts take the general function.
    if (b.size() >= stackColumns) {
        return StringUtils::levenshteinDistance(std::span<const char>(a.data(), a.size()),
                                                std::span<const char>(b.data(), b.size()));
    }
    std::array<std::int32_t, stackColumns> row;
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = static_cast<std::int32_t>(j);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Keeps the previous row's value from one column to the left. It has to be saved
        // separately because the single row is overwritten from left to right.
        std::int32_t diagonal = row[0];
        row[0] = static_cast<std::int32_t>(i);
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::int32_t above = row[j];
            // The cheapest of a substitution (free when the bytes are equal), an insertion and a
            // deletion. The old value in row[j] was saved in `above` first, since it becomes the
            // diagonal of the next column.
            row[j] = std::min({diagonal + (a[i - 1] == b[j - 1] ? 0 : 1), row[j - 1] + 1, above + 1});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// One minus the distance divided by the longer length. "note book" against "notebook" is one edit
// in nine characters, so 1 - 1/9 = 0.889.
float passesSimilarity(std::string_view a, std::string_view b) {
    if (!passesPlainAscii(a) || !passesPlainAscii(b)) return levenshteinSimilarity(a, b);
    const std::size_t longer = std::max(a.size(), b.size());
    // Two empty texts count as equal; without this line the division would be 0 by 0.
    if (longer == 0) return 1.0f;
    return 1.0f - static_cast<float>(passesByteDistance(a, b)) / static_cast<float>(longer);
}

// The normalised texts of one term's forms. The searches use them to tell a phrase that is this
// term's own alias from one that belongs to another term.
std::unordered_set<std::string> passesOwnForms(const std::vector<Rescorer::NormalizedForm>& forms) {
    std::unordered_set<std::string> own;
    for (const Rescorer::NormalizedForm& form : forms) own.insert(form.normalized);
    return own;
}

// What every candidate of one search shares: its inputs and its two sinks, the pending list and
// the optional evidence collector.
struct PassesSearch {
    // The inputs and the pending list are held by reference, so a search must not outlive the call
    // that made it. The spotter rescue appends to the same pending list directly, without going
    // through this struct.
    const Rescorer& rescorer;
    const std::vector<Rescorer::WordTiming>& words;
    const LogProbFrames& logProbs;
    double frameDuration;
    float cbw;
    double marginSeconds;
    std::vector<Rescorer::PendingReplacement>& pending;
    CandidateEvidenceCollector* collector;
    // normalizeForMatching of every word, and of the phrases asked for, each made once per call
    // rather than once per term.
    std::vector<std::string> normalizedWords;
    // Keyed by first word and word count. A phrase that normalises to nothing is stored as well,
    // so it is not worked out again for the next term.
    std::map<std::pair<std::size_t, std::size_t>, std::string> normalizedPhrases;

    PassesSearch(const Rescorer& rescorer, const std::vector<Rescorer::WordTiming>& words,
                 const LogProbFrames& logProbs, double frameDuration, float cbw, double marginSeconds,
                 std::vector<Rescorer::PendingReplacement>& pending, CandidateEvidenceCollector* collector)
        : rescorer(rescorer), words(words), logProbs(logProbs), frameDuration(frameDuration), cbw(cbw),
          marginSeconds(marginSeconds), pending(pending), collector(collector) {
        // Keeps the index of each word: one that normalises to nothing still takes its slot, so
        // normalizedWords[i] belongs to words[i].
        normalizedWords.reserve(words.size());
        for (const Rescorer::WordTiming& word : words) normalizedWords.push_back(normalizeForMatching(word.word));
    }

    // Normalises the joined phrase on first request and returns the stored text later. The
    // reference stays valid while further phrases are added, because std::map does not move its
    // entries.
    const std::string& normalizedPhrase(std::size_t first, std::size_t count) {
        const auto [entry, added] = normalizedPhrases.try_emplace({first, count});
        if (added) entry->second = normalizeForMatching(passesJoinedWords(words, first, count));
        return entry->second;
    }

    // A candidate over words [first, first + count) of the word list.
    Rescorer::CTCMatchCandidate candidate(Rescorer::CandidateOrigin origin, std::string phrase,
                                          const CustomVocabularyTerm& term, std::optional<std::string> alias,
                                          const std::vector<std::int64_t>& tokens, float similarity,
                                          std::size_t first, std::size_t count) const {
        // The count must be at least 1 and the span must lie inside the word list, since the last
        // word's end time is read below.
        std::vector<std::int64_t> indices = passesSpan(first, count);
        // Worked out before the indices are moved into the candidate. Braced initialisers run in
        // order, so a call placed after that move would find the list emptied.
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
        // This is where the audio decides; the checks before it looked at text only, and a full
        // text match can still lose here.
        Rescorer::CTCMatchResult result =
            rescorer.compareCTCScores(candidate, logProbs, frameDuration, cbw, marginSeconds);
        // Recorded before the early return, so the evidence also covers candidates that lost the
        // comparison. The id goes into the pending entry, which ties a later outcome to this
        // record.
        const std::optional<std::int64_t> id = Rescorer::recordEvidence(candidate, result, collector);
        if (!result.shouldReplace) return;
        // Read before the candidate is moved into the pending entry.
        const float similarity = candidate.similarity;
        // The method is const yet can grow the list, because pending is a reference member.
        pending.push_back(Rescorer::PendingReplacement{id, std::move(candidate), std::move(result), similarity});
    }

    // Works on a copy of the words, with no index used and no replacement made yet, so overlaps
    // are judged among the pending entries alone. With nothing pending the text is still rebuilt
    // from the words.
    Rescorer::RescoreOutput finish() const {
        std::vector<Rescorer::WordTiming> working = words;
        std::set<std::int64_t> usedIndices;
        std::vector<Rescorer::RescoringResult> replacements;
        return rescorer.applyPendingReplacements(pending, working, usedIndices, replacements, collector);
    }
};

// One vocabulary term as the term-centric search slides it over the words.
struct PassesTerm {
    // The term and its tokens are borrowed from the vocabulary.
    const CustomVocabularyTerm& term;
    const std::vector<std::int64_t>& tokens;
    // The term's own minimum similarity when it has one, else the one given with the call. Later
    // rules can raise it but do not lower it below this value for fused or multi-word spans.
    float baseThreshold;
    std::string normalizedTerm;
    std::unordered_set<std::string> ownForms;
    // Pointers into the list of forms held by rescoreTermCentric. That list must stay alive and
    // must not grow while they are in use.
    std::vector<const Rescorer::NormalizedForm*> multiWordForms;
    std::vector<const Rescorer::NormalizedForm*> oneWordForms;
};

// The best of some forms for one text: the first of the most similar, when more similar than
// `best` already is.
struct PassesBestForm {
    float similarity = 0;
    // Stays null when no form scores above 0, so the alias is read only after a null check.
    const Rescorer::NormalizedForm* form = nullptr;
};

// A caller can pass in the best result so far to make a new text compete with it. "note" scores
// 0.5 against "notebook"; the fused "notebook" scores 1.0 and takes over. On a tie the earlier
// result stays, so a longer span has to be strictly better to be chosen.
PassesBestForm passesBestForm(const std::vector<const Rescorer::NormalizedForm*>& forms, std::string_view text,
                              PassesBestForm best = {}) {
    for (const Rescorer::NormalizedForm* form : forms) {
        const float similarity = passesSimilarity(text, form->normalized);
        if (similarity > best.similarity) best = {similarity, form};
    }
    return best;
}

// Slides windows of words over the transcript and compares each window's normalised phrase with
// the term's forms of two or more words. Windows may overlap and several may be queued for the
// same term, because overlaps are left to finish().
void passesMultiWord(PassesSearch& search, const PassesTerm& t,
                     const std::unordered_set<std::string>& vocabularyForms) {
    if (t.multiWordForms.empty()) return;
    std::int64_t lo = t.multiWordForms.front()->wordCount;
    std::int64_t largest = lo;
    for (const Rescorer::NormalizedForm* form : t.multiWordForms) {
        lo = std::min(lo, form->wordCount);
        largest = std::max(largest, form->wordCount);
    }
    // One word more than the longest form is tried, so a term transcribed with one word too many
    // still gets a window. Forms of two words give spans of 2 and 3, forms of four words stop at
    // 4, and a lone five-word form gives lo 5 above hi 4, so nothing is tried.
    const std::int64_t hi = std::min(passesMaxPhraseWords, largest + 1);
    const auto wordCount = static_cast<std::int64_t>(search.words.size());
    if (lo > hi || wordCount < lo) return;
    const Rescorer& rescorer = search.rescorer;
    for (std::int64_t length = lo; length <= hi && length <= wordCount; ++length) {
        const auto span = static_cast<std::size_t>(length);
        for (std::size_t start = 0; start + span <= search.words.size(); ++start) {
            const std::string& normalized = search.normalizedPhrase(start, span);
            if (normalized.empty()) continue;
            const PassesBestForm best = passesBestForm(t.multiWordForms, normalized);
            // The words already say the term once case and punctuation are normalised, so there is
            // nothing to replace.
            if (normalized == t.normalizedTerm) continue;
            std::string phrase = passesJoinedWords(search.words, start, span);
            // A phrase that exactly matches a form of another term is left alone: "new jersey" is
            // not offered to "New York" when both are in the vocabulary. An alias of this same
            // term passes on and is weighed.
            if (vocabularyForms.contains(normalized) && !t.ownForms.contains(normalized)) {
                if (rescorer.debugMode) rescorer.logger.debug(RescorerPassLines::multiWordOtherTerm(t.term.text, phrase));
                continue;
            }
            // For example "new yorc" against "new york" is one edit in eight, 0.875, and passes a
            // floor of 0.55.
            if (best.similarity < std::max(passesMultiWordFloor, t.baseThreshold)) continue;
            std::optional<std::string> alias = best.form ? best.form->matchedAlias : std::nullopt;
            search.weigh(search.candidate(Rescorer::CandidateOrigin::termCentricMultiWord, std::move(phrase), t.term,
                                          std::move(alias), t.tokens, best.similarity, start, span));
        }
    }
}

// Compares each word with the term's one-word forms, first alone and then run together with one or
// two following words, without a space. This catches a term that was split in transcription, such
// as "note book" for "notebook". The best of the three readings becomes the single candidate for
// that start word.
void passesSingleWord(PassesSearch& search, const PassesTerm& t,
                      const std::unordered_set<std::string>& vocabularyForms) {
    if (t.oneWordForms.empty()) return;
    const Rescorer& rescorer = search.rescorer;
    const std::vector<Rescorer::WordTiming>& words = search.words;
    const std::vector<std::string>& normalized = search.normalizedWords;
    // Taken from the term's main text, so the length limits for fusing do not change when an alias
    // is the form that matches.
    const std::int64_t termLength = passesLength(t.term.text);
    // Each word's best form alone, made once: a word is also the neighbour of the one before it.
    std::vector<std::optional<PassesBestForm>> alone(words.size());
    // Fills a slot on first use. The vector has its full size from the start, so the returned
    // references stay valid.
    const auto aloneBest = [&](std::size_t k) -> const PassesBestForm& {
        if (!alone[k]) alone[k] = passesBestForm(t.oneWordForms, normalized[k]);
        return *alone[k];
    };
    // Some one-word form is at least 0.9 similar to the word on its own.
    const auto readsAsTerm = [&](std::size_t k) { return aloneBest(k).similarity >= passesNeighbourReadsAsTerm; };

    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = normalized[i];
        if (w.empty() || w == t.normalizedTerm) continue;
        if (vocabularyForms.contains(w) && !t.ownForms.contains(w)) {
            if (rescorer.debugMode) rescorer.logger.debug(RescorerPassLines::singleWordOtherTerm(t.term.text, words[i].word));
            continue;
        }
        // A copy, because a better fused reading may overwrite it while the stored value is still
        // needed for the previous word's neighbour test.
        PassesBestForm best = aloneBest(i);
        std::size_t span = 1;
        // A neighbour that normalises to nothing blocks fusing. If it is the next word, it blocks
        // the three-word reading too, so spans stay contiguous.
        const bool hasNext1 = i + 1 < words.size() && !normalized[i + 1].empty();
        const bool hasNext2 = i + 2 < words.size() && !normalized[i + 2].empty();
        if (hasNext1) {
            const bool next1ReadsAsTerm = readsAsTerm(i + 1);
            // A neighbour that reads as the term by itself must stay its own candidate. For
            // "Blackboards", the word "blackboard" scores 1 - 1/11 = 0.909, so a preceding "black"
            // is not fused with it.
            if (termLength >= 4 && !next1ReadsAsTerm) {
                const PassesBestForm fused = passesBestForm(t.oneWordForms, w + normalized[i + 1], best);
                if (fused.similarity > best.similarity) {
                    best = fused;
                    span = 2;
                }
            }
            // Tried whether or not two words helped, but only for terms of at least eight
            // characters. For "abcdefgh" and the words "abc", "def", "gh" the scores run 0.375,
            // 0.75 and 1.0, so the span ends up as 3.
            if (hasNext2 && termLength >= 8 && !next1ReadsAsTerm && !readsAsTerm(i + 2)) {
                const PassesBestForm fused = passesBestForm(t.oneWordForms, w + normalized[i + 1] + normalized[i + 2], best);
                if (fused.similarity > best.similarity) {
                    best = fused;
                    span = 3;
                }
            }
        }

        // Every guard below only raises the base threshold. Without diagnostics to write, a word
        // that cannot reach it is dropped before the guards measure it.
        if (!rescorer.debugMode && best.similarity < t.baseThreshold) continue;
        // A word standing alone gets the threshold that depends on its length; a fused span gets
        // the multi-word floor instead.
        float threshold = span == 1 ? rescorer.shortWordThreshold(w, t.term.text, best.similarity, t.baseThreshold)
                                    : std::max(passesMultiWordFloor, t.baseThreshold);
        std::vector<std::string> spanWords;
        // Left empty for a single word; the word-centric search follows the same convention when
        // it calls the guard.
        if (span > 1) spanWords.assign(normalized.begin() + static_cast<std::ptrdiff_t>(i),
                                       normalized.begin() + static_cast<std::ptrdiff_t>(i + span));
        // The guard can refuse the span outright or hand back a threshold that replaces the one
        // passed in. The similarity test therefore has to come after it.
        const auto [reject, guarded] =
            rescorer.stopwordGuard(w, static_cast<std::int64_t>(span), spanWords, t.term.text, threshold);
        if (reject) continue;
        threshold = guarded;
        if (best.similarity < threshold) continue;
        std::string phrase = span == 1 ? words[i].word : passesJoinedWords(words, i, span);
        std::optional<std::string> alias = best.form ? best.form->matchedAlias : std::nullopt;
        search.weigh(search.candidate(Rescorer::CandidateOrigin::termCentricSingleWord, std::move(phrase), t.term,
                                      std::move(alias), t.tokens, best.similarity, i, span));
    }
}

// The search the rescorer's switch picks, over the collector when one is given: both entry points
// run exactly this.
Rescorer::RescoreOutput passesDispatch(const Rescorer& rescorer, const std::string& transcript,
                                       const std::vector<Rescorer::WordTiming>& words, const LogProbFrames& logProbs,
                                       double frameDuration, float cbw, double marginSeconds, float minSimilarity,
                                       CandidateEvidenceCollector* collector) {
    // The switch alone decides, whether or not a tree has been set.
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
    // Loaded before the other parts are moved into the result. A load error is passed on to the
    // caller, so no rescorer exists without its tokenizer having been loaded.
    std::shared_ptr<const CtcTokenizer> tokenizer =
        ctcModelDirectory ? CtcTokenizer::load(*ctcModelDirectory) : CtcTokenizer::load();
    // Starts quiet and term-centric, with no tree; the values follow the order of the members, so
    // the two adjacent false values must not be mistaken for each other.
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
    // The searches need whole words with times and indices, while the recogniser's timings are per
    // token.
    const std::vector<WordTiming> words = buildIndexedWordTimings(tokenTimings);
    return passesDispatch(*this, transcript, words, logProbs, frameDuration, cbw, marginSeconds, minSimilarity,
                          nullptr);
}

// Runs the same search as ctcTokenRescore with a collector attached, and returns what was
// considered instead of the new text.
VocabularyRescorer::CandidateEvidenceOutput VocabularyRescorer::ctcTokenEvaluateCandidates(
    const std::string& transcript, std::span<const TokenTiming> tokenTimings, const LogProbFrames& logProbs,
    double frameDuration, float cbw, double marginSeconds, float minSimilarity) const {
    const std::vector<WordTiming> words = buildIndexedWordTimings(tokenTimings);
    std::vector<std::string> baseWords;
    baseWords.reserve(words.size());
    for (const WordTiming& word : words) baseWords.push_back(word.word);
    CandidateEvidenceCollector collector{transcript, baseWords, alignWordsToText(transcript, baseWords), {}};
    // The rescored output is dropped on purpose; the collector has been filled as a side effect,
    // including the outcome of the replacement step.
    passesDispatch(*this, transcript, words, logProbs, frameDuration, cbw, marginSeconds, minSimilarity, &collector);
    return CandidateEvidenceOutput{transcript, std::move(baseWords), std::move(collector.candidates)};
}

// Takes the vocabulary term by term and lets both passes look for it in the words. Candidates from
// different terms meet only in the shared pending list, where finish() settles those that claim
// the same words.
VocabularyRescorer::RescoreOutput VocabularyRescorer::rescoreTermCentric(
    const std::string& transcript, const std::vector<WordTiming>& words, const LogProbFrames& logProbs,
    double frameDuration, float cbw, double marginSeconds, float minSimilarity,
    CandidateEvidenceCollector* collector) const {
    // Tested before the header is logged, so a call without usable input writes no lines and
    // returns the transcript untouched.
    if (words.empty() || logProbs.empty() || !passesUsableFrameDuration(frameDuration)) {
        return passesUnchanged(transcript);
    }
    if (debugMode) {
        passesLog(*this, RescorerPassLines::termCentricHeader(words.size(), logProbs.size(), frameDuration, cbw,
                                                              marginSeconds, minSimilarity));
    }
    // Built once from the whole vocabulary, including terms that the loop below skips, so words
    // that read as a skipped term are still protected.
    const std::unordered_set<std::string> vocabularyForms = normalizedVocabularyForms();
    std::vector<PendingReplacement> pending;
    PassesSearch search(*this, words, logProbs, frameDuration, cbw, marginSeconds, pending, collector);

    for (const CustomVocabularyTerm& term : vocabulary.terms) {
        const std::int64_t length = passesLength(term.text);
        // Counted in characters: with a minimum of 9, "notebook" with 8 is left out of both
        // passes.
        if (length < vocabulary.minTermLength) {
            if (debugMode) logger.debug(RescorerPassLines::termTooShort(term.text, length, vocabulary.minTermLength));
            continue;
        }
        const std::optional<std::vector<std::int64_t>>& tokens = passesTokens(term);
        if (!tokens || tokens->empty()) continue;
        // Has to live until both passes are done, because the term's form lists point into it.
        const std::vector<NormalizedForm> forms = normalizedForms(term);
        if (forms.empty()) continue;

        PassesTerm t{term, *tokens, term.minSimilarity.value_or(minSimilarity), normalizeForMatching(term.text),
                     passesOwnForms(forms), {}, {}};
        for (const NormalizedForm& form : forms) {
            // One term can fill both lists, for instance with a two-word text and a one-word
            // alias. A form with a word count of 0 goes into neither.
            if (form.wordCount >= 2) t.multiWordForms.push_back(&form);
            if (form.wordCount == 1) t.oneWordForms.push_back(&form);
        }
        // The order of the passes sets the order in which candidates are recorded as evidence.
        passesMultiWord(search, t, vocabularyForms);
        passesSingleWord(search, t, vocabularyForms);
    }

    // Runs after the loop and before finish(), so its candidates compete for the same words as
    // those found by text. The limit counts the whole vocabulary, not just the terms that were
    // searched.
    if (config.spotterRescueEnabled() && vocabulary.terms.size() <= passesRescueMaxTerms) {
        rescueWithSpotter(words, logProbs, vocabularyForms, pending, collector, frameDuration, cbw, marginSeconds);
    }
    return search.finish();
}

// Takes the transcript word by word and asks findCandidateTerms which terms the word could begin,
// alone or with the words after it. The gates match those of the term-centric search, but the
// spotter rescue is not part of this path.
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
    const std::unordered_set<std::string> vocabularyForms = normalizedVocabularyForms();
    // The lookup runs at the lowest floor of any term, so that a term with a lower floor than the
    // call's is not lost early. With 0.5 for the call and 0.1 for one term it runs at 0.1, and
    // each match is then held to its own term's base further down.
    float lowestThreshold = minSimilarity;
    for (const CustomVocabularyTerm& term : vocabulary.terms) {
        if (term.minSimilarity) lowestThreshold = std::min(lowestThreshold, *term.minSimilarity);
    }
    std::vector<PendingReplacement> pending;
    PassesSearch search(*this, words, logProbs, frameDuration, cbw, marginSeconds, pending, collector);
    const std::vector<std::string>& normalizedWords = search.normalizedWords;

    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = normalizedWords[i];
        if (word.empty()) continue;
        std::vector<std::string> following;
        for (std::size_t k = i + 1; k < words.size() && k <= i + passesMaxFollowingWords; ++k) {
            // Stops instead of skipping, so following[0] is the very next word and a span length
            // maps directly to consecutive words.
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

        // The same term can turn up more than once for a word, and each match is weighed
        // separately.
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
            // Joins words that are already normalised. None of them is empty, so there are no
            // double spaces and the result can be looked up among the vocabulary's forms.
            for (std::size_t k = 1; k < span; ++k) normalizedPhrase += ' ' + spanWords[k];
            if (normalizeForMatching(term.text) == normalizedPhrase) continue;
            // The term's own forms are built only when the phrase is known to be in the
            // vocabulary, which keeps this cheaper for ordinary words.
            if (vocabularyForms.contains(normalizedPhrase) &&
                !passesOwnForms(normalizedForms(term)).contains(normalizedPhrase)) {
                if (debugMode) logger.debug(RescorerPassLines::wordCentricOtherTerm(term.text, phrase));
                continue;
            }

            const float base = term.minSimilarity.value_or(minSimilarity);
            float threshold = span == 1 ? shortWordThreshold(word, term.text, match.similarity, base)
                                        : std::max(passesMultiWordFloor, base);
            // The words were needed for the phrase above; for a single word the guard is given an
            // empty list, as in the single-word pass.
            if (span == 1) spanWords.clear();
            const auto [reject, guarded] = stopwordGuard(word, spanLength, spanWords, term.text, threshold);
            if (reject) continue;
            threshold = guarded;
            if (match.similarity < threshold) continue;
            // No alias is reported on this path, so evidence from it shows the term only.
            search.weigh(search.candidate(CandidateOrigin::wordCentric, std::move(phrase), term, std::nullopt, *tokens,
                                          match.similarity, i, span));
        }
    }
    return search.finish();
}

}  // namespace coravox
