#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/tts-chatterbox/chatterbox_tokenizer.h"

namespace platform {
class Regex;
}

namespace coravox {

class ByteLevelBpeTokenizer;

// The nano family's GPT-2 style byte-level BPE tokenizer, read from "vocab.json", "merges.txt" and
// "added_tokens.json". The byte table, the byte symbols and the merge loop are the shared
// ByteLevelBpeTokenizer's, held as an inner tokenizer without added tokens; what is added here is
// the three-file load, the cut at added tokens anywhere in the text and the range check.
// Immutable after loading.
class ChatterboxNanoTokenizer {
public:
    using Table = std::unordered_map<std::string, std::int64_t>;

    // GPT-2's pre-tokenisation pattern (74 characters), compiled without options.
    static constexpr std::string_view splitPattern =
        "'s|'t|'re|'ve|'m|'ll|'d| ?\\p{L}+| ?\\p{N}+| ?[^\\s\\p{L}\\p{N}]+|\\s+(?!\\S)|\\s+";

    // One stretch of a text cut at added tokens: an added token's id, or the text between them.
    struct Segment {
        bool isAdded = false;
        std::int64_t id = 0;
        std::string text;
        bool operator==(const Segment&) const = default;
    };

    // Reads the three files in that order. A file that cannot be read (platform::FileError) and
    // malformed JSON pass on unchanged; a root that is not an object or a non-integer id is
    // ChatterboxError::malformedAsset naming the file.
    ChatterboxNanoTokenizer(const std::filesystem::path& vocabFile, const std::filesystem::path& mergesFile,
                            const std::filesystem::path& addedTokensFile);
    ~ChatterboxNanoTokenizer();
    ChatterboxNanoTokenizer(const ChatterboxNanoTokenizer&) = delete;
    ChatterboxNanoTokenizer& operator=(const ChatterboxNanoTokenizer&) = delete;

    // The ids of a text, without start or stop token; symbols outside the vocabulary give
    // nothing. Never fails.
    std::vector<std::int64_t> encode(std::string_view text) const;
    // A floor on encode(text)'s length, found without merging: one per added token, and the inner
    // tokenizer's floor for the text between them.
    std::int64_t minimumTokenCount(std::string_view text) const;
    // Throws ChatterboxError::malformedAsset unless every vocabulary and added-token id lies in
    // 0..<vocabSize.
    void validate(std::int64_t vocabSize) const;

    // The text cut at added tokens, tried at every character, longest first.
    std::vector<Segment> segment(std::string_view text) const;

    const Table& vocab() const;
    // Longest content (in characters) first.
    const std::vector<std::pair<std::string, std::int64_t>>& addedTokens() const { return addedTokens_; }
    // Each merges line, unchanged, to its rank; "#" lines take none.
    const Table& mergeRank() const;
    const platform::Regex& splitRegex() const;
    const std::array<std::string, 256>& byteChars() const;

    // The merge ranks of a merges file's text.
    static Table mergeRanksOf(std::string_view text);

private:
    std::unique_ptr<const ByteLevelBpeTokenizer> bpe_;
    std::vector<std::pair<std::string, std::int64_t>> addedTokens_;
    // The length in characters of each added token, in the same order.
    // The same, in the form the shared segmentation takes.
    std::vector<ChatterboxAddedToken> segmentTokens_;
};

}  // namespace coravox
