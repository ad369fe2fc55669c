#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/foundation/core/language.h"

namespace coravox {

// Token id → vocabulary piece, as the decoder's language filter reads it.
using TokenVocabulary = std::unordered_map<std::int64_t, std::string>;

// Under a language hint, replaces the joint network's chosen token by another of its top-K
// candidates: when the token's text is foreign to the language's script and, under French, when
// the token is one of a fixed set.
namespace TokenLanguageFilter {

// 0 for a value that is not finite, else the value within 0…1: the probability a decision carries.
float clampProbability(float probability);

// True at the first Unicode scalar outside the script's allowed set; false for an empty text.
bool hasForeignCharacters(std::string_view text, Script script);

// The 44 token ids (v3 vocabulary) that the French filter replaces; built once.
const std::unordered_set<std::int64_t>& frenchReplacementTokenIds();

// Acts only with a language, a non-empty vocabulary holding the token, a token that is not the
// blank and both top-K lists with at least one id: when the token's piece (word-boundary markers
// removed) is not empty and foreign to the language's script, the best candidate of that script
// replaces it with its probability clamped to 0…1.
void applyScriptFilter(std::int64_t& tokenId, float& probability, const std::vector<std::int64_t>* topKIds,
                       const std::vector<float>* topKLogits, std::optional<Language> language,
                       const TokenVocabulary* vocabulary, std::int64_t blankId);

// A token of the French set is replaced by the candidate with the greatest logit that is neither
// the blank nor in the set and whose piece keeps to Latin (the earlier one on a tie); its
// probability is the softmax over the whole logits list.
void applyFrenchFilter(std::int64_t& tokenId, float& probability, const std::vector<std::int64_t>& topKIds,
                       const std::vector<float>& topKLogits, const TokenVocabulary& vocabulary,
                       std::int64_t blankId);

}  // namespace TokenLanguageFilter

}  // namespace coravox
