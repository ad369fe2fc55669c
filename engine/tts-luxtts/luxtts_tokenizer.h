#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace coravox {

// Phoneme symbols to the ids of the LuxTTS text encoder, read from a "tokens.txt" table of
// "<token>\t<id>" lines. An immutable value after construction.
class LuxTtsTokenizer {
public:
    // Reads the table; every failure is LuxTtsError::tokenizerFailed.
    explicit LuxTtsTokenizer(const std::filesystem::path& tokensFile);

    // One id per Unicode scalar the table holds, in order; the missing scalars are named once
    // in one warning.
    std::vector<std::int64_t> tokenIds(std::string_view phonemes) const;
    // The ids of the strings the table holds, in order; the others are skipped silently.
    std::vector<std::int64_t> tokenIds(const std::vector<std::string>& tokens) const;

    const std::unordered_map<std::string, std::int64_t>& tokenToId() const { return tokenToId_; }
    std::int64_t padId() const { return padId_; }
    std::int64_t vocabSize() const { return static_cast<std::int64_t>(tokenToId_.size()); }

private:
    std::unordered_map<std::string, std::int64_t> tokenToId_;
    std::int64_t padId_ = 0;
};

}  // namespace coravox
