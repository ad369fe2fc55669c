#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace coravox {

// English text to the phoneme string of the Kokoro English voice: one group of phoneme symbols per
// word, words separated by single spaces, accepted punctuation attached to the word before it.
// Lexicon first (custom lexicon, case-sensitive map, lower-case map), then letter-by-letter
// reading of acronyms, hyphenated compounds and the possessive "'s" from the stem, and only then
// the neural model for what nothing else covers. Numbers and abbreviations are the owner's
// normalisation's business. An immutable value: safe on any thread.
class KokoroAneEnglishPhonemizer {
public:
    // A pronunciation is a list of phoneme strings, used as their concatenation.
    using WordMap = std::unordered_map<std::string, std::vector<std::string>>;
    // Finished phoneme strings, used as stored.
    using CustomLexicon = std::unordered_map<std::string, std::string>;
    // Characters (grapheme clusters) that may pass into the output.
    using CharacterSet = std::unordered_set<std::string>;
    // The neural model's phonemes for one lookup key, or none; it may throw. Blocks while the
    // model works.
    using NeuralFallback = std::function<std::optional<std::vector<std::string>>(const std::string& key)>;

    // Without a fallback the shared English neural model answers.
    KokoroAneEnglishPhonemizer(WordMap wordToPhonemes, WordMap caseSensitiveWordToPhonemes, CustomLexicon customLexicon,
                               CharacterSet allowedPunctuation, NeuralFallback neuralFallback = {});

    // The whole text. Throws KokoroAneError::inputProcessingFailed with "(empty input)" for a
    // blank text and with "produced no phonemes for input '<trimmed text>'" when nothing comes
    // out; an error of the neural model ends the call with that error. Blocks while the neural
    // model runs.
    std::string phonemize(std::string_view text) const;

    // The steps of phonemize, in the order the text path uses them.
    static std::string normalizeApostrophes(std::string_view text);
    static std::vector<std::string> tokenize(std::string_view text);
    std::optional<std::string> phonemizeWord(const std::string& word, bool allowG2P) const;
    // Lower case, keeping only letters (with combining marks), decimal digits and "'".
    static std::string lookupKey(std::string_view word);
    std::optional<std::string> spellLetters(std::string_view word) const;
    std::optional<std::string> lexiconPhonemes(const std::string& word) const;
    std::optional<std::string> hyphenatedPossessivePhonemes(const std::string& word) const;
    std::optional<std::string> phonemizeHyphenated(const std::string& word, bool allowG2P) const;
    std::optional<std::string> phonemizePossessive(const std::string& word) const;
    // "s" after a voiceless final, "ᵻz" after a sibilant, "z" otherwise (and for nothing).
    static std::string possessiveSuffix(std::string_view phonemes);
    // `characters` are the text's grapheme clusters, `position` that of an apostrophe: true when
    // the letters after it make one of the words that start with one ('twas, 'em, ...).
    static bool isLeadingApostropheWord(const std::vector<std::string>& characters, std::size_t position);

    const WordMap& wordToPhonemes() const { return wordToPhonemes_; }
    const WordMap& caseSensitiveWordToPhonemes() const { return caseSensitiveWordToPhonemes_; }
    const CustomLexicon& customLexicon() const { return customLexicon_; }
    const CharacterSet& allowedPunctuation() const { return allowedPunctuation_; }

private:
    std::optional<std::string> neuralPhonemes(const std::string& key) const;

    WordMap wordToPhonemes_;
    WordMap caseSensitiveWordToPhonemes_;
    CustomLexicon customLexicon_;
    CharacterSet allowedPunctuation_;
    NeuralFallback neuralFallback_;
};

}  // namespace coravox
