/*
 * Looks for vocabulary terms the spotter hears in the audio frames and proposes them in place of
 * the transcript words spoken at that time, even where the spelling is far apart. Each detection
 * is mapped to a short run of words by time, then passes text gates that drop stopwords, words
 * already reading as a term and spellings under a similarity floor. What is left goes to the CTC
 * comparison, which alone decides whether a replacement is queued. Results are appended to the
 * caller's pending list, and evidence goes to the collector. Words should arrive in time order,
 * since the mapping stops at the first word that starts after the detection.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/vocabulary/rescorer/rescorer_pass_lines.h"
#include "engine/vocabulary/rescorer/rescorer_text.h"
#include "engine/vocabulary/rescorer/vocabulary_rescorer.h"
#include "platform/text/text.h"

namespace coravox {

namespace {

using Detection = CtcKeywordSpotter::KeywordDetection;

// The rescue listens for terms far below the spotter's own default floor: the CTC comparison
// decides afterwards.
constexpr float rescueMinSpotterScore = -10.0f;
// A detection covering more words than this is dropped whole, not trimmed to fit.
constexpr std::size_t rescueMaxSpanWords = 4;
// Seconds between the midpoint of a detection and that of a word, used only when the detection
// overlaps no word.
constexpr double rescueMaxNearestDistance = 0.5;

}  // namespace

void VocabularyRescorer::rescueWithSpotter(const std::vector<WordTiming>& words, const LogProbFrames& logProbs,
                                           const std::unordered_set<std::string>& vocabularyForms,
                                           std::vector<PendingReplacement>& pending,
                                           CandidateEvidenceCollector* collector, double frameDuration, float cbw,
                                           double marginSeconds) const {
    std::vector<Detection> detections =
        spotter.spotKeywordsFromLogProbs(logProbs, frameDuration, vocabulary, rescueMinSpotterScore).detections;
    if (detections.empty()) return;
    // Best score first, because the handled set below keeps the first detection it meets for a
    // term and span. The stable sort leaves equal scores in the spotter's order, so results are
    // repeatable.
    std::stable_sort(detections.begin(), detections.end(),
                     [](const Detection& a, const Detection& b) { return a.score > b.score; });

    const std::unordered_set<std::string>& stopwords = singleWordStopwords();
    // A term over one run of words is weighed once, for its best-scored detection.
    std::unordered_set<std::string> handled;
    for (const Detection& detection : detections) {
        const CustomVocabularyTerm& term = detection.term;
        if (static_cast<std::int64_t>(platform::text::graphemeCount(term.text)) < vocabulary.minTermLength) continue;
        const std::vector<std::int64_t> span =
            wordSpanForDetection(detection.startTime, detection.endTime, rescueMaxNearestDistance, words);
        if (span.empty() || span.size() > rescueMaxSpanWords) continue;
        // A span is an unbroken run of indices, so its first index and length identify it:
        // "quarnel" over word 0 alone gives "quarnel:0:1".
        std::string key = term.textLowercased + ":" + std::to_string(span.front()) + ":" + std::to_string(span.size());
        // The key is taken before the gates below, so a weaker detection of the same term and span
        // is not tried even when the best one is turned down later.
        if (!handled.insert(std::move(key)).second) continue;

        std::string phrase;
        std::vector<std::string> spanWords;
        for (const std::int64_t index : span) {
            const std::string& word = words[static_cast<std::size_t>(index)].word;
            if (!phrase.empty()) phrase += ' ';
            phrase += word;
            // Words are also normalized one by one, because the stopword test needs them
            // separately while the similarity uses the joined phrase.
            spanWords.push_back(normalizeForMatching(word));
        }
        const std::string normalized = normalizeForMatching(phrase);
        const std::vector<NormalizedForm> forms = normalizedForms(term);
        std::unordered_set<std::string> own;
        for (const NormalizedForm& form : forms) own.insert(form.normalized);
        // Words that already read as another term, or as this one, stay as they are.
        if (vocabularyForms.contains(normalized) && !own.contains(normalized)) continue;
        if (normalized == normalizeForMatching(term.text) || own.contains(normalized)) continue;

        // The fallback to tokenIds applies only when ctcTokenIds is absent. A list that is present
        // but empty ends this detection on the next line.
        const std::optional<std::vector<std::int64_t>>& tokens = term.ctcTokenIds ? term.ctcTokenIds : term.tokenIds;
        if (!tokens || tokens->empty()) continue;

        const auto isStopword = [&](const std::string& word) { return stopwords.contains(word); };
        // A longer span is dropped only if all its words are stopwords: "in the" goes, "in lyon"
        // stays.
        if (span.size() == 1 ? isStopword(spanWords.front())
                             : std::all_of(spanWords.begin(), spanWords.end(), isStopword)) {
            continue;
        }

        float best = 0;
        std::optional<std::string> alias;
        // Keeps the alias of the closest form. The strict comparison lets the earlier form win a
        // tie, and if no form scores above 0 then best stays 0 and alias stays empty.
        for (const NormalizedForm& form : forms) {
            const float similarity = levenshteinSimilarity(normalized, form.normalized);
            if (similarity > best) {
                best = similarity;
                alias = form.matchedAlias;
            }
        }
        // The stricter of the term's own floor and the configured one for this span length
        // applies, and a similarity equal to it passes. "corner" against "quarnel" takes 4 edits
        // over 7 letters, about 0.43, so a term floor of 0.7 rejects it even with a configured
        // floor of 0.
        const float floor = std::max(term.minSimilarity.value_or(0.0f),
                                     span.size() == 1 ? config.spotterRescueMinSimilarity()
                                                      : config.spotterRescueMultiWordMinSimilarity());
        if (best < floor) {
            if (debugMode) logger.debug(RescorerPassLines::rescueBelowFloor(term.text, phrase, best, floor, span.size()));
            continue;
        }

        const WordTiming& first = words[static_cast<std::size_t>(span.front())];
        const WordTiming& last = words[static_cast<std::size_t>(span.back())];
        // Frame indices come from these times; a span without finite times cannot be compared.
        if (!std::isfinite(first.startTime) || !std::isfinite(last.endTime)) continue;
        CTCMatchCandidate candidate{CandidateOrigin::spotterRescue,
                                    phrase,
                                    term.text,
                                    std::move(alias),
                                    *tokens,
                                    best,
                                    static_cast<std::int64_t>(span.size()),
                                    span,
                                    tokenRange(span, words),
                                    first.startTime,
                                    last.endTime};
        CTCMatchResult result = compareCTCScores(candidate, logProbs, frameDuration, cbw, marginSeconds);
        // Recorded before the verdict is checked, so comparisons that fail are offered to the
        // collector too. It must also stay ahead of the push below, which moves candidate and
        // result away.
        const std::optional<std::int64_t> id = recordEvidence(candidate, result, collector);
        if (!result.shouldReplace) continue;
        if (debugMode) logger.debug(RescorerPassLines::rescueAccepted(phrase, term.text, detection.score, best));
        pending.push_back(PendingReplacement{id, std::move(candidate), std::move(result), best});
    }
}

// Returns ascending, consecutive word indices, or nothing when no word is close enough. Bounds are
// inclusive: a word that merely touches the start or end of the detection counts as overlapping.
std::vector<std::int64_t> VocabularyRescorer::wordSpanForDetection(double start, double end, double maxDistance,
                                                                   const std::vector<WordTiming>& words) const {
    // Written as a negation so that a NaN time is rejected along with empty and reversed
    // intervals.
    if (words.empty() || !(start < end)) return {};
    std::vector<std::int64_t> overlapping;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i].endTime < start) continue;
        if (words[i].startTime > end) break;
        overlapping.push_back(static_cast<std::int64_t>(i));
    }
    if (!overlapping.empty()) {
        // The first run of consecutive indices: words out of time order can leave gaps.
        std::size_t run = 1;
        while (run < overlapping.size() && overlapping[run] == overlapping[run - 1] + 1) ++run;
        overlapping.resize(run);
        return overlapping;
    }

    // Reached only when the detection overlaps no word, for instance when it falls in a pause.
    const std::optional<std::pair<std::int64_t, double>> nearest = nearestWordByMidpoint((start + end) * 0.5, words);
    if (!nearest) return {};
    const auto [index, distance] = *nearest;
    const std::string& word = words[static_cast<std::size_t>(index)].word;
    // Measured between midpoints, so a long word can be too far although its edge is near: a word
    // at 0–2 s and a detection at 2.1–2.3 s are 1.2 s apart.
    if (distance <= maxDistance) {
        if (debugMode) logger.debug(RescorerPassLines::detectionNearestWord(start, end, word, distance));
        return {index};
    }
    if (debugMode) logger.debug(RescorerPassLines::detectionNearestTooFar(start, end, word, distance, maxDistance));
    return {};
}

std::optional<std::pair<std::int64_t, double>> VocabularyRescorer::nearestWordByMidpoint(
    double time, const std::vector<WordTiming>& words) {
    std::optional<std::pair<std::int64_t, double>> nearest;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const double distance = std::fabs((words[i].startTime + words[i].endTime) * 0.5 - time);
        // The strict comparison keeps the earliest word on a tie. With no words the result stays
        // empty.
        if (!nearest || distance < nearest->second) nearest = std::pair{static_cast<std::int64_t>(i), distance};
    }
    return nearest;
}

}  // namespace coravox
