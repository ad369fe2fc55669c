#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {
class Regex;
}

namespace coravox {

struct ChatterboxAddedToken {
    std::string content;
    int64_t id = 0;
};

// One stretch of a text cut at added tokens: an added token's id, or the text between them.
struct ChatterboxSegment {
    enum class Kind { added, text };
    Kind kind = Kind::text;
    int64_t id = 0;    // for `added`
    std::string text;  // for `text`
    bool operator==(const ChatterboxSegment&) const = default;
};

// Cuts `text` at the added tokens (tried in list order, so a list sorted longest first lets the
// longest match win), walking one grapheme cluster at a time. With `onlyAtBracket` the tokens
// are tried only where the character is "["; the byte-level tokenizer tries them everywhere.
std::vector<ChatterboxSegment> chatterboxSegment(std::string_view text,
                                                 const std::vector<ChatterboxAddedToken>& addedTokens,
                                                 bool onlyAtBracket);

// The merge loop: merges the adjacent pair of lowest rank (leftmost among equals), one pair per
// pass, until no adjacent pair has a rank. Keys are left symbol, one space, right symbol.
std::vector<std::string> chatterboxMergeSymbols(std::vector<std::string> symbols,
                                                const std::unordered_map<std::string, int64_t>& mergeRank);

// Character-level byte-pair tokenizer of the multilingual model, read from its JSON description.
// Immutable once built; encode and validate may run from any number of threads at once.
class ChatterboxTokenizer {
public:
    // Reads and parses the description. File and JSON errors pass through unchanged; a
    // description of the wrong shape throws ChatterboxError (malformedAsset).
    explicit ChatterboxTokenizer(const std::filesystem::path& descriptionFile);
    ~ChatterboxTokenizer();
    ChatterboxTokenizer(const ChatterboxTokenizer&) = delete;
    ChatterboxTokenizer& operator=(const ChatterboxTokenizer&) = delete;

    // The text-token ids of one request, starting with the language tag; no start or stop token.
    std::vector<int64_t> encode(std::string_view text, std::string_view languageCode) const;
    // A floor on encode's length, found without merging, so that a text far over a budget is
    // refused before the merge loop (quadratic in a piece's length) runs: every scalar of the
    // prepared text but white space ends in exactly one id, and no id covers more scalars than
    // the longest merge result or added token (or one scalar).
    int64_t minimumTokenCount(std::string_view text, std::string_view languageCode) const;
    // Throws ChatterboxError (malformedAsset) unless every id the tokenizer can emit is in
    // 0..<vocabSize.
    void validate(int64_t vocabSize) const;

    std::vector<ChatterboxSegment> segment(std::string_view text) const;
    std::vector<std::string> splitPieces(std::string_view segmentText) const;
    std::vector<int64_t> bpe(std::string_view piece) const;

    const std::unordered_map<std::string, int64_t>& vocab() const { return vocab_; }
    const std::vector<ChatterboxAddedToken>& addedTokens() const { return addedTokens_; }
    const std::unordered_map<std::string, int64_t>& mergeRank() const { return mergeRank_; }
    int64_t unkId() const { return unkId_; }

private:
    std::unordered_map<std::string, int64_t> vocab_;
    std::vector<ChatterboxAddedToken> addedTokens_;
    std::unordered_map<std::string, int64_t> mergeRank_;
    int64_t unkId_ = 1;
    std::shared_ptr<const platform::Regex> splitRegex_;
    // The most scalars one id can stand for; at least 1.
    int64_t longestSymbol_ = 1;
};

}  // namespace coravox
