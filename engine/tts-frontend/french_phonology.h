#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace coravox {

class KokoroAneLexicon;

// French text to one phoneme string for the French Kokoro voice: tokenising, elision, spelled
// acronyms, stress, liaison and joining. Pronunciations come from the caller's lookup; the only
// ones known here are a few fixed phrases, the letter names and the elided prefixes. Pure
// functions over tables built once; safe on any thread.
namespace FrenchPhonology {

// Stress classes: primary mark, secondary mark, no mark.
inline constexpr int primaryStress = 0;
inline constexpr int secondaryStress = 1;
inline constexpr int noStress = 2;

// The stress marks themselves are those of stress_marks.h.
inline constexpr char32_t combiningTilde = U'\u0303';

struct Token {
    std::string text;  // one word, or one punctuation character
    bool isWord = false;
    bool spaceBefore = false;

    bool operator==(const Token&) const = default;
};

struct Item {
    bool isWord = false;
    std::string phonemes;  // punctuation: its own text
    std::string word;      // lower-cased written form liaison looks at; empty for punctuation
    bool hAspire = false;  // blocks liaison into this word
    bool spaceBefore = false;

    bool operator==(const Item&) const = default;
};

// What the joiner reads of an item.
struct Segment {
    bool isWord = false;
    std::string phonemes;
    bool spaceBefore = false;

    bool operator==(const Segment&) const = default;
};

// What the caller's lookup answers for one word.
struct LookupResult {
    enum class Kind { lexiconEntry, generated };
    Kind kind = Kind::lexiconEntry;
    std::string phonemes;
    bool hAspire = false;  // lexicon entries only

    static LookupResult lexiconEntry(std::string phonemes, bool hAspire);
    // Built-in or fallback phonemes; they pass through adjustGeneratedPhonemes.
    static LookupResult generated(std::string phonemes);

    bool operator==(const LookupResult&) const = default;
};

// Called with lower-cased words only; may be called several times per word.
using Lookup = std::function<std::optional<LookupResult>(const std::string&)>;

struct FixedPhrase {
    std::vector<std::string> words;
    std::string phonemes;
};

struct PhraseMatch {
    std::size_t tokenCount = 0;
    std::string phonemes;

    bool operator==(const PhraseMatch&) const = default;
};

struct WordPhonemes {
    std::string phonemes;
    bool hAspire = false;

    bool operator==(const WordPhonemes&) const = default;
};

// Tables.
const std::u32string& vowelPhonemes();            // "aeiouyøœɛɔɑəɜ"
const std::u32string& consonantPhonemes();        // "bdfɡklmnpstvzʃʒʁjwɲŋ"
const std::u32string& clusterSecondConsonants();  // "ʁlj"
bool isVowelPhoneme(char32_t c);
bool isConsonantPhoneme(char32_t c);
bool isClusterSecondConsonant(char32_t c);

const std::vector<FixedPhrase>& fixedPhrases();
const std::map<std::string, std::string>& elidedPrefixes();
const std::map<std::string, std::string>& letterNames();
const std::set<std::string>& unstressedWords();
const std::set<std::string>& secondaryStressWords();
const std::set<std::string>& phraseBreakPunctuation();
const std::map<std::string, std::string>& invertedSubjectPhonemes();
const std::set<std::string>& invertedPronouns();
const std::set<std::string>& nasalLiaisonWords();
const std::set<std::string>& tLiaisonWords();
const std::set<std::string>& zLiaisonWords();
// Determiners, pronouns, numerals and adjectives that link with z into the word after them;
// any other word ending in s, x or z links with nothing.
const std::set<std::string>& prenominalZLiaisonWords();
const std::set<std::string>& zLiaisonNumerals();
const std::u32string& acronymVowelLetters();  // "AEIOUYÀÂÉÈÊËÎÏÔÛÙÜ"

// The whole text. Of the lexicon only `caseSensitive` and `lower` are read, to keep apostrophe
// words whole.
std::string phonemize(std::string_view text, const KokoroAneLexicon& lexicon, const Lookup& lookup);

// The steps of phonemize.
// NFC, ’ → ', « → “, » → ”.
std::string normalizeText(std::string_view text);
// Over an already normalised text; numerals, "_" and U+FFFD (ill-formed UTF-8) are dropped.
std::vector<Token> tokenize(std::string_view text);
std::optional<PhraseMatch> matchPhrase(const std::vector<Token>& tokens, std::size_t start);
// The word loop: one item per punctuation token, phrase or word.
std::vector<Item> buildItems(const std::vector<Token>& tokens, const KokoroAneLexicon& lexicon,
                             const Lookup& lookup);
// Liaison across neighbouring words, then each item reduced to its segment.
std::vector<Segment> liaisonSegments(const std::vector<Item>& items);
std::string joinSegments(const std::vector<Segment>& segments);

bool isAcronym(std::string_view text);
std::string spellAcronym(std::string_view lowerWord);
WordPhonemes phonemizeWord(const std::string& word, int stressClass, const Lookup& lookup);
std::string applyStress(std::string_view phonemes, int stressClass);
// Index of the stressed vowel among the scalars, -1 when there is no vowel.
int stressIndex(std::u32string_view scalars);
std::string applyLiaison(std::string_view word, std::string_view phonemes);

}  // namespace FrenchPhonology
}  // namespace coravox
