#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace coravox {

// A set of characters, each an extended grapheme cluster in UTF-8.
using SynthesisCharacterSet = std::unordered_set<std::string>;

// "," "." ";" ":" "!" "?" "…" "—": where a chunk may end besides white space. Built once.
const SynthesisCharacterSet& synthesisBreakCharacters();

// Cuts `text` into trimmed, non-empty chunks of at most `limit` units each (before trimming),
// cutting after the last white space or break character of a window, never at its first unit,
// and hard after `limit` units when none qualifies. A unit is a grapheme cluster, or with
// `countScalars` a Unicode scalar (so a cluster may be split). Every non-space unit lands in
// exactly one chunk, in order.
//
// `limit` must be at least 1: a smaller one could make no progress, so it throws
// std::invalid_argument.
std::vector<std::string> chunkTextForSynthesis(std::string_view text, std::int64_t limit,
                                               const SynthesisCharacterSet& breakCharacters,
                                               bool countScalars);

}  // namespace coravox
