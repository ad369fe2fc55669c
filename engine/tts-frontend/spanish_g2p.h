#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Spanish letter-to-sound rules for the Kokoro Spanish voice: one word in, its phonemes out, with
// the stress mark just before the stressed vowel. Contextual rewrites across letters and words
// (spirants, nasal assimilation) belong to the text pass, not here. Pure functions over constant
// tables; nothing fails. Letters are user-perceived characters held as UTF-8 strings.
namespace coravox::SpanishG2P {

// The stress asked of a word.
enum class Stress { primary, secondary, none };

enum class SegmentKind { consonant, vowel, glide };

// One sound. An empty phone is a medial h: silent, but it keeps the vowels around it apart.
struct Segment {
    std::string phone;
    SegmentKind kind = SegmentKind::consonant;
    bool accented = false;  // only a vowel written á, é, í, ó or ú

    bool operator==(const Segment&) const = default;
};

// Indices into the word's segments, each list ascending.
struct Syllable {
    std::vector<std::int64_t> onset;
    std::vector<std::int64_t> nucleus;
    std::vector<std::int64_t> coda;

    bool operator==(const Syllable&) const = default;
};

// a to z, á, é, í, ó, ú, ü, ñ (33).
const std::set<std::string>& spanishLetters();
// a, e, i, o, u, á, é, í, ó, ú, ü (11).
const std::set<std::string>& vowelLetters();
// Phone pairs that may open a syllable together, run together ("pɾ", "bl", ...) (13).
const std::set<std::string>& onsetClusters();
// Falling diphthong (vowel phone + glide phone, run together) → the symbol the voice reads (7).
const std::map<std::string, std::string>& diphthongSymbols();

// The word's phonemes; empty when no letter of it is Spanish (after folding accents away).
std::string wordToPhonemes(std::string_view word, Stress stress);

// Letters of the Spanish alphabet kept; any other letter replaced by its base letters when
// stripping its accents leaves only Spanish letters, else dropped (à → a, ç → c, ß and Greek vanish).
std::string normalizeLetters(std::string_view lower);

// Every scalar with the Unicode Diacritic property removed.
std::string stripDiacritics(std::string_view text);

// Letter-to-sound rules over the word's letters.
std::vector<Segment> lettersToSegments(const std::vector<std::string>& letters);

// Settles glides and vowels in place, then groups the segments into syllables; empty when the
// word has no vowel or glide.
std::vector<Syllable> syllabify(std::vector<Segment>& segments);

// Index of the stressed syllable: the first with a written accent, else by the last letter of
// `lower` (the lower-cased word before letter cleaning). `syllables` must not be empty.
std::int64_t stressedSyllable(std::string_view lower, const std::vector<Segment>& segments,
                              const std::vector<Syllable>& syllables);

// The nucleus written as (before the stress mark, after it): falling diphthongs become one symbol.
std::pair<std::string, std::string> nucleusParts(const std::vector<Segment>& segments,
                                                 const Syllable& syllable);

// á→a, é→e, í→i, ó→o, ú→u, ü→u; any other letter unchanged.
std::string baseVowel(std::string_view letter);

}  // namespace coravox::SpanishG2P
