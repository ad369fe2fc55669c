#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "engine/foundation/core/asr_result.h"

namespace coravox {

enum class LexicalClass { noun, verb, adjective, adverb, other };

// Tells a spoken punctuation name used as an ordinary word ("the dot on the map") from one
// dictated as a mark. One tagger is made per text and asked about positions in that text.
class LexicalTagger {
public:
    virtual ~LexicalTagger() = default;
    // The class of the word unit at byte `position` of the text; nothing when none is tagged.
    virtual std::optional<LexicalClass> lexicalClassAt(std::size_t position) const = 0;
};

using LexicalTaggerFactory = std::function<std::unique_ptr<LexicalTagger>(std::string_view text)>;

// Linux has no platform part-of-speech tagger, so the default reads the word before: after a
// determiner or possessive a word is a noun, after "to", a modal or a subject pronoun a verb;
// anything else (and a unit that is no word) is other.
std::unique_ptr<LexicalTagger> makeHeuristicLexicalTagger(std::string_view text);

// Placeholder character → the word it stands for.
using ProtectedWords = std::map<char32_t, std::string>;

struct ProtectedText {
    std::string text;
    ProtectedWords placeholders;
};

// The engine's entry to the text-normalisation library, over its C interface only. All state,
// the custom rules included, lives in the library and is shared by every instance.
class TextNormalizer {
public:
    TextNormalizer();
    explicit TextNormalizer(LexicalTaggerFactory taggerFactory);

    static TextNormalizer& shared();

    bool isNativeAvailable() const { return true; }
    bool isTnAvailable() const { return true; }

    // Spoken → written; the input itself wherever the library gives nothing.
    std::string normalize(std::string_view text) const;
    std::string normalizeSentence(std::string_view text) const;
    std::string normalizeSentence(std::string_view text, std::uint32_t maxSpanTokens) const;
    // The result with its text normalised; unchanged (metrics kept) when the text stays the same.
    ASRResult normalize(const ASRResult& result) const;

    // Written → spoken.
    std::string tnNormalize(std::string_view text) const;
    std::string tnNormalizeSentence(std::string_view text) const;

    void addRule(std::string_view spoken, std::string_view written) const;
    bool removeRule(std::string_view spoken) const;
    void clearRules() const;
    std::int64_t ruleCount() const;

    std::optional<std::string> version() const;

    // "period", "dash", "colon", "pipe", "slash", "dot", "plus", "hash", "percent".
    static const std::set<std::string>& spokenSymbolWords();

    // Spoken-symbol words the tagger reads as ordinary words become U+E000, U+E001, … so the
    // sentence rules leave them alone.
    ProtectedText protectSymbolWords(std::string_view input) const;
    static std::string restoreProtectedWords(std::string_view text, const ProtectedWords& placeholders);

private:
    LexicalTaggerFactory taggerFactory_;
};

}  // namespace coravox
