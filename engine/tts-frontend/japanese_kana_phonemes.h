#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/tts-frontend/japanese_tokenizer.h"

// Japanese readings to the IPA string of the Kokoro Japanese voice. The text preparation passes
// (normalizeText, readNumber, normalizeHalfwidth) live in the same namespace, declared in
// japanese_text_preparation.h.
namespace coravox::JapaneseCutlet {

// One word as the converter sees it: its written form, its reading in hiragana and the character
// category that picks the conversion path (3 symbols, 6 kana readings, others dropped).
struct Word {
    std::string surface;
    std::string hira;
    int charType = 0;
    // A spelled number: never grouped with the words around it.
    bool whole = false;

    bool operator==(const Word&) const = default;
};

// The phoneme text of one word (not its written form) and whether a space follows it.
struct Token {
    std::string surface;
    bool space = false;

    bool operator==(const Token&) const = default;
};

// Category ids of the dictionary's character definition that the converter relies on.
inline constexpr int symbolCharType = 3;
inline constexpr int hiraganaCharType = 6;
inline constexpr int katakanaCharType = 7;

// The whole conversion: normalise, segment, convert word by word, tidy the spacing. Possibly
// empty; never throws.
std::string phonemize(std::string_view text, const JapaneseTokenizer& tokenizer,
                      const std::unordered_set<std::string>& dictionaryWords);

// Steps 4 to 9 of phonemize over words the tokenizer has already produced.
std::string phonemizeWords(const std::vector<JapaneseTokenizer::Word>& words,
                           const std::unordered_set<std::string>& dictionaryWords);

// The word a number spelled out in hiragana (with its counter) becomes: its reading with the
// long vowels written ー as a dictionary pronunciation has them (じゅう → じゅー, とお → とー).
Word spelledNumberWord(std::string_view reading);

// Katakana U+30A1..U+30F6 to hiragana; everything else (ー, ヷ..ヺ, ヽ, ヾ) unchanged.
std::string toHiragana(std::string_view text);

std::vector<Token> buildTokens(const std::vector<Word>& words,
                               const std::unordered_set<std::string>& dictionaryWords);

// Concatenated surfaces and readings, the category of the first word. Requires a non-empty list.
Word mergeWords(const std::vector<Word>& words);

std::string wordPhonemes(const Word& word);

// The phonemes of kana c (one character, UTF-8) with one character of context on either side.
std::string kanaPhoneme(std::optional<std::string_view> before, std::string_view c,
                        std::optional<std::string_view> after);

// Joins a glottal stop to the following word by dropping the space between them.
std::string tidyGlottalStops(std::string_view text);

// The kana, kana-pair and punctuation table (189 entries), built once.
const std::unordered_map<std::string, std::string>& kanaPhonemes();

}  // namespace coravox::JapaneseCutlet
