#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/tts-frontend/mandarin_pinyin.h"

namespace coravox {

// Pronunciations a user gives for whole words. Built from a small text file (one word and its
// tokens per line) or from ready values, validated strictly when built; an immutable value.
// Every failure is KokoroAneError::inputProcessingFailed, except that a file that cannot be read
// passes its platform::FileError on.
class MandarinCustomLexicon {
public:
    // A pinyin syllable that joins the pipeline's syllable group, or phoneme symbols copied over.
    struct Token {
        enum class Kind { syllable, bopomofo };

        static Token syllable(MandarinPinyinNormalizer::Syllable value);
        static Token bopomofo(std::string symbols);

        Kind kind() const { return std::holds_alternative<std::string>(value) ? Kind::bopomofo : Kind::syllable; }
        // Null when the token is the other case.
        const MandarinPinyinNormalizer::Syllable* syllableValue() const {
            return std::get_if<MandarinPinyinNormalizer::Syllable>(&value);
        }
        const std::string* bopomofoSymbols() const { return std::get_if<std::string>(&value); }

        friend bool operator==(const Token& a, const Token& b) { return a.value == b.value; }

        std::variant<MandarinPinyinNormalizer::Syllable, std::string> value;
    };

    using Entries = std::map<std::string, std::vector<Token>, std::less<>>;
    using TokenStrings = std::map<std::string, std::vector<std::string>, std::less<>>;

    struct Match {
        // In characters (extended grapheme clusters).
        std::size_t length = 0;
        std::vector<Token> tokens;

        bool operator==(const Match&) const = default;
    };

    // No entries, maxKeyCharCount 0.
    MandarinCustomLexicon() = default;
    static MandarinCustomLexicon empty() { return MandarinCustomLexicon(); }

    // Ready tokens, taken unchanged without validation.
    explicit MandarinCustomLexicon(Entries entries);
    // Token strings ("zi4" or "@" followed by symbols), each validated and converted.
    explicit MandarinCustomLexicon(const TokenStrings& entries);

    static MandarinCustomLexicon load(const std::filesystem::path& from);
    static MandarinCustomLexicon parse(std::string_view text);

    // This lexicon's entries with `other`'s put in after them; `other` wins a shared word.
    MandarinCustomLexicon merged(const MandarinCustomLexicon& with) const;

    // The longest word that starts at `start` in `chars` (one character per element) and its
    // tokens; none when no word starts there.
    std::optional<Match> longestMatch(const std::vector<std::string>& chars, std::size_t start) const;

    bool isEmpty() const { return entries_.empty(); }
    const Entries& entries() const { return entries_; }
    std::size_t maxKeyCharCount() const { return maxKeyCharCount_; }

    // Every character a bopomofo token may hold (each one UTF-8 character).
    static bool isSymbolVocabularyCharacter(std::string_view character);

    friend bool operator==(const MandarinCustomLexicon& a, const MandarinCustomLexicon& b) {
        return a.maxKeyCharCount_ == b.maxKeyCharCount_ && a.entries_ == b.entries_;
    }

private:
    Entries entries_;
    std::size_t maxKeyCharCount_ = 0;
};

}  // namespace coravox
