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

// The byte-level BPE tokenizer of the NeuTTS-2E language model, read from the small part of a
// "tokenizer.json" it needs (the vocabulary, the merges, the added tokens and the split pattern of
// the pre-tokenizer). Encoding only: the model's output is read as speech codes, never as text.
// Immutable after loading, so any thread may use it at once.
class NeuTtsBpeTokenizer {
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
    explicit NeuTtsBpeTokenizer(const std::filesystem::path& file);
    static std::shared_ptr<const NeuTtsBpeTokenizer> load(const std::filesystem::path& file);
    // The same from a parsed document.
    static std::shared_ptr<const NeuTtsBpeTokenizer> fromDocument(const nlohmann::json& root);

    // The id of a token text: the added tokens first, then the vocabulary; exact equality.
    std::optional<std::int64_t> tokenId(std::string_view token) const;

    // The ids of a text in order. Special token texts inside it are ordinary text; pieces and
    // symbols outside the vocabulary give nothing. Never fails.
    std::vector<std::int64_t> encode(std::string_view text) const;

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

    NeuTtsBpeTokenizer(Table vocab, Table addedTokens, Table mergeRank,
                       std::shared_ptr<const platform::Regex> splitRegex);

private:
    struct Parts {
        Table vocab;
        Table addedTokens;
        Table mergeRank;
        std::shared_ptr<const platform::Regex> splitRegex;
    };
    static Parts partsOf(const nlohmann::json& root);
    explicit NeuTtsBpeTokenizer(Parts parts);

    Table vocab_;
    Table addedTokens_;
    Table mergeRank_;
    std::shared_ptr<const platform::Regex> splitRegex_;
    std::array<std::string, 256> byteChars_;
};

}  // namespace coravox
