#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

namespace coravox {

// Turns Chinese characters into the polyphone network's fixed-length input, one token per
// character. An immutable value, safe to share between threads.
class MandarinBertTokenizer {
public:
    using Vocab = std::unordered_map<std::string, std::int32_t>;

    static constexpr int defaultMaxLength = 512;

    struct Encoded {
        std::vector<std::int32_t> inputIds;
        std::vector<std::int32_t> attentionMask;
        std::vector<std::int32_t> tokenTypeIds;
        // For each kept character, the index of its token in inputIds.
        std::vector<int> tokenPositionForChar;

        bool operator==(const Encoded&) const = default;
    };

    class LoadError : public std::exception {
    public:
        enum class Kind { missingSpecialToken, emptyVocab };

        static LoadError missingSpecialToken(std::string token);
        static LoadError emptyVocab(std::filesystem::path location);

        Kind kind() const { return kind_; }
        // missingSpecialToken: the token's text.
        const std::string& token() const { return token_; }
        // emptyVocab: the file's location.
        const std::filesystem::path& location() const { return location_; }
        std::string errorDescription() const { return description_; }
        const char* what() const noexcept override { return description_.c_str(); }

    private:
        LoadError(Kind kind, std::string token, std::filesystem::path location);

        Kind kind_;
        std::string token_;
        std::filesystem::path location_;
        std::string description_;
    };

    // One token per line, the line's 0-based number its id. Throws platform::FileError on a read
    // failure or text that is not UTF-8, LoadError otherwise.
    static MandarinBertTokenizer load(const std::filesystem::path& vocabURL);

    // Throws LoadError::missingSpecialToken for the first of [CLS], [SEP], [PAD], [UNK] missing.
    explicit MandarinBertTokenizer(Vocab vocab);

    // Each element of `chars` is one character (an extended grapheme cluster). maxLength below 2
    // stops the process.
    Encoded encode(const std::vector<std::string>& chars, int maxLength = defaultMaxLength) const;

    // Canonically equivalent keys are kept once, in composed form.
    const Vocab& vocab() const { return vocab_; }
    std::int32_t clsId() const { return clsId_; }
    std::int32_t sepId() const { return sepId_; }
    std::int32_t padId() const { return padId_; }
    std::int32_t unkId() const { return unkId_; }

    // The id of a character's text, unkId when the vocabulary has none.
    std::int32_t idFor(const std::string& character) const;

private:
    Vocab vocab_;
    std::int32_t clsId_ = 0;
    std::int32_t sepId_ = 0;
    std::int32_t padId_ = 0;
    std::int32_t unkId_ = 0;
};

}  // namespace coravox
