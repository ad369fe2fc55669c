#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/text/tokenizer.h"

namespace coravox {

// Text of a run of multilingual token ids with the language tags taken out.
struct NemotronMultilingualDecoded {
    std::string text;
    // The code of the first tag whose piece the vocabulary holds, brackets removed.
    std::optional<std::string> detectedLanguage;

    friend bool operator==(const NemotronMultilingualDecoded&, const NemotronMultilingualDecoded&) = default;
};

// The base tokenizer plus the language-tag tokens ("<de>", "<en>", ...) of the multilingual
// model. Never changed after construction: share one instance by std::shared_ptr<const ...>.
class NemotronMultilingualTokenizer {
public:
    // Throws the base tokenizer's errors unchanged.
    NemotronMultilingualTokenizer(const std::filesystem::path& vocabPath, std::set<std::int64_t> langTagTokenIds);

    static std::shared_ptr<const NemotronMultilingualTokenizer> make(const std::filesystem::path& vocabPath,
                                                                     std::set<std::int64_t> langTagTokenIds);

    // Tags are dropped from the text, the first known one gives the language; runs of two or
    // more blanks in the decoded text become one. Never fails.
    NemotronMultilingualDecoded decode(const std::vector<std::int64_t>& ids) const;

    // The piece exactly as stored, marker included; none for an unknown id.
    std::optional<std::string> rawToken(std::int64_t id) const { return base_.rawToken(id); }

    // The tag id whose piece is exactly "<" + code + ">" (no case or separator folding).
    std::optional<std::int64_t> langTagTokenId(std::string_view forLanguage) const;

    // The text without its first and last user-perceived character when it starts with "<",
    // ends with ">" and has at least two characters; otherwise the text unchanged.
    static std::string stripAngleBrackets(std::string_view text);

    const Tokenizer& base() const { return base_; }
    const std::set<std::int64_t>& langTagTokenIds() const { return langTagTokenIds_; }

private:
    Tokenizer base_;
    std::set<std::int64_t> langTagTokenIds_;
};

}  // namespace coravox
