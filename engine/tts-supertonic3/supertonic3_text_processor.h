#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>
#include "engine/tts-supertonic3/supertonic3_constants.h"

// The Supertonic-3 text side: the chunker the manager runs on a caller's whole text, and the
// processor the synthesizer runs on each chunk. The chunker counts characters (grapheme
// clusters); the processor counts and indexes Unicode scalars.
namespace coravox {

struct Supertonic3TextChunker {
    // Chunks of at most `maxLength` characters, cut at paragraph breaks, then sentence ends, then
    // commas, then white space. A single word longer than the limit stays whole. Empty for blank
    // text. `maxLength` is positive.
    static std::vector<std::string> chunkText(std::string_view text, std::int64_t maxLength);
};

// One row per text: the model indices of its first scalars (0 after them), and its mask
// (1.0 where a scalar sits, 0.0 after), each row exactly Supertonic3Constants::textTFixed long.
struct Supertonic3ProcessedText {
    std::vector<std::vector<std::int64_t>> textIds;
    std::vector<std::vector<std::vector<float>>> textMask;  // per text, a list of one row
};

class Supertonic3UnicodeProcessor {
public:
    // Position v of `indexer` is the model's index for the scalar of value v.
    explicit Supertonic3UnicodeProcessor(std::vector<std::int64_t> indexer);

    // Reads "unicode_indexer.json": one JSON array of signed 64-bit integers. A missing or
    // unreadable file, other JSON or a non-integer element throws
    // Supertonic3Error::unicodeIndexerLoadFailed.
    static Supertonic3UnicodeProcessor loadIndexerFile(const std::filesystem::path& file);
    // The same for the file's text.
    static std::vector<std::int64_t> parseIndexer(std::string_view json);

    // Checks each language code, normalises each text, wraps it in its language tags and
    // indexes its scalars. Throws Supertonic3Error::unsupportedLanguage, ::emptyText, or
    // ::textTooLong when a tagged text holds more than 128 scalars (the encoder would lose its
    // end); std::invalid_argument when the lists differ in length.
    Supertonic3ProcessedText process(const std::vector<std::string>& texts,
                                     const std::vector<std::string>& languages) const;

    // The normalised text, the same for every language.
    static std::string preprocessText(std::string_view text);
    // The normalised text wrapped in the tags of `language`, as scalars; empty when the text
    // normalises to nothing. The language is not checked.
    static std::u32string taggedScalars(std::string_view text, std::string_view language);

    const std::vector<std::int64_t>& indexer() const { return indexer_; }

private:
    std::vector<std::int64_t> indexer_;
};

}  // namespace coravox
