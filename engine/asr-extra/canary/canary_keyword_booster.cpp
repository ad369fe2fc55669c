/*
 * Spots vocabulary terms in the audio and writes the ones the transcript lacks into it. Detections
 * are first reduced to the best one per lowercased term, then tried one after another against a
 * shared word list that each replacement or insertion changes, so the order of the terms affects
 * the result. For each term the steps are: skip it if present, replace the most similar run of
 * words, or insert it by its start time. Without a detection the transcript comes back untouched;
 * otherwise its words are joined again by single spaces.
 */
#include "engine/asr-extra/canary/canary_keyword_booster.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "engine/vocabulary/ctc/ctc_models.h"
#include "engine/vocabulary/rescorer/rescorer_text.h"
#include "platform/text/text.h"

namespace coravox {
namespace {

// The best detection of one term during one boost.
struct BoostEntry {
    CustomVocabularyTerm term;
    float score = 0;
    double startTime = 0;
};

// Splits at the space character only, so tabs and line breaks stay inside a word. Runs of spaces
// give no empty words: " a  b" gives "a" and "b". When no space is left, end becomes the text's
// size and start moves one past it, which ends the loop.
std::vector<std::string> boosterWords(std::string_view text) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(' ', start), text.size());
        if (end > start) words.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// The caller must keep from + count within words.size(), as the index is not checked. A count of
// zero gives an empty string.
std::string boosterJoined(const std::vector<std::string>& words, std::size_t from, std::size_t count) {
    std::string joined;
    for (std::size_t i = from; i < from + count; ++i) {
        if (i > from) joined += ' ';
        joined += words[i];
    }
    return joined;
}

// Works on Unicode scalars rather than bytes, so a multi-byte punctuation mark is dropped whole
// and no other character is cut apart.
std::string boosterWithoutPunctuation(std::string_view text) {
    std::u32string kept;
    for (const char32_t scalar : platform::text::scalars(text)) {
        if (!platform::text::isPunctuation(platform::text::fromScalars(std::u32string_view(&scalar, 1)))) {
            kept.push_back(scalar);
        }
    }
    return platform::text::fromScalars(kept);
}

}  // namespace

CanaryKeywordBooster::CanaryKeywordBooster(CtcKeywordSpotter spotter, std::shared_ptr<const CtcTokenizer> tokenizer,
                                           float minScore, float minSimilarity, float maxSimilarity, bool insertOnMiss,
                                           float insertScoreFloor)
    : spotter(std::move(spotter)), tokenizer(std::move(tokenizer)), minScore(minScore), minSimilarity(minSimilarity),
      maxSimilarity(maxSimilarity), insertOnMiss(insertOnMiss), insertScoreFloor(insertScoreFloor) {}

CanaryKeywordBooster CanaryKeywordBooster::load(float minScore, float minSimilarity, bool insertOnMiss,
                                                float insertScoreFloor, const ModelHub::TransferContext& context) {
    CtcModels models = CtcModels::downloadAndLoad(std::nullopt, CtcModelVariant::ctc110m, context);
    std::shared_ptr<const CtcTokenizer> tokenizer = CtcTokenizer::load();
    return CanaryKeywordBooster(CtcKeywordSpotter(std::move(models), 1024), std::move(tokenizer), minScore,
                                minSimilarity, 0.97f, insertOnMiss, insertScoreFloor);
}

// Works on a copy, so the caller's vocabulary is unchanged. Without a tokenizer the copy is
// returned as it is, and terms lacking CTC ids still lack them.
CustomVocabularyContext CanaryKeywordBooster::prepareVocabulary(const CustomVocabularyContext& vocabulary) const {
    CustomVocabularyContext prepared = vocabulary;
    if (!tokenizer) return prepared;
    for (CustomVocabularyTerm& term : prepared.terms) {
        // An empty id list counts as missing, just like an absent one.
        if (term.ctcTokenIds && !term.ctcTokenIds->empty()) continue;
        term = CustomVocabularyTerm(term.text, term.weight, term.aliases, term.tokenIds, tokenizer->encode(term.text),
                                    term.minSimilarity);
    }
    return prepared;
}

CanaryKeywordBooster::Result CanaryKeywordBooster::boost(std::string_view transcript,
                                                         std::span<const float> audioSamples,
                                                         const CustomVocabularyContext& vocabulary) const {
    const CustomVocabularyContext prepared = prepareVocabulary(vocabulary);
    const auto spotted = spotter.spotKeywordsWithLogProbs(audioSamples, prepared, minScore);

    std::vector<BoostEntry> entries;
    // Maps a lowercased term to its index in entries, which keeps the order of first detection. An
    // index stays valid while the vector grows, where a pointer might not.
    std::unordered_map<std::string, std::size_t> byKey;
    for (const auto& detection : spotted.detections) {
        // Written as a negated comparison so that a NaN score is dropped too. The sort below
        // relies on this, because NaN would break its ordering.
        if (!(detection.score >= minScore)) continue;
        const std::string& key = detection.term.textLowercased;
        const auto found = byKey.find(key);
        if (found == byKey.end()) {
            byKey.emplace(key, entries.size());
            entries.push_back({detection.term, detection.score, detection.startTime});
        } else if (detection.score > entries[found->second].score) {
            entries[found->second] = {detection.term, detection.score, detection.startTime};
        }
    }

    Result result;
    // Filled before anything is written, so it also names terms that end up skipped.
    for (const BoostEntry& entry : entries) result.detected.push_back(entry.term.text);
    std::sort(result.detected.begin(), result.detected.end());
    if (entries.empty()) {
        result.text = std::string(transcript);
        return result;
    }

    std::vector<std::string> words = boosterWords(transcript);
    // The floor of one millisecond keeps the division by duration defined when there is no audio.
    const double duration =
        std::max(static_cast<double>(audioSamples.size()) / CtcKeywordSpotter::sampleRate, 0.001);
    // Terms with more words go first, so a long term can claim its words before a shorter one
    // changes them. Equal lengths go by higher score, and the stable sort leaves full ties in
    // order of first detection.
    std::stable_sort(entries.begin(), entries.end(), [](const BoostEntry& a, const BoostEntry& b) {
        const std::size_t aWords = boosterWords(a.term.text).size(), bWords = boosterWords(b.term.text).size();
        if (aWords != bWords) return aWords > bWords;
        return a.score > b.score;
    });

    for (const BoostEntry& entry : entries) {
        // Joins the words afresh for each term, so a term written earlier in this loop counts as
        // present. The search ignores case but not punctuation, and it also matches inside longer
        // words.
        if (platform::text::lowercased(boosterJoined(words, 0, words.size())).find(entry.term.textLowercased) !=
            std::string::npos) {
            continue;
        }
        const std::vector<std::string> termWords = boosterWords(entry.term.text);
        const std::size_t n = std::max<std::size_t>(termWords.size(), 1);

        float bestSimilarity = 0.0f;
        std::optional<std::size_t> bestWindow;
        if (words.size() >= n) {
            for (std::size_t start = 0; start + n <= words.size(); ++start) {
                const std::string candidate =
                    boosterWithoutPunctuation(platform::text::lowercased(boosterJoined(words, start, n)));
                const float similarity = levenshteinSimilarity(candidate, entry.term.textLowercased);
                // The strict comparison keeps the leftmost of equally similar windows, and a
                // window with similarity 0 is never chosen.
                if (similarity > bestSimilarity) {
                    bestSimilarity = similarity;
                    bestWindow = start;
                }
            }
        }
        // A window this close is the term as the recogniser spelled it: neither replaced nor
        // doubled by an insertion.
        if (bestWindow && bestSimilarity >= maxSimilarity) continue;
        if (bestWindow && bestSimilarity >= minSimilarity) {
            const auto first = words.begin() + static_cast<std::ptrdiff_t>(*bestWindow);
            // The whole window goes, including punctuation attached to its words. The insert
            // position is computed again from the index because erase invalidates iterators from
            // that point on.
            words.erase(first, first + static_cast<std::ptrdiff_t>(n));
            words.insert(words.begin() + static_cast<std::ptrdiff_t>(*bestWindow), termWords.begin(), termWords.end());
            result.applied.push_back(entry.term.text);
            continue;
        }
        // Reached only when no window was similar enough. An empty word list offers no position to
        // scale, so nothing is inserted there.
        if (insertOnMiss && entry.score >= insertScoreFloor && !words.empty()) {
            // Assumes words are spread evenly over the audio: a start at 6/13 of the duration with
            // four words gives 1.85, rounded to position 2. Words written earlier in the loop are
            // counted as well.
            double ratio = entry.startTime / duration;
            // NaN would pass through clamp and has no valid conversion to an index, so it is
            // caught first. The clamp keeps a start outside the audio at one of the two ends.
            ratio = std::isnan(ratio) ? 0.0 : std::clamp(ratio, 0.0, 1.0);
            const std::size_t position =
                std::min(static_cast<std::size_t>(std::round(static_cast<double>(words.size()) * ratio)), words.size());
            words.insert(words.begin() + static_cast<std::ptrdiff_t>(position), termWords.begin(), termWords.end());
            result.applied.push_back(entry.term.text);
        }
    }
    result.text = boosterJoined(words, 0, words.size());
    return result;
}

}  // namespace coravox
