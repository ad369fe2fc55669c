/*
 * Checks the French phoneme front end from literal tables: first each step by itself (stress
 * placement, acronyms, quotes, tokens, phrases, liaison, joining, single words), then whole
 * sentences through phonemize. A small in-memory lexicon feeds both the callback that answers for
 * words and the phonemize call itself, so the two agree on which words exist. The callback also
 * logs what it was asked, and several tests read that log to tell apart routes that give the same
 * sound. The log grows with each call, so a test that compares it starts from a new lookup or
 * clears it first.
 */
#include "engine/tts-frontend/french_phonology.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/tts-frontend/kokoro_ane_lexicon.h"
#include "platform/text/text.h"

namespace coravox {
namespace {

using FrenchPhonology::Item;
using FrenchPhonology::LookupResult;
using FrenchPhonology::Segment;
using FrenchPhonology::Token;
using FrenchPhonology::WordPhonemes;

// A lookup as the French front end builds it: generated pronunciations first, then the exact-case
// and lower-case maps, h aspiré from the lexicon's word set. It records every word asked for.
struct FrenchPhonologyTestLookup {
    // Read twice in a run: by the callback for pronunciations, and by phonemize itself when it
    // decides whether an apostrophe word stays whole.
    KokoroAneLexicon lexicon;
    // Stands for pronunciations that don't come from the lexicon. The callback reads it at call
    // time, so entries added between two phonemize calls take effect in the second.
    std::map<std::string, std::string> generated;
    // Words in the order asked, repeats and misses included.
    std::vector<std::string> asked;

    // The returned callback holds a pointer to this object, so take it from the object in its
    // final place and don't let it outlive or be used after a move of that object.
    FrenchPhonology::Lookup function() {
        return [this](const std::string& word) -> std::optional<LookupResult> {
            // Logged before the search, so a word that isn't found still shows up; the
            // piece-by-piece test relies on this.
            asked.push_back(word);
            // A hit here hides a lexicon entry of the same spelling and carries no h aspiré flag.
            // Such a word signals it with a leading ʼ in its phonemes instead.
            if (auto g = generated.find(word); g != generated.end()) return LookupResult::generated(g->second);
            // The flag comes from a separate word set, so it holds whichever of the two maps
            // supplies the phonemes.
            const bool hAspire = lexicon.hAspireWords().count(word) > 0;
            // Words arrive lower-cased, so a key in this map is reached only if it is itself lower
            // case, as "qu'il" is in the apostrophe test.
            if (auto e = lexicon.caseSensitive().find(word); e != lexicon.caseSensitive().end()) {
                return LookupResult::lexiconEntry(e->second, hAspire);
            }
            if (auto e = lexicon.lower().find(word); e != lexicon.lower().end()) {
                return LookupResult::lexiconEntry(e->second, hAspire);
            }
            // An empty answer is what sends phonemizeWord on to the pieces between hyphens and
            // apostrophes.
            return std::nullopt;
        };
    }

    std::string phonemize(const std::string& text) {
        return FrenchPhonology::phonemize(text, lexicon, function());
    }
};

// A small French lexicon, phonemes without stress marks as the cache stores most of them.
KokoroAneLexicon phonologyTestLexicon(KokoroAneLexicon::Map extra = {}, KokoroAneLexicon::WordSet hAspire = {}) {
    // "peut-être" is listed whole as well as in its two parts, and "aujourd" and "hui" without
    // "aujourd'hui"; the splitting tests depend on both choices. Adding a whole "aujourd'hui"
    // would change the words they expect to see asked.
    KokoroAneLexicon::Map lower = {
        {"les", "le"},     {"amis", "ami"},      {"tout", "tu"},      {"le", "lə"},      {"monde", "mɔ̃d"},
        {"homme", "ɔm"},   {"à", "a"},           {"il", "il"},        {"a", "a"},        {"onu", "ony"},
        {"peut", "pø"},    {"être", "ɛtʁ"},      {"peut-être", "pøtɛtʁ"},
        {"dis", "di"},     {"moi", "mwa"},       {"enfants", "ɑ̃fɑ̃"},  {"neuf", "nœf"},   {"ans", "ɑ̃"},
        {"trop", "tʁo"},   {"aimable", "ɛmabl"}, {"haricots", "aʁiko"}, {"oui", "wi"},   {"non", "nɔ̃"},
        {"avec", "avɛk"},  {"lui", "lɥi"},       {"hui", "ɥi"},       {"aujourd", "oʒuʁd"},
        {"un", "œ̃"},       {"ami", "ami"},       {"grand", "ɡʁɑ̃"},     {"arbre", "aʁbʁ"},  {"chat", "ʃa"},
    };
    // Assignment, not insertion: an extra entry replaces the default one, so {"tout", "tut"}
    // overrides "tu".
    for (auto& [word, phonemes] : extra) lower[word] = phonemes;
    // The empty middle argument is the exact-case map, so with this lexicon each pronunciation
    // found comes from the lower-case map.
    return KokoroAneLexicon(std::move(lower), {}, std::move(hAspire));
}

// Returned by value, so callers ask for function() on their own variable and the captured pointer
// refers to that.
FrenchPhonologyTestLookup phonologyTestLookup(KokoroAneLexicon::Map extra = {}, KokoroAneLexicon::WordSet hAspire = {}) {
    FrenchPhonologyTestLookup lookup{phonologyTestLexicon(std::move(extra), std::move(hAspire)), {}, {}};
    // The front end's built-in words arrive as generated pronunciations.
    lookup.generated = {{"six", "sis"}, {"est", "ɛ"}, {"dix", "dis"}};
    return lookup;
}

struct PhonologyTextCase {
    std::string input;
    std::string expected;
};

// The counts make an accidental change to a table visible; in a set or map, a duplicated entry
// would not raise the size. The phoneme strings are counted in scalars, not bytes.
TEST(FrenchPhonologyTest, tablesHoldTheirEntries) {
    EXPECT_EQ(FrenchPhonology::vowelPhonemes().size(), 13u);
    EXPECT_EQ(FrenchPhonology::consonantPhonemes().size(), 20u);
    // The phoneme is the IPA letter U+0261, not the ASCII g, which looks alike in many fonts.
    // Typing the wrong one in a table or a pronunciation makes the sound unknown to these checks.
    EXPECT_TRUE(FrenchPhonology::isConsonantPhoneme(U'\u0261'));
    EXPECT_FALSE(FrenchPhonology::isConsonantPhoneme(U'g'));
    // A nasal vowel is two scalars, a base vowel and the tilde. The tilde belongs to neither
    // class, so a search for vowels lands on the base letter.
    EXPECT_FALSE(FrenchPhonology::isVowelPhoneme(FrenchPhonology::combiningTilde));
    EXPECT_FALSE(FrenchPhonology::isConsonantPhoneme(FrenchPhonology::combiningTilde));
    EXPECT_TRUE(FrenchPhonology::isClusterSecondConsonant(U'ʁ'));
    EXPECT_EQ(FrenchPhonology::unstressedWords().size(), 107u);
    EXPECT_EQ(FrenchPhonology::secondaryStressWords().size(), 33u);
    EXPECT_EQ(FrenchPhonology::phraseBreakPunctuation().size(), 15u);
    EXPECT_EQ(FrenchPhonology::invertedPronouns().size(), 13u);
    EXPECT_EQ(FrenchPhonology::nasalLiaisonWords().size(), 13u);
    EXPECT_EQ(FrenchPhonology::tLiaisonWords().size(), 24u);
    EXPECT_EQ(FrenchPhonology::zLiaisonWords().size(), 19u);
    EXPECT_EQ(FrenchPhonology::elidedPrefixes().size(), 13u);
    EXPECT_EQ(FrenchPhonology::letterNames().size(), 26u);
    EXPECT_EQ(FrenchPhonology::fixedPhrases().size(), 5u);
    EXPECT_EQ(FrenchPhonology::acronymVowelLetters().size(), 18u);
}

// In "tablə" the last vowel is the ə at 4, so the index falls back to the a at 1. In "ə" and "pə"
// no other vowel exists and the schwa itself is taken. Indices count every scalar, stress marks
// included, which is why "ˈami" gives 3 where "ami" gives 2.
TEST(FrenchPhonologyTest, stressIndexTakesTheLastVowelButLooksPastAFinalSchwa) {
    const std::vector<std::pair<std::u32string, int>> cases = {
        {U"", -1}, {U"pst", -1}, {U"ami", 2}, {U"tablə", 1}, {U"ə", 0}, {U"pə", 1},
        {U"mɔ̃d", 1}, {U"ˈami", 3},
    };
    for (const auto& [scalars, expected] : cases) {
        EXPECT_EQ(FrenchPhonology::stressIndex(scalars), expected) << platform::text::fromScalars(scalars);
    }
}


// The mark goes directly before the vowel, not before the syllable: "ami" has index 2 and becomes
// "amˈi". In "mɔ̃d" it lands before ɔ, so the tilde stays attached to its vowel. Without a vowel
// there is no place for a mark and the text comes back unchanged.
TEST(FrenchPhonologyTest, applyStressMarksTheStressedVowelByClass) {
    const std::vector<std::tuple<std::string, int, std::string>> cases = {
        {"ami", 0, "amˈi"},     {"ami", 1, "amˌi"},   {"ami", 2, "ami"},   {"pst", 0, "pst"},
        {"tablə", 0, "tˈablə"}, {"mɔ̃d", 0, "mˈɔ̃d"},   {"", 0, ""},
        // Marks already present stay; the new one goes before the stressed vowel.
        {"aˈmi", 0, "aˈmˈi"},
    };
    for (const auto& [phonemes, stressClass, expected] : cases) {
        EXPECT_EQ(FrenchPhonology::applyStress(phonemes, stressClass), expected) << phonemes << " " << stressClass;
    }
}

// Y and accented capitals count as vowel letters, so "XYZ" and "RÉ" are read as words. Four
// consonants pass and six are too many; a hyphen inside is allowed, but a text with no letters is
// not an acronym.
TEST(FrenchPhonologyTest, acronymsAreShortUpperCaseWordsWithoutVowelLetters) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"SNCF", true}, {"PDG", true},  {"B", true},       {"S-T", true},    {"ONU", false},
        {"A", false},   {"Y", false},   {"É", false},      {"Sncf", false},  {"sncf", false},
        {"BCDFGH", false}, {"XYZ", false}, {"RÉ", false},  {"", false},      {"!", false},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(FrenchPhonology::isAcronym(text), expected) << text;
    }
}

// For "pdg" the names pe, de and ʒe are joined without spaces, the first two with a secondary mark
// and the last with the primary one. A lone letter is also the last, so it takes the primary mark.
// Hyphens are skipped, and "-" alone gives nothing.
TEST(FrenchPhonologyTest, spellAcronymStressesEveryLetterNameTheLastOnePrimary) {
    const std::vector<PhonologyTextCase> cases = {
        {"sncf", "ˌɛsˌɛnsˌeˈɛf"}, {"b", "bˈe"}, {"s-t", "ˌɛstˈe"}, {"w", "dubləvˈe"},
        {"pdg", "pˌedˌeʒˈe"},      {"", ""},     {"-", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FrenchPhonology::spellAcronym(c.input), c.expected) << c.input;
    }
}

// Comparison is by bytes, so e followed by U+0301 must come out as the single composed letter.
// Word tables are searched by exact spelling, and a decomposed accent would miss there.
TEST(FrenchPhonologyTest, normalizeTextComposesAndStraightensQuotes) {
    EXPECT_EQ(FrenchPhonology::normalizeText("l’homme «oui»"), "l'homme “oui”");
    EXPECT_EQ(FrenchPhonology::normalizeText("e\u0301te\u0301"), "été");
}

// An apostrophe stays with the word before it, so in "l''a" the first closes "l'" and the second
// is punctuation. A hyphen joins only when a word follows directly, hence the separate token in
// "mot- x". Dropped text still separates: "a_b" gives two words with no space between, and in "x
// 100%" the space before the number passes to "%".
TEST(FrenchPhonologyTest, tokenizeKeepsElisionsAndCompoundsWhole) {
    const std::vector<std::pair<std::string, std::vector<Token>>> cases = {
        {"l'homme aujourd'hui", {{"l'homme", true, false}, {"aujourd'hui", true, true}}},
        {"peut-être a-t-il c'est-à-dire",
         {{"peut-être", true, false}, {"a-t-il", true, true}, {"c'est-à-dire", true, true}}},
        {"l' homme l'", {{"l'", true, false}, {"homme", true, true}, {"l'", true, true}}},
        {"mot- x", {{"mot", true, false}, {"-", false, false}, {"x", true, true}}},
        {"Le 12 chat", {{"Le", true, false}, {"chat", true, true}}},
        {"a_b", {{"a", true, false}, {"b", true, false}}},
        {"a\xff" "b \xC3", {{"a", true, false}, {"b", true, false}}},
        {"x 100%", {{"x", true, false}, {"%", false, true}}},
        {"Oui, non !", {{"Oui", true, false}, {",", false, false}, {"non", true, true}, {"!", false, true}}},
        {"l''a", {{"l'", true, false}, {"'", false, false}, {"a", true, false}}},
        {"", {}},
        {"  \n ", {}},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(FrenchPhonology::tokenize(text), expected) << text;
    }
}

// The count tells the word loop how many tokens the phrase uses up: three for "Tout le monde", but
// one for "c'est-à-dire", which is a single token. Case is ignored, punctuation between the words
// breaks the match, and a start past the last token gives no match.
TEST(FrenchPhonologyTest, matchPhraseTriesTheFixedPhrasesOnWordTokens) {
    using Match = std::optional<FrenchPhonology::PhraseMatch>;
    const std::vector<std::tuple<std::string, std::size_t, Match>> cases = {
        {"Tout le monde", 0, FrenchPhonology::PhraseMatch{3, "tulmˈɔ̃d"}},
        {"parce que", 0, FrenchPhonology::PhraseMatch{2, "paʁskˌə"}},
        {"Est-ce que", 0, FrenchPhonology::PhraseMatch{2, "ɛs kə"}},
        {"c'est-à-dire", 0, FrenchPhonology::PhraseMatch{1, "sɛtadˈiʁ"}},
        {"ETC", 0, FrenchPhonology::PhraseMatch{1, "ɛtseteʁˈa"}},
        {"et tout le monde", 1, FrenchPhonology::PhraseMatch{3, "tulmˈɔ̃d"}},
        {"tout le", 0, std::nullopt},
        {"tout, le monde", 0, std::nullopt},
        {"monde", 0, std::nullopt},
        {"etc", 1, std::nullopt},
    };
    // The start is an index into the tokens, not a position in the text: 1 in "et tout le monde"
    // is "tout".
    for (const auto& [text, start, expected] : cases) {
        EXPECT_EQ(FrenchPhonology::matchPhrase(FrenchPhonology::tokenize(text), start), expected) << text;
    }
}

// The link is made in three ways. Usually a consonant is added ("le" to "lez"); in the numerals
// six and dix a final s turns into z ("sis" to "siz"), and in neuf f turns into v. If t, n or p is
// already sounded at the end, as in "sɛt", nothing is doubled. Plain words such as "grosses" keep
// their s and get the z after it.
TEST(FrenchPhonologyTest, applyLiaisonAddsTheLinkingConsonantTheSpellingAsksFor) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        // s, x, z
        {"les", "le", "lez"},           {"ces", "se", "sez"},           {"gros", "ɡʁo", "ɡʁoz"},
        {"nous", "nu", "nuz"},          {"plus", "ply", "plyz"},        {"pris", "pʁi", "pʁi"},
        {"jus", "ʒy", "ʒy"},            {"aimés", "ɛme", "ɛme"},        {"six", "sˈis", "sˈiz"},
        {"dix", "dis", "diz"},          {"fils", "fis", "fis"},         {"grosses", "ɡʁos", "ɡʁosz"},
        {"deux", "dø", "døz"},          {"ils", "il", "ilz"},           {"petits", "pəti", "pətiz"},
        // any other word ending in s, x or z links with nothing
        {"nez", "ne", "ne"},            {"enfants", "ɑ̃fɑ̃", "ɑ̃fɑ̃"},       {"temps", "tɑ̃", "tɑ̃"},
        {"gens", "ʒɑ̃", "ʒɑ̃"},           {"heures", "œʁ", "œʁ"},         {"prix", "pʁi", "pʁi"},
        {"chaises", "ʃɛz", "ʃɛz"},      {"classes", "klas", "klas"},     {"quatre-vingts", "katʁvɛ̃", "katʁvɛ̃z"},
        {"vis-à-vis", "vizavi", "vizavi"},
        // n
        {"un", "œ̃", "œ̃n"},              {"bon", "bɔ̃", "bɔ̃n"},            {"lion", "ljɔ̃", "ljɔ̃"},
        {"mon", "mɔn", "mɔn"},
        // t, d
        {"peut", "pˈø", "pˈøt"},        {"petit", "pəti", "pətit"},     {"chat", "ʃa", "ʃa"},
        {"parlent", "paʁl", "paʁlt"},   {"grand", "ɡʁɑ̃", "ɡʁɑ̃t"},        {"avait", "avɛ", "avɛt"},
        {"sept", "sɛt", "sɛt"},         {"mont", "mɔ̃", "mɔ̃t"},          {"quand", "kɑ̃", "kɑ̃t"},
        {"peut", "pøt", "pøt"},
        // f, p
        {"neuf", "nœf", "nœv"},         {"neuf", "nœ", "nœ"},           {"bœuf", "bœf", "bœf"},
        {"trop", "tʁo", "tʁop"},        {"beaucoup", "bokˌu", "bokˌup"}, {"trop", "tʁop", "tʁop"},
        {"coup", "ku", "ku"},
        // other letters, apostrophes, nothing to work on
        {"ami", "ami", "ami"},          {"quoiqu'ils", "kwakil", "kwakilz"}, {"quoiqu'il", "kwakil", "kwakil"},
        {"", "a", "a"},                 {"'", "a", "a"},                {"les", "", ""},
        {"les", "ˈ", "ˈ"},              {"les", "leˈ", "leˈz"},
    };
    // Spelling picks the consonant and the phonemes decide how it attaches. After an apostrophe
    // the last part counts, so "quoiqu'ils" links like "ils". Phonemes that are empty or only a
    // stress mark are left alone, which keeps a silent word from gaining a sound.
    for (const auto& [word, phonemes, expected] : cases) {
        EXPECT_EQ(FrenchPhonology::applyLiaison(word, phonemes), expected) << word << " " << phonemes;
    }
}

// Between two words a space is written even when the flag is false; next to punctuation the flag
// decides. An empty segment writes nothing but hands its space to the next one, and that space is
// used once: the last case gives ", ,," and not ", , ,". No space is ever written at the start.
TEST(FrenchPhonologyTest, joinSegmentsSpacesWordsAndKeepsPunctuationWhereTheTextHadIt) {
    const std::vector<std::pair<std::vector<Segment>, std::string>> cases = {
        {{}, ""},
        {{{true, "a", false}, {true, "b", false}}, "a b"},
        {{{true, "a", true}, {true, "b", true}}, "a b"},
        {{{true, "a", false}, {false, ".", false}}, "a."},
        {{{true, "a", false}, {false, ".", true}}, "a ."},
        {{{false, "(", false}, {true, "a", false}, {false, ")", false}}, "(a)"},
        {{{true, "a", false}, {false, "-", false}, {true, "b", false}}, "a-b"},
        // A silent word still passes on its space.
        {{{true, "a", false}, {true, "", true}, {false, ",", false}}, "a ,"},
        {{{true, "", true}, {true, "a", false}}, "a"},
        {{{false, ",", false}, {false, "", true}, {false, ",", false}, {false, ",", false}}, ", ,,"},
    };
    for (const auto& [segments, expected] : cases) {
        EXPECT_EQ(FrenchPhonology::joinSegments(segments), expected) << expected;
    }
}

// Whether old marks survive depends on the source. The lexicon's "aˈmi" in class 1 is stripped and
// marked again as "amˌi", while the same phonemes from the generated map keep their mark and gain
// a second, "aˈmˈi". For a word not found, the pieces are joined before stressing, so "oʒuʁd" and
// "ɥi" share one mark. Unknown pieces add nothing, which leaves just "ɥˈi" for "qu'xyz-hui".
TEST(FrenchPhonologyTest, phonemizeWordChoosesHowToStressByTheKindOfResult) {
    auto lookup = phonologyTestLookup({{"primary", "aˈmi"}, {"secondary", "ˌami"}}, {"haricots"});
    lookup.generated["hache"] = "ʼaʃ";
    lookup.generated["marked"] = "aˈmi";
    const auto f = lookup.function();
    const std::vector<std::tuple<std::string, int, WordPhonemes>> cases = {
        // Lexicon entries: a primary mark in class 0 is kept as it is, else marks are placed anew.
        {"primary", 0, {"aˈmi", false}},
        {"primary", 1, {"amˌi", false}},
        {"secondary", 0, {"amˈi", false}},
        {"secondary", 2, {"ami", false}},
        {"haricots", 0, {"aʁikˈo", true}},
        // Generated: adjusted, then stressed without removing marks; a leading ʼ is h aspiré.
        {"est", 2, {"ɛ", false}},
        {"six", 0, {"sˈis", false}},
        {"hache", 0, {"ˈaʃ", true}},
        {"marked", 0, {"aˈmˈi", false}},
        // Not found: pieces at hyphens and apostrophes, unstressed, then the word's class.
        {"aujourd'hui", 0, {"oʒuʁdɥˈi", false}},
        {"aujourd'hui", 2, {"oʒuʁdɥi", false}},
        {"qu'xyz-hui", 0, {"ɥˈi", false}},
        {"xyz", 0, {"", false}},
    };
    for (const auto& [word, stressClass, expected] : cases) {
        EXPECT_EQ(FrenchPhonology::phonemizeWord(word, stressClass, f), expected) << word << " " << stressClass;
    }
}

// The whole word is asked once, and its pieces only after that miss. The exact list also shows
// that a repeated question would be noticed.
TEST(FrenchPhonologyTest, unfoundWordsAreLookedUpPieceByPiece) {
    auto lookup = phonologyTestLookup();
    lookup.phonemize("aujourd'hui");
    EXPECT_EQ(lookup.asked, (std::vector<std::string>{"aujourd'hui", "aujourd", "hui"}));
}

// Taking "Les amis." through: les is unstressed inside the phrase and gives "le", its s links to
// the vowel as "lez", amis ends the phrase and becomes "amˈi", and the full stop attaches without
// a space. Position matters: "avec" has a secondary mark before "lui" but a primary one alone. The
// parts of "peut-être" are stressed separately, linked by t and written without a space.
TEST(FrenchPhonologyTest, phonemizeSpeaksTheWorkedExamples) {
    const std::vector<PhonologyTextCase> cases = {
        {"Les amis.", "lez amˈi."},
        {"SNCF", "ˌɛsˌɛnsˌeˈɛf"},
        {"Tout le monde", "tulmˈɔ̃d"},
        {"ETC", "ɛtseteʁˈa"},
        {"ONU", "onˈy"},
        {"A", "ˈa"},
        {"l'homme", "lˈɔm"},
        {"jusqu'à", "ʒyskˈa"},
        // The prefix passes through the generated adjustment, which turns ɥ into y.
        {"puisqu'il", "pyiskˈil"},
        {"aujourd'hui", "oʒuʁdɥˈi"},
        {"peut-être", "pˈøtˈɛtʁ"},
        {"a-t-il", "atil"},
        {"dis-moi", "dˈimwˌa"},
        {"six enfants", "sˈiz ɑ̃fˈɑ̃"},
        {"neuf ans", "nˈœv ˈɑ̃"},
        {"trop aimable", "tʁˈop ɛmˈabl"},
        {"un ami", "œ̃n amˈi"},
        {"grand arbre", "ɡʁˈɑ̃t ˈaʁbʁ"},
        {"Est-ce que", "ɛs kə"},
        {"parce que", "paʁskˌə"},
        {"c'est-à-dire", "sɛtadˈiʁ"},
        {"avec lui", "avˌɛk lɥˈi"},
        {"avec", "avˈɛk"},
    };
    for (const auto& c : cases) {
        auto lookup = phonologyTestLookup();
        EXPECT_EQ(lookup.phonemize(c.input), c.expected) << c.input;
    }
}

// "\xED\xA0\x80" has the shape of a three-byte character but encodes a surrogate, which UTF-8
// forbids, so it is dropped like the stray bytes. In "les xyz amis" the unknown word remains as a
// silent item between its neighbours: les no longer stands directly before a vowel and stays "le",
// and the two spaces come out as one.
TEST(FrenchPhonologyTest, phonemizeCarriesPunctuationAndSpacing) {
    const std::vector<PhonologyTextCase> cases = {
        {"", ""},
        {"123 _ 4_5", ""},
        // Bytes that are not UTF-8 are dropped as well, never read as a replacement mark.
        {"Oui \xff non\xC3", "wˈi nˈɔ̃"},
        {"\xED\xA0\x80", ""},
        {"Oui % & non", "wˈi % & nˈɔ̃"},
        {"«Oui»", "“wˈi”"},
        {"« Oui »", "“ wˈi ”"},
        {"Oui!", "wˈi!"},
        {"Oui ,non", "wˈi ,nˈɔ̃"},
        // Line breaks are whitespace for the joiner and for liaison.
        {"les\namis", "lez amˈi"},
        // Punctuation stops liaison and puts the unstressed word at a phrase end.
        {"les, amis", "lˈe, amˈi"},
        // A silent word keeps its neighbours apart but blocks nothing else.
        {"les xyz amis", "le amˈi"},
        {"l'", "l"},
        {"l' homme", "l ˈɔm"},
        {"chat-", "ʃˈa-"},
    };
    for (const auto& c : cases) {
        auto lookup = phonologyTestLookup();
        EXPECT_EQ(lookup.phonemize(c.input), c.expected) << c.input;
    }
}

// The word kept for liaison is the one whose sounds meet the neighbour: "homme" without its elided
// l', and "monde" as the last word of the phrase. The phonemes, in contrast, cover everything,
// including the l.
TEST(FrenchPhonologyTest, buildItemsRecordsTheKeyWordFlagAndSpacing) {
    auto lookup = phonologyTestLookup({}, {"haricots"});
    const std::vector<Token> tokens = FrenchPhonology::tokenize("L'homme, tout le monde haricots");
    const std::vector<Item> items = FrenchPhonology::buildItems(tokens, lookup.lexicon, lookup.function());
    const std::vector<Item> expected = {
        {true, "lˈɔm", "homme", false, false},
        {false, ",", "", false, false},
        {true, "tulmˈɔ̃d", "monde", false, true},
        {true, "aʁikˈo", "haricots", true, true},
    };
    EXPECT_EQ(items, expected);
    // No liaison into the h aspiré word; each item keeps its space.
    EXPECT_EQ(FrenchPhonology::liaisonSegments(items),
              (std::vector<Segment>{{true, "lˈɔm", false}, {false, ",", false}, {true, "tulmˈɔ̃d", true},
                                    {true, "aʁikˈo", true}}));
}

// The lexicon is given different sounds for tout and monde, so a phrase built from single words
// would come out differently.
TEST(FrenchPhonologyTest, fixedPhrasesWinOverTheLexicon) {
    auto lookup = phonologyTestLookup({{"tout", "tut"}, {"monde", "mõ"}});
    EXPECT_EQ(lookup.phonemize("Tout le monde"), "tulmˈɔ̃d");
    // Must come before the next call, since "est" is not part of the phrase and will be asked for.
    EXPECT_TRUE(lookup.asked.empty());
    // Liaison looks at the phrase's last word.
    EXPECT_EQ(lookup.phonemize("Tout le monde est"), "tulmˈɔ̃d ˈɛ");
}

// Covers both ways a word can be flagged: through the lexicon's word set for "haricots" and
// through the leading ʼ for "hibou". "ibou" has the same sounds without the ʼ and does link, so
// the block comes from the flag and not from the phonemes.
TEST(FrenchPhonologyTest, hAspireBlocksLiaisonFromTheWordBefore) {
    auto lookup = phonologyTestLookup({}, {"haricots"});
    EXPECT_EQ(lookup.phonemize("les haricots"), "le aʁikˈo");
    lookup.generated["hibou"] = "ʼibu";
    EXPECT_EQ(lookup.phonemize("les hibou"), "le ibˈu");
    lookup.generated["ibou"] = "ibu";
    EXPECT_EQ(lookup.phonemize("les ibou"), "lez ibˈu");
}

// The lexicon's whole entry would give a single mark, "pøtˈɛtʁ"; splitting gives one for each
// part.
TEST(FrenchPhonologyTest, aHyphenatedWordIsSplitEvenWhenTheLexiconKnowsIt) {
    auto lookup = phonologyTestLookup();
    EXPECT_EQ(lookup.phonemize("peut-être"), "pˈøtˈɛtʁ");
    // The full spelling is absent from the log, so the split happens before the lookup and not as
    // a fallback after a miss.
    EXPECT_EQ(lookup.asked, (std::vector<std::string>{"peut", "être"}));
    // Unstressed (not at a phrase end) it is one word for the lookup.
    lookup.asked.clear();
    // phonemizeWord, called directly, tries the word as given and finds the whole entry.
    EXPECT_EQ(FrenchPhonology::phonemizeWord("peut-être", FrenchPhonology::noStress, lookup.function()).phonemes,
              "pøtɛtʁ");
}

// Splitting into l' and "homme" would also give "lˈɔm", so the sound alone can't show which route
// was taken; the log can.
TEST(FrenchPhonologyTest, aWordKnownWithItsApostropheStaysWhole) {
    auto lookup = phonologyTestLookup({{"l'homme", "lɔm"}});
    EXPECT_EQ(lookup.phonemize("L'homme"), "lˈɔm");
    EXPECT_EQ(lookup.asked, (std::vector<std::string>{"l'homme"}));

    // The exact-case map counts as well; the decision sees the lower-cased word.
    FrenchPhonologyTestLookup exact{KokoroAneLexicon({}, {{"qu'il", "kil"}}, {}), {}, {}};
    // This lexicon has no entry for "il" alone, so a split would lose the vowel and the expected
    // "kˈil" could not come out.
    EXPECT_EQ(exact.phonemize("Qu'il"), "kˈil");
    EXPECT_EQ(exact.asked, (std::vector<std::string>{"qu'il"}));
}

// In "qu'il a" the prefix supplies the k, while il decides that no mark is placed; "a" is marked
// because it ends the phrase. "ont" keeps its primary mark even inside the phrase, and the t is
// added after it.
TEST(FrenchPhonologyTest, theKeyWordChoosesStressAndLiaison) {
    auto lookup = phonologyTestLookup({{"ont", "ɔ̃"}, {"eu", "y"}});
    // Elided "qu'" before "il": the key word is il, unstressed inside the phrase.
    EXPECT_EQ(lookup.phonemize("qu'il a"), "kil ˈa");
    // ont takes t liaison before eu.
    EXPECT_EQ(lookup.phonemize("ont eu"), "ˈɔ̃t ˈy");
}

TEST(FrenchPhonologyTest, theLookupOnlySeesLowerCaseWords) {
    auto lookup = phonologyTestLookup();
    lookup.phonemize("LES Amis, L'HOMME Peut-Être PUISQU'IL");
    // Without this check an empty log would let the loop below pass having compared nothing.
    ASSERT_FALSE(lookup.asked.empty());
    for (const std::string& word : lookup.asked) {
        EXPECT_EQ(word, platform::text::lowercased(word));
    }
}

TEST(FrenchPhonologyTest, concurrentCallsAgree) {
    const KokoroAneLexicon lexicon = phonologyTestLexicon();
    // A plain callback that only reads the lexicon. The recording one would have several threads
    // appending to the same vector, which is a data race.
    const FrenchPhonology::Lookup lookup = [&lexicon](const std::string& word) -> std::optional<LookupResult> {
        if (auto e = lexicon.lower().find(word); e != lexicon.lower().end()) {
            return LookupResult::lexiconEntry(e->second, false);
        }
        return std::nullopt;
    };
    // Mixes the routes in one sentence: liaison, a fixed phrase, a hyphen split, a word found by
    // its pieces and a spelled acronym.
    const std::string text = "Les amis, tout le monde peut-être aujourd'hui SNCF.";
    const std::string expected = FrenchPhonology::phonemize(text, lexicon, lookup);
    // Sized before the threads start, so no element moves while a thread holds a reference to it.
    // Each thread writes to its own slot and needs no lock.
    std::vector<std::string> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) result = FrenchPhonology::phonemize(text, lexicon, lookup);
        });
    }
    // Has to finish before the results are read. Destroying a thread that is still joinable would
    // also end the program.
    for (auto& t : threads) t.join();
    for (const auto& result : results) EXPECT_EQ(result, expected);
}

}  // namespace
}  // namespace coravox
