/*
 * Replaces a decoded token with a better-fitting candidate from the top-k list, rewriting the
 * token id and its probability in place. One filter acts when the token's text leaves the script
 * of the given language, the other when its id is in a fixed set. Both leave the token and
 * probability untouched when it is the blank, when its text or id gives no cause, or when no
 * candidate qualifies.
 */
#include "engine/foundation/text/token_language_filter.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "engine/foundation/core/asr_constants.h"

namespace coravox::TokenLanguageFilter {

namespace {

// The piece without word-boundary markers is empty or keeps to the script.
bool keepsToScript(const std::string& piece, Script script) {
    // A piece made of markers alone has no letters to judge, so it must not count as foreign.
    const std::string stripped = ASRConstants::replacingWordBoundaries(piece, "");
    return stripped.empty() || !hasForeignCharacters(stripped, script);
}

}  // namespace

float clampProbability(float probability) {
    // NaN would slip through the comparisons below; infinity also becomes 0, not 1.
    if (!std::isfinite(probability)) return 0;
    const float clamped = std::min(probability, 1.0f);
    return clamped < 0 ? 0 : clamped;
}

bool hasForeignCharacters(std::string_view text, Script script) { return containsCharactersOutside(script, text); }

const std::unordered_set<std::int64_t>& frenchReplacementTokenIds() {
    static const std::unordered_set<std::int64_t> ids{
        506,  547,  575,  750,  924,  1050, 1103, 1180, 1491, 1502, 1535, 1647, 1714, 1842, 1868,
        1960, 1974, 1976, 2336, 2530, 2681, 2783, 3109, 3247, 3285, 3357, 3470, 3592, 3629, 4020,
        4223, 4250, 4333, 4384, 4396, 4421, 4611, 4908, 4980, 5726, 5831, 6167, 6843, 7603,
    };
    return ids;
}

void applyScriptFilter(std::int64_t& tokenId, float& probability, const std::vector<std::int64_t>* topKIds,
                       const std::vector<float>* topKLogits, std::optional<Language> language,
                       const TokenVocabulary* vocabulary, std::int64_t blankId) {
    if (!language || !vocabulary || vocabulary->empty() || tokenId == blankId) return;
    if (!topKIds || !topKLogits || topKIds->empty()) return;
    const auto piece = vocabulary->find(tokenId);
    if (piece == vocabulary->end()) return;
    const Script wanted = script(*language);
    // A token already in the wanted script stays, even if another candidate scores higher.
    if (keepsToScript(piece->second, wanted)) return;
    const auto best = bestTokenMatchingScript(*topKIds, *topKLogits, *vocabulary, wanted);
    if (!best) return;
    tokenId = best->first;
    probability = clampProbability(best->second);
}

void applyFrenchFilter(std::int64_t& tokenId, float& probability, const std::vector<std::int64_t>& topKIds,
                       const std::vector<float>& topKLogits, const TokenVocabulary& vocabulary,
                       std::int64_t blankId) {
    const auto& replaced = frenchReplacementTokenIds();
    if (tokenId == blankId || !replaced.contains(tokenId)) return;
    // Ids and logits are paired by index, so a longer list is cut to the shorter one.
    const std::size_t n = std::min(topKIds.size(), topKLogits.size());
    std::optional<std::size_t> winner;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t candidate = topKIds[i];
        // Skipping the replaced ids keeps one of them from standing in for another.
        if (candidate == blankId || replaced.contains(candidate)) continue;
        const auto piece = vocabulary.find(candidate);
        if (piece == vocabulary.end() || !keepsToScript(piece->second, Script::latin)) continue;
        // The strict comparison keeps the earlier candidate on equal logits.
        if (!winner || topKLogits[i] > topKLogits[*winner]) winner = i;
    }
    if (!winner) return;

    // A winner exists, so the logits are not empty. Subtracting the largest keeps finite exponents
    // at or below zero, which prevents overflow without changing the ratio.
    float largest = topKLogits.front();
    for (float logit : topKLogits) largest = std::max(largest, logit);
    double sum = 0;
    // The sum takes in every logit, including those of skipped candidates: with logits 2 and 1 and
    // the second as winner, the probability is 0.368 / 1.368, about 0.27.
    for (float logit : topKLogits) sum += std::exp(static_cast<double>(logit) - largest);
    tokenId = topKIds[*winner];
    probability = sum > 0 ? static_cast<float>(std::exp(static_cast<double>(topKLogits[*winner]) - largest) / sum) : 0.0f;
}

}  // namespace coravox::TokenLanguageFilter
