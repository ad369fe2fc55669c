#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tts-frontend/kokoro_ane_lexicon.h"
#include "engine/tts-frontend/spanish_g2p.h"

// The text pass of the Kokoro Spanish voice: words and punctuation cut apart, function words read
// without stress, acronyms spelled, words taken from the lexicon or the letter-to-sound rules, then
// spirants and nasal assimilation applied inside and across words. Digits are dropped, so numbers
// are spoken only when an earlier stage has spelled them out. Pure functions; nothing fails.
namespace coravox::SpanishG2P {

// A run of letters, or one character that is not a letter.
struct Token {
    std::string text;
    bool isWord = false;

    bool operator==(const Token&) const = default;
};

enum class ItemKind { word, acronym, punctuation };

struct Item {
    ItemKind kind = ItemKind::word;
    std::string text;                 // the token as written
    Stress stress = Stress::primary;  // unread for punctuation
};

// One piece of the output line: a punctuation mark, or a word's phonemes.
struct OutputElement {
    enum class Kind { punctuation, word };
    Kind kind = Kind::word;
    std::string text;

    bool operator==(const OutputElement&) const = default;
};

// Function words read without stress (34).
const std::set<std::string>& unstressedWords();
// Function words read with secondary stress (21).
const std::set<std::string>& secondaryStressWords();
// Lower-case letter → its Spanish name, for spelling acronyms (27).
const std::map<std::string, std::string>& letterNames();
// Marks after which the next word starts as after a pause (15).
const std::set<std::string>& pausePunctuation();
// Marks written without a space before them (10).
const std::set<std::string>& closingPunctuation();
// Marks written without a space after them (5).
const std::set<std::string>& openingPunctuation();

// One line of phonemes for the text: words separated by single spaces, punctuation kept in place.
// Empty for empty text or text without a letter.
std::string phonemize(std::string_view text, const KokoroAneLexicon& lexicon);

// Letters gather into words; white space, numerals, "_" and U+FFFD (ill-formed UTF-8) are
// dropped; any other character is a token of its own.
std::vector<Token> tokenize(std::string_view text);

// An all-capital word of at most five letters, spelled letter by letter: no vowel or y unless it
// is a single consonant letter.
bool isAcronym(std::string_view word);

// The letter names run together, the main stress on the last letter.
std::string spellAcronym(std::string_view word);

// Spirants (β, ð, ɣ), nasal assimilation and the long p before t, given the last sound before the
// word (none after a pause). A lexicon entry is rewritten in its first sound only.
std::string applyAllophones(std::string_view phonemes, std::optional<char32_t> previous,
                            bool fromLexicon);

// Joins the elements into the final line: closing marks hug the word before, opening marks the
// word after.
std::string joinItems(const std::vector<OutputElement>& elements);

}  // namespace coravox::SpanishG2P
