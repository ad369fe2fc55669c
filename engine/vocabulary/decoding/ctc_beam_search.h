#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/foundation/text/token_language_filter.h"
#include "engine/vocabulary/decoding/arpa_language_model.h"
#include "platform/ml/multi_array.h"

namespace coravox {

// ln(e^a + e^b) without overflow; −∞ stands for probability zero.
float logAddExp(float a, float b);

// One hypothesis of the prefix beam search. Scores are natural logs.
struct CtcBeam {
    // The emitted token ids (repeats collapsed, blanks removed); also the hypothesis's key.
    std::vector<std::int64_t> prefix;
    // All alignments of the prefix so far whose last frame is blank.
    float pBlank = -std::numeric_limits<float>::infinity();
    // All alignments whose last frame emits the prefix's last token.
    float pNonBlank = -std::numeric_limits<float>::infinity();
    // lmWeight × the model's score + wordBonus, summed over the words scored so far.
    float lmScore = 0.0f;
    // The pieces of the word being spelled, not scored yet.
    std::vector<std::string> wordPieces;
    // The last word scored: the bigram context of the next.
    std::optional<std::string> prevWord;

    float totalAcoustic() const { return logAddExp(pBlank, pNonBlank); }
    // The ranking score.
    float total() const { return totalAcoustic() + lmScore; }
    std::optional<std::int64_t> lastToken() const {
        return prefix.empty() ? std::nullopt : std::optional<std::int64_t>(prefix.back());
    }
};

// CTC prefix beam search over T frames of natural-log probabilities, optionally fused with a word
// bigram model at word boundaries (a piece starting with "▁" ends the word being spelled; the
// last word is scored after the last frame). Hypotheses reaching the same prefix are merged; each
// frame the `tokenCandidates` best non-blank tokens extend every hypothesis and the `beamWidth`
// best hypotheses by total survive. Ties keep the order of arrival. V is the length of the first
// frame; entries a shorter frame lacks count as −∞. Without `lm` the search is purely acoustic.
// The text of the best hypothesis by decodeCtcTokenIds, or the empty text (no frames, V of 0, a
// `beamWidth` or `tokenCandidates` of 0 or less).
std::string ctcBeamSearch(const std::vector<std::vector<float>>& logProbs, const TokenVocabulary& vocabulary,
                          const ARPALanguageModel* lm, int beamWidth, float lmWeight, float wordBonus,
                          std::int64_t blankId, int tokenCandidates);
// Batch 0 of a [batch, T, V] float32 array (see CtcLogProbArray), copied into frames first.
std::string ctcBeamSearch(const platform::ml::MultiArray& logProbs, const TokenVocabulary& vocabulary,
                          const ARPALanguageModel* lm, int beamWidth, float lmWeight, float wordBonus,
                          std::int64_t blankId, int tokenCandidates);

// The hypotheses the search ends with, in the order the last pruning ranked them, each with its
// last word scored after that; ctcBeamSearch's winner is the first of the greatest total.
std::vector<CtcBeam> ctcPrefixBeams(const std::vector<std::vector<float>>& logProbs,
                                    const TokenVocabulary& vocabulary, const ARPALanguageModel* lm, int beamWidth,
                                    float lmWeight, float wordBonus, std::int64_t blankId, int tokenCandidates);

// The frames of batch 0, frame t holding tokens 0 to V−1.
std::vector<std::vector<float>> ctcFrames(const platform::ml::MultiArray& logProbs);

}  // namespace coravox
