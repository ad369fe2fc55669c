#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace coravox {

// Turns short texts (vocabulary terms, aliases, transcript phrases) into the ids of a CTC model's
// byte-pair vocabulary, read from a model folder's "tokenizer.json". Plain rank-ordered BPE over
// user-perceived characters; immutable after loading, so any thread may encode at once.
class BpeTokenizer {
public:
    using Vocabulary = std::unordered_map<std::string, std::int64_t>;
    using Merge = std::pair<std::string, std::string>;

    // The failures of reading a tokenizer file; what() is the description.
    class Error : public std::exception {
    public:
        enum class Kind { fileNotFound, invalidJSON, missingField, unsupportedTokenizerType };

        static Error fileNotFound(std::filesystem::path file);
        static Error invalidJSON(std::string message);
        static Error missingField(std::string field);
        static Error unsupportedTokenizerType(std::string type);

        Kind kind() const { return kind_; }
        // The file of fileNotFound; empty for the other cases.
        const std::filesystem::path& file() const { return file_; }
        // The message, the field's path or the type found; empty for fileNotFound.
        const std::string& payload() const { return payload_; }

        const std::string& errorDescription() const { return description_; }
        const char* what() const noexcept override { return description_.c_str(); }

    private:
        Error(Kind kind, std::filesystem::path file, std::string payload, std::string description);

        Kind kind_;
        std::filesystem::path file_;
        std::string payload_;
        std::string description_;
    };

    BpeTokenizer(Vocabulary vocab, std::vector<Merge> merges, Vocabulary addedTokens);

    // Reads directory / "tokenizer.json". Besides Error, the file's read failure
    // (platform::FileError) and the JSON parse failure (nlohmann::json::parse_error) pass on.
    static std::shared_ptr<const BpeTokenizer> load(const std::filesystem::path& directory);

    // The ids of the text: lower-cased, NFKC, spaces as U+2581 (one more in front with
    // prependWordBoundary), split into characters and merged by rank. No special tokens are
    // added whatever addSpecialTokens says. Never fails.
    std::vector<std::int64_t> encode(std::string_view text, bool addSpecialTokens, bool prependWordBoundary) const;

    // The characters encode starts merging from.
    static std::vector<std::string> initialSymbols(std::string_view text, bool prependWordBoundary);

    const Vocabulary& vocab() const { return vocab_; }
    // In file order; the position is the rank, 0 the most preferred.
    const std::vector<Merge>& merges() const { return merges_; }
    // Looked up before vocab.
    const Vocabulary& addedTokens() const { return addedTokens_; }

private:
    struct PairHash {
        std::size_t operator()(const Merge& pair) const noexcept;
    };

    // The rank of the first rule joining the two canonical (NFC) symbols, if any.
    std::optional<std::size_t> rank(const std::string& left, const std::string& right) const;
    std::int64_t idOf(const std::string& symbol) const;

    Vocabulary vocab_;
    std::vector<Merge> merges_;
    Vocabulary addedTokens_;
    // The same tables keyed by canonical (NFC) text, so canonically equivalent spellings meet.
    std::unordered_map<Merge, std::size_t, PairHash> firstRank_;
    Vocabulary canonicalVocab_;
    Vocabulary canonicalAddedTokens_;
};

}  // namespace coravox
