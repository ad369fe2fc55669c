#pragma once

#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/foundation/system/app_logger.h"

namespace coravox {

// The language model's one failure; what() is the English description.
class ARPAError : public std::exception {
public:
    enum class Kind { cannotOpen };

    static ARPAError cannotOpen(std::string path) { return ARPAError(Kind::cannotOpen, std::move(path)); }

    Kind kind() const { return kind_; }
    const std::string& path() const { return path_; }
    // "Cannot open ARPA file: " and the path.
    const std::string& errorDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    ARPAError(Kind kind, std::string path);

    Kind kind_;
    std::string path_;
    std::string description_;
};

// A word back-off language model of order two, read from an ARPA file. Only the unigrams and
// bigrams are kept; sections of higher order are read past. Every score is a natural log: the
// file's base-10 values are converted once, while loading. A plain value: it may be filled in
// code, and any number of threads may score with one model at once.
struct ARPALanguageModel {
    struct Entry {
        float logProb = 0.0f;  // natural log of the conditional probability
        float backoff = 0.0f;  // natural log of the back-off weight; 0 when the file gives none
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // Lets the maps be searched with a string_view, so that scoring copies no text.
    struct WordHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view word) const { return std::hash<std::string_view>{}(word); }
    };
    using WordMap = std::unordered_map<std::string, Entry, WordHash, std::equal_to<>>;

    // ln 10, multiplied into every value read from the file.
    static constexpr float log10ToNat = 2.3025851f;
    // The score of a word without a unigram: ln 10^-10 to three decimals.
    static constexpr float unkLogProb = -23.026f;

    WordMap unigrams;
    // Context word → following word → entry.
    std::unordered_map<std::string, WordMap, WordHash, std::equal_to<>> bigrams;

    // Reads the file in chunks, never whole. Throws ARPAError::cannotOpen when it cannot be opened
    // (or read) at all; any irregular line inside it is skipped, the malformed ones with a warning.
    static ARPALanguageModel load(const std::filesystem::path& from);

    // The bigram's log-probability when (prev, word) is one, else the back-off weight of prev's
    // unigram (0 without prev or its unigram) plus word's unigram log-probability, or unkLogProb
    // for a word without one. Words are compared as exact texts.
    float score(std::string_view word, std::optional<std::string_view> prev = std::nullopt) const;

    // Category "ARPALanguageModel".
    static const AppLogger& logger();
};

}  // namespace coravox
