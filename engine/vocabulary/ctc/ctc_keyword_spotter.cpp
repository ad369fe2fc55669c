/*
 * Matches vocabulary terms against CTC log-probability frames and, separately, turns raw logits
 * into such frames. spotKeywordsFromLogProbs drops terms that are too short or have no ids,
 * searches for the rest in one call and maps the results back to their terms by index.
 * applyLogSoftmax copies its input and normalises each row in place through logSoftmaxRow.
 */
#include "engine/vocabulary/ctc/ctc_keyword_spotter.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "engine/vocabulary/ctc/ctc_spotter_diagnostics.h"
#include "platform/text/text.h"

namespace coravox {

CtcKeywordSpotter::CtcKeywordSpotter(CtcModels models, std::int64_t blankId)
    : CtcKeywordSpotter(std::move(models), blankId, false) {}

CtcKeywordSpotter::CtcKeywordSpotter(CtcModels models, std::int64_t blankId, bool debugMode)
    : logger_("CtcKeywordSpotter"), models_(std::move(models)), blankId_(blankId), debugMode_(debugMode) {}

CtcKeywordSpotter::SpotKeywordsResult CtcKeywordSpotter::spotKeywordsFromLogProbs(
    LogProbFrames logProbs, double frameDuration, const CustomVocabularyContext& customVocabulary,
    std::optional<float> minScore) const {
    SpotKeywordsResult result;
    // The early return leaves frameDuration and totalFrames at 0, whatever duration was passed in.
    if (logProbs.empty()) {
        result.logProbs = std::move(logProbs);
        return result;
    }
    const auto totalFrames = static_cast<std::int64_t>(logProbs.size());
    // Entry i here belongs to searches[i] and alignments[i], so both lists have to grow together.
    // The pointers refer to the caller's terms and are used only during this call.
    std::vector<const CustomVocabularyTerm*> spotted;
    std::vector<CtcDPAlgorithm::KeywordSearch> searches;
    for (const CustomVocabularyTerm& term : customVocabulary.terms) {
        const auto characters = static_cast<std::int64_t>(platform::text::graphemeCount(term.text));
        if (characters < customVocabulary.minTermLength) {
            if (debugMode_) {
                logger_.debug(CtcSpotterDiagnostics::skippedTerm(term.text, characters, customVocabulary.minTermLength));
            }
            continue;
        }
        // CTC ids whenever present, even empty; the recogniser's ids only without them.
        const std::optional<std::vector<std::int64_t>>& ids = term.ctcTokenIds ? term.ctcTokenIds : term.tokenIds;
        if (!ids || ids->empty()) continue;

        float threshold = ContextBiasingConstants::defaultMinSpotterScore;
        if (minScore) {
            // Wildcards count here, since all ids do. With a baseline of 3 and a relaxation of 1
            // per token, a minScore of -10 and five ids give -12. The floor at 0 keeps short terms
            // from getting a stricter threshold, and the default threshold is not relaxed.
            const auto extraTokens = std::max<std::int64_t>(
                0, static_cast<std::int64_t>(ids->size()) - ContextBiasingConstants::baselineTokenCountForThreshold);
            threshold = *minScore - ContextBiasingConstants::thresholdRelaxationPerToken * static_cast<float>(extraTokens);
        }
        spotted.push_back(&term);
        searches.push_back({*ids, threshold});
    }
    // Every term's alignments in one pass over the frames, the same as one search per term.
    const std::vector<std::vector<CtcDPAlgorithm::Alignment>> alignments =
        CtcDPAlgorithm::findAlignmentsForEach(logProbs, searches, true, blankId_);
    for (std::size_t i = 0; i < spotted.size(); ++i) {
        for (const CtcDPAlgorithm::Alignment& alignment : alignments[i]) {
            result.detections.push_back({*spotted[i], alignment.score, totalFrames, alignment.startFrame,
                                         alignment.endFrame, static_cast<double>(alignment.startFrame) * frameDuration,
                                         static_cast<double>(alignment.endFrame) * frameDuration});
        }
    }
    // Moved only now because the search reads the frames; totalFrames was taken beforehand for the
    // same reason.
    result.logProbs = std::move(logProbs);
    result.frameDuration = frameDuration;
    result.totalFrames = totalFrames;
    return result;
}

void CtcKeywordSpotter::logSoftmaxRow(std::span<float> row, std::int64_t blankId, float temperature,
                                      float blankBias) {
    if (row.empty()) return;
    if (temperature != 1.0f) {
        for (float& value : row) value /= temperature;
    }
    // Subtracting the maximum makes the largest exponential 1, so large logits cannot overflow:
    // {1000, 0} sums to 1 instead of infinity. The shift cancels out in the result.
    const float maximum = *std::max_element(row.begin(), row.end());
    float sum = 0;
    for (const float value : row) sum += std::exp(value - maximum);
    const float logSum = std::log(sum);
    for (float& value : row) value = (value - maximum) - logSum;
    // Applied after normalising, so a positive bias makes the blank less likely without raising
    // the other columns, and the row no longer sums to 1.
    if (blankBias != 0.0f && blankId >= 0 && static_cast<std::size_t>(blankId) < row.size()) {
        row[static_cast<std::size_t>(blankId)] -= blankBias;
    }
}

void CtcKeywordSpotter::debugLines(const std::vector<std::string>& lines) const {
    for (const std::string& line : lines) logger_.debug(line);
}

LogProbFrames CtcKeywordSpotter::applyLogSoftmax(const LogProbFrames& rawLogits, std::int64_t blankId,
                                                 float temperature, float blankBias) {
    LogProbFrames frames = rawLogits;
    for (std::vector<float>& row : frames) logSoftmaxRow(row, blankId, temperature, blankBias);
    return frames;
}

}  // namespace coravox
