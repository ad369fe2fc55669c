#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/foundation/core/engine_enums.h"
#include "engine/tts-frontend/sentencepiece_tokenizer.h"

// The synthesizer's static operations live in a namespace rather than a struct so that the
// generation, streaming and driver code can add their own members in their own files.
namespace coravox::PocketTtsSynthesizer {

// One piece of input text to condition the cache with; `text` is not yet prepared.
struct TextChunk {
    std::string text;
    // A later piece of a sentence that had to be split: prepared without capitalising,
    // closing punctuation or padding.
    bool isMidSentence = false;

    friend bool operator==(const TextChunk&, const TextChunk&) = default;
};

// Splits text into chunks whose tokens and generated frames fit the 512-position cache after
// the voice conditioning: at sentence ends first, then at clause punctuation, then between
// words. `maxTokens` is already capped to the cache room the voice leaves; `preferredTokens` is
// the smaller of it and the preferred chunk size. Empty for blank text; otherwise never empty,
// and a lone word that fits nowhere is still a chunk of its own.
std::vector<TextChunk> chunkText(std::string_view text, const SentencePieceTokenizer& tokenizer,
                                 std::int64_t maxTokens, std::int64_t preferredTokens,
                                 std::int64_t voiceCachePosition, PocketTtsLanguage language);

// The text the model is given for a chunk, and how many frames generation may run past the
// chunk's end of speech (3 for a short whole-sentence text, which is padded with 8 blanks in
// front, 1 otherwise). Blank text stays empty, with 1.
std::pair<std::string, std::int64_t> prepareText(std::string_view text, bool isMidSentence,
                                                 PocketTtsLanguage language);

// 2 s plus half a second per whitespace-separated word, in 12.5 Hz frames, rounded up.
std::int64_t estimatedFrames(std::string_view text);
// Cap on the frames generated for a chunk: 2 s plus a second per blank-separated word.
std::int64_t frameLimit(std::string_view text);

// Every run of white space (Unicode separators included) becomes one blank; no trimming.
std::string collapseWhitespace(std::string_view text);
// Trimmed sentences ending at ".", "!" or "?", except periods after an abbreviation of the
// language, after an initial, or before a digit.
std::vector<std::string> splitSentences(std::string_view text, PocketTtsLanguage language);
std::vector<std::string> splitLongSentence(std::string_view sentence, const SentencePieceTokenizer& tokenizer,
                                           std::int64_t maxTokens, std::int64_t voiceCachePosition,
                                           PocketTtsLanguage language);
// Trimmed clauses ending at ",", ";" or ":", a comma between two digits excepted.
std::vector<std::string> splitClauses(std::string_view text);
std::vector<std::string> splitAtWords(std::string_view text, const SentencePieceTokenizer& tokenizer,
                                      std::int64_t maxTokens, std::int64_t voiceCachePosition,
                                      PocketTtsLanguage language);

// Ids the model's tokenizer gives the text (blanks as "▁", one more in front); 0 when empty.
std::int64_t tokenCount(std::string_view text, const SentencePieceTokenizer& tokenizer);

}  // namespace coravox::PocketTtsSynthesizer
