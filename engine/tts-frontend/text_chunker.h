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

// Cuts `text` into trimmed, non-empty chunks of at most `limit` units each (before trimming).
// Within a window the cut goes after the last sentence end (".", "!", "?" or "…" followed by
// white space), else after the last clause mark (",", ";", ":", "—"), either only when the chunk
// keeps at least half the window; else after the last white space or break character, never at
// the window's first unit; and hard after `limit` units when none qualifies. Only marks in
// `breakCharacters` count as sentence or clause ends. A unit is a grapheme cluster, or with
// `countScalars` a Unicode scalar (so a cluster may be split). Every non-space unit lands in
// exactly one chunk, in order.
//
// `limit` must be at least 1: a smaller one could make no progress, so it throws
// std::invalid_argument.
std::vector<std::string> chunkTextForSynthesis(std::string_view text, std::int64_t limit,
                                               const SynthesisCharacterSet& breakCharacters,
                                               bool countScalars);

}  // namespace coravox
