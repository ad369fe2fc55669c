#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform {
class Regex;
}

namespace coravox {

// A GPT-2 style byte-level BPE tokenizer, read from the small part of a "tokenizer.json" it needs
// (the vocabulary, the merges, the added tokens and the split pattern of the pre-tokenizer), or
// built from those parts. NeuTTS-2E reads it from its tokenizer.json, the Chatterbox nano
// tokenizer wraps one built from its three files. Encoding only. Immutable after loading, so any
// thread may use it at once.
class ByteLevelBpeTokenizer {
public:
    using Table = std::unordered_map<std::string, std::int64_t>;

    // A tokenizer.json that lacks a part the tokenizer cannot do without.
    class TokenizerError : public std::exception {
    public:
        enum class Kind { malformedTokenizerJson };

        static TokenizerError malformedTokenizerJson(std::string detail);

        Kind kind() const { return kind_; }
        // "root is not an object", "missing model.vocab" or "missing model.merges".
        const std::string& detail() const { return detail_; }
        // "Malformed tokenizer.json: " and the detail.
        const std::string& errorDescription() const { return description_; }
        const char* what() const noexcept override { return description_.c_str(); }

    private:
        TokenizerError(Kind kind, std::string detail);

        Kind kind_;
        std::string detail_;
        std::string description_;
    };

    // A split pattern that ICU refuses to compile.
    class RegexError : public std::runtime_error {
    public:
        RegexError(std::string pattern, std::string reason);
        const std::string& pattern() const { return pattern_; }
        // ICU's error name and the offset in the pattern.
        const std::string& reason() const { return reason_; }

    private:
        std::string pattern_;
        std::string reason_;
    };

    // GPT-2's pre-tokenizer pattern, for a file whose pre-tokenizer gives none (110 characters).
    static constexpr std::string_view defaultSplitPattern =
        "(?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\\r\\n\\p{L}\\p{N}]?\\p{L}+|\\p{N}| ?[^\\s\\p{L}\\p{N}]+[\\r\\n]*|"
        "\\s*[\\r\\n]+|\\s+(?!\\S)|\\s+";

    // Reads and parses the file. Besides TokenizerError, the file's read failure
    // (platform::FileError), the parse failure (nlohmann::json exceptions, through the bounded
    // parser) and RegexError pass on.
    explicit ByteLevelBpeTokenizer(const std::filesystem::path& file);
    static std::shared_ptr<const ByteLevelBpeTokenizer> load(const std::filesystem::path& file);
    // The same from a parsed document.
    static std::shared_ptr<const ByteLevelBpeTokenizer> fromDocument(const nlohmann::json& root);

    // The id of a token text: the added tokens first, then the vocabulary; exact equality.
    std::optional<std::int64_t> tokenId(std::string_view token) const;

    // The ids of a text in order. Special token texts inside it are ordinary text; pieces and
    // symbols outside the vocabulary give nothing. Never fails.
    std::vector<std::int64_t> encode(std::string_view text) const;

    // A floor on encode(text)'s length, found without merging, so that a text certainly over a
    // budget is refused before the merge loop (quadratic in a piece's length) runs. Every symbol
    // the merges can make is a byte's symbol or a merge result, so one id stands for at most the
    // longest merge result in the vocabulary. A byte counts when its symbol is in the vocabulary
    // and in no merge result outside it: such a byte always ends inside a symbol that gives an id.
    std::int64_t minimumTokenCount(std::string_view text) const;

    // One symbol per UTF-8 byte of the piece, from the byte alphabet.
    std::vector<std::string> byteEncode(std::string_view piece) const;
    // Merges the symbols, one pair at a time: the lowest rank, the leftmost among equals.
    std::vector<std::string> bpe(std::vector<std::string> symbols) const;

    // The pre-tokenizer's split pattern: a top-level Split, else the first Split among its
    // "pretokenizers"; none without one.
    static std::optional<std::string> splitPattern(const nlohmann::json& root);
    // The "pattern"."Regex" string of a pre-tokenizer of type "Split", else none.
    static std::optional<std::string> splitRegexPattern(const nlohmann::json& preTokenizer);
    // GPT-2's byte alphabet: bytes 33…126, 161…172 and 174…255 stand for themselves, the other
    // 68 in increasing order for U+0100…U+0143. Each entry is UTF-8.
    static std::array<std::string, 256> makeByteChars();

    const Table& vocab() const { return vocab_; }
    const Table& addedTokens() const { return addedTokens_; }
    // "left right" to the position of the merge in the file, from 0.
    const Table& mergeRank() const { return mergeRank_; }
    const platform::Regex& splitRegex() const { return *splitRegex_; }
    const std::array<std::string, 256>& byteChars() const { return byteChars_; }

    ByteLevelBpeTokenizer(Table vocab, Table addedTokens, Table mergeRank,
                       std::shared_ptr<const platform::Regex> splitRegex);

private:
    struct Parts {
        Table vocab;
        Table addedTokens;
        Table mergeRank;
        std::shared_ptr<const platform::Regex> splitRegex;
    };
    static Parts partsOf(const nlohmann::json& root);
    explicit ByteLevelBpeTokenizer(Parts parts);

    Table vocab_;
    Table addedTokens_;
    Table mergeRank_;
    std::shared_ptr<const platform::Regex> splitRegex_;
    std::array<std::string, 256> byteChars_;
    // For minimumTokenCount: the bytes that always end in an id, and the most bytes one id covers.
    std::array<bool, 256> byteCounted_{};
    std::int64_t longestSymbol_ = 1;
};

}  // namespace coravox
