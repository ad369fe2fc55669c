#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/core/asr_result.h"
#include "engine/vocabulary/rescorer/rescorer_types.h"
#include "engine/vocabulary/rescorer/vocabulary_rescorer.h"

// Text routines of the vocabulary rescorer: the normalisation every comparison goes through, the
// similarity measures, capitalisation of replacements, the forms of a term, the grouping of
// recogniser tokens into words and the alignment of words to the caller's text. Pure functions.
namespace coravox {

// The SentencePiece word-boundary marker U+2581.
inline constexpr std::string_view wordBoundaryMarker = "\xE2\x96\x81";

// True when the token starts with the marker or a space.
bool isWordBoundary(std::string_view token);
// The token without that first character, else unchanged.
std::string stripWordBoundaryPrefix(std::string_view token);

// Lower-cased; letters, marks, numbers, "'" and "-" kept; tab, line feed and space runs become one
// space; everything else dropped so that it joins its neighbours; trimmed.
std::string normalizeForMatching(std::string_view text);

// 1 − edit distance ÷ the longer length, over the characters of both texts lower-cased; 1 for
// two empty texts.
float levenshteinSimilarity(std::string_view a, std::string_view b);
// levenshteinSimilarity × sqrt(shorter ÷ longer), the lengths as passed.
float lengthWeightedSimilarity(std::string_view a, std::string_view b);
inline float lengthPenalizedSimilarity(std::string_view a, std::string_view b) { return lengthWeightedSimilarity(a, b); }

// `to` with its first character upper-cased when `from` starts upper-case and `to` lower-case.
std::string transferLeadingCapital(std::string_view from, std::string_view to);
inline std::string carryCapitalization(std::string_view word, std::string_view term) {
    return transferLeadingCapital(word, term);
}

// The canonical form (no alias) and then each alias's form; empty and repeated forms dropped.
std::vector<VocabularyRescorer::NormalizedForm> makeNormalizedForms(std::string_view text,
                                                                    const std::vector<std::string>& aliases);

// Groups recogniser tokens into words at word-boundary tokens; blanks and padding are skipped.
std::vector<VocabularyRescorer::WordTiming> buildIndexedWordTimings(std::span<const TokenTiming> tokens);

// --- Word-to-text alignment (ranges are UTF-8 byte offsets).

// The byte range of each word in the text when the words align to it in exactly one way, between
// words only characters that are neither letters nor numbers skipped; else absent ranges.
std::vector<std::optional<IndexRange>> alignWordsToText(std::string_view text, const std::vector<std::string>& words);
// `positions` (byte offsets at character boundaries) without leading quotes and trailing quotes
// and punctuation; absent when empty or when an end is not a matchable edge character.
std::optional<IndexRange> trimmedUTF8Range(IndexRange positions, std::string_view text);
// A letter, a number, one of the edge symbols, or math/currency symbols with marks.
bool isMatchableEdgeCharacter(std::string_view character);
// The bytes from the span's first word to its last, when every word is aligned and the text
// there normalises as `phrase` does.
std::optional<IndexRange> spanUTF8RangeInBaseText(IndexRange wordRange,
                                                  std::span<const std::optional<IndexRange>> wordUTF8Ranges,
                                                  std::string_view baseText, std::string_view phrase);
inline std::optional<IndexRange> utf8RangeOfWords(IndexRange wordRange, std::string_view baseText,
                                                  std::span<const std::optional<IndexRange>> wordUTF8Ranges,
                                                  std::string_view phrase) {
    return spanUTF8RangeInBaseText(wordRange, wordUTF8Ranges, baseText, phrase);
}
// The characters between two byte offsets that both fall on character boundaries.
std::optional<std::string> utf8Slice(std::string_view text, IndexRange range);

}  // namespace coravox
