#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/foundation/text/token_language_filter.h"
#include "platform/ml/multi_array.h"

namespace coravox {

// The pieces of the ids joined (ids without a piece dropped), every "▁" turned into one space,
// white space trimmed at both ends; runs of spaces inside are kept.
std::string decodeCtcTokenIds(std::span<const std::int64_t> ids, const TokenVocabulary& vocabulary);

// Frame-best ids collapsed CTC-wise: an id is kept when it is neither the blank nor the previous
// frame's id (the first frame follows −1), so a blank between two equal ids lets both through.
std::vector<std::int64_t> collapseCtcTokenIds(std::span<const std::int64_t> frameBest, std::int64_t blankId);

// The best token of each frame (the first of equal maxima), collapsed CTC-wise: a token is
// emitted when it is neither the blank nor the previous frame's best; a blank in between lets a
// token repeat. A blank id outside the frame marks no token as blank. Then decodeCtcTokenIds.
// Empty frames are skipped and do not break a repeat; a NaN never beats the current best.
std::string ctcGreedyDecode(const std::vector<std::vector<float>>& logProbs, const TokenVocabulary& vocabulary,
                            std::int64_t blankId);
// Batch 0 of a [batch, T, V] float32 array (see CtcLogProbArray). Each frame's best starts at
// token 0 with score −∞, so a frame of only −∞ or NaN, or a V of 0, gives token 0.
std::string ctcGreedyDecode(const platform::ml::MultiArray& logProbs, const TokenVocabulary& vocabulary,
                            std::int64_t blankId);

}  // namespace coravox
