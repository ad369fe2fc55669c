/*
 * Checks the word-level rules in two layers: whole words through wordToPhonemes, then the separate
 * steps behind it with hand-written letter lists. The word tests share one table row type and one
 * checking loop, so a new rule usually needs just a new row. The step tests follow the order data
 * takes: letters are cleaned, turned into segments, grouped into syllables, and the nucleus is
 * written around the stress mark. Expected strings are compared exactly, so the stress marks and
 * phonetic letters must be the same characters the rules write.
 */
#include "engine/tts-frontend/spanish_g2p.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace coravox {
namespace {

using SpanishG2P::Segment;
using SpanishG2P::SegmentKind;
using SpanishG2P::Stress;
using SpanishG2P::Syllable;

// Words may be given in mixed case or with separate combining accents; expected is the exact UTF-8
// output, and an empty string means that nothing is pronounced.
struct SpanishWordCase {
    const char* word;
    Stress stress;
    const char* expected;
};

// EXPECT rather than ASSERT lets the remaining rows run after a mismatch. The message shows the
// stress as its enum number: 0 primary, 1 secondary, 2 none.
void expectSpanishWords(const std::vector<SpanishWordCase>& cases) {
    for (const SpanishWordCase& c : cases) {
        EXPECT_EQ(SpanishG2P::wordToPhonemes(c.word, c.stress), c.expected)
            << c.word << " (stress " << static_cast<int>(c.stress) << ")";
    }
}

// A written accent wins over the last letter, and the last letter decides only without one.
// "ciudad" ends in d, so its last syllable is stressed; "martes" ends in s, so the one before it
// is. In "día" the accented í cannot become a glide, which leaves two syllables.
TEST(SpanishWordPhonemes, StressFollowsTheWrittenAccentOrTheLastLetter) {
    expectSpanishWords({
        {"averigüé", Stress::primary, "ˌabeɾiɡwˈe"},
        {"ciudad", Stress::primary, "θjudˈad"},
        {"cliente", Stress::primary, "kliˈɛnte"},
        {"casa", Stress::primary, "kˈasa"},         // vowel: second-to-last
        {"joven", Stress::primary, "xˈoben"},       // n: second-to-last
        {"martes", Stress::primary, "mˈaɾtes"},     // s: second-to-last
        {"llamar", Stress::primary, "ʎamˈaɾ"},      // other consonant: last
        {"reloj", Stress::primary, "relˈox"},
        {"canción", Stress::primary, "kanθjˈon"},   // accent overrides the final n
        {"día", Stress::primary, "dˈia"},           // accented í is a vowel: hiatus
        {"país", Stress::primary, "paˈis"},
        {"xilófono", Stress::primary, "ksilˈofono"},
        {"que", Stress::primary, "kˈe"},            // one syllable
    });
}

// The n of "pingüino" stays n before ɡ because nasal assimilation is left to the text pass; "ring"
// is different, since its final g disappears into the ŋ.
TEST(SpanishWordPhonemes, LetterRulesForDigraphsSoftCAndGAndX) {
    expectSpanishWords({
        {"chico", Stress::primary, "ʧˈiko"},
        {"niño", Stress::primary, "nˈiɲo"},
        {"quiero", Stress::primary, "kjˈeɾo"},      // qu: silent u
        {"guerra", Stress::primary, "ɡˈera"},       // gu before e: silent u
        {"guiso", Stress::primary, "ɡˈiso"},
        {"pingüino", Stress::primary, "pinɡwˈino"}, // gü: the u is heard
        {"cena", Stress::primary, "θˈena"},
        {"cosa", Stress::primary, "kˈosa"},
        {"gente", Stress::primary, "xˈɛnte"},
        {"girar", Stress::primary, "xiɾˈaɾ"},
        {"ring", Stress::primary, "rˈiŋ"},          // final g after n only velarises the n
        {"examen", Stress::primary, "eksˈamen"},    // x: k closes the first syllable
        {"taxi", Stress::primary, "tˈaksi"},
        {"vaso", Stress::primary, "bˈaso"},
        {"zapato", Stress::primary, "θapˈato"},
    });
}

// y is a consonant before a vowel, a vowel when alone and a glide after a vowel. A single r is the
// trill at the start of a word and after n, l or s, as in "honra", "alrededor" and "Israel";
// between vowels it is the flap ɾ, as in "caro".
TEST(SpanishWordPhonemes, YAndTheTwoRs) {
    expectSpanishWords({
        {"yo", Stress::primary, "ʝˈo"},
        {"ayer", Stress::primary, "aʝˈeɾ"},
        {"y", Stress::primary, "ˈi"},
        {"muy", Stress::primary, "mˈuj"},
        {"rey", Stress::primary, "rˈA"},
        {"hoy", Stress::primary, "ˈoɪ"},
        {"estoy", Stress::primary, "estˈoɪ"},
        {"hay", Stress::primary, "ˈI"},
        {"Uruguay", Stress::primary, "ˌuɾuɡwˈI"},
        {"perro", Stress::primary, "pˈero"},
        {"caro", Stress::primary, "kˈaɾo"},
        {"rosa", Stress::primary, "rˈosa"},
        {"honra", Stress::primary, "ˈonra"},
        {"alrededor", Stress::primary, "ˌalrededˈoɾ"},
        {"Israel", Stress::primary, "ˌisraˈel"},
    });
}

// Splitting or joining two vowels also moves the stress, because it changes the syllable count.
// "seria" is se-ria, so the second-to-last syllable is "se"; "rio" is ri-o, so the stress falls on
// "ri".
TEST(SpanishWordPhonemes, DiphthongsHiatusAndSilentH) {
    expectSpanishWords({
        {"causa", Stress::primary, "kˈWsa"},
        {"peine", Stress::primary, "pˈAne"},
        {"deuda", Stress::primary, "dˈeʊda"},
        {"bou", Stress::primary, "bˈoʊ"},
        {"cúi", Stress::primary, "kˈuj"},
        {"aire", Stress::primary, "ˈIɾe"},
        {"cuidado", Stress::primary, "kwidˈado"},   // glide pair: the second is the vowel
        {"pie", Stress::primary, "pjˈe"},
        {"rio", Stress::primary, "rˈio"},           // after the trill: hiatus
        {"prior", Stress::primary, "pɾiˈoɾ"},       // after consonant + flap: hiatus
        {"seria", Stress::primary, "sˈeɾja"},       // after vowel + flap: diphthong
        {"siempre", Stress::primary, "sjˈempɾe"},   // coda m: no open e
        {"tengo", Stress::primary, "tˈɛnɡo"},
        {"ahora", Stress::primary, "aˈoɾa"},        // medial h keeps the vowels apart
        {"hielo", Stress::primary, "jˈelo"},        // initial h adds nothing
        {"ah", Stress::primary, "ˈa"},
    });
}

// In these rows secondary marks fall on odd syllables before the primary one, but not on its
// direct neighbour: "electricidad" has its primary stress on syllable 5 and secondary marks on 1
// and 3. An adverb in -mente has two primary marks, a single mark when secondary is asked for, and
// no mark for none.
TEST(SpanishWordPhonemes, SecondaryStressAndStressClasses) {
    expectSpanishWords({
        {"instrumento", Stress::primary, "ˌinstɾumˈɛnto"},
        {"electricidad", Stress::primary, "ˌelektɾˌiθidˈad"},
        {"rápidamente", Stress::primary, "rˈapidamˈente"},
        {"rápidamente", Stress::secondary, "rˌapidamente"},
        {"rápidamente", Stress::none, "rapidamente"},
        {"mente", Stress::primary, "mˈɛnte"},       // too short to be an adverb in -mente
        {"para", Stress::secondary, "pˌaɾa"},
        {"para", Stress::primary, "pˈaɾa"},
        {"de", Stress::none, "de"},
        {"gente", Stress::secondary, "xˌente"},     // the open e belongs to primary stress only
    });
}

// "cafè" shows why stress needs the word before cleaning: è is not one of the letters that pull
// stress back, so the last syllable gets it, while a cleaned "cafe" would be stressed on "ca".
// "pst" has no syllable to carry a mark, so its consonants come out bare even with primary stress.
TEST(SpanishWordPhonemes, CaseCompositionForeignLettersAndNoVowel) {
    expectSpanishWords({
        {"CASA", Stress::primary, "kˈasa"},
        {"averigu\u0308e\u0301", Stress::primary, "ˌabeɾiɡwˈe"},  // decomposed input
        {"cafè", Stress::primary, "kafˈe"},         // è folds to e; stress reads the letter as written
        {"façade", Stress::primary, "fakˈade"},     // ç folds to c, read before a
        {"pst", Stress::primary, "pst"},
        {"ßæ", Stress::primary, ""},
        {"λόγος", Stress::primary, ""},
        {"", Stress::primary, ""},
        {"123", Stress::primary, ""},
    });
}

// The sizes catch an entry lost or added by accident. y is not in vowelLetters, so code that wants
// to treat it as a vowel must test for it separately, as isAcronym does.
TEST(SpanishWordPhonemes, TablesHoldTheAlphabetAndClusters) {
    EXPECT_EQ(SpanishG2P::spanishLetters().size(), 33u);
    EXPECT_EQ(SpanishG2P::vowelLetters().size(), 11u);
    EXPECT_EQ(SpanishG2P::onsetClusters().size(), 13u);
    EXPECT_EQ(SpanishG2P::diphthongSymbols().size(), 7u);
    EXPECT_EQ(SpanishG2P::spanishLetters().count("ñ"), 1u);
    EXPECT_EQ(SpanishG2P::vowelLetters().count("y"), 0u);
    EXPECT_EQ(SpanishG2P::onsetClusters().count("tl"), 1u);
    EXPECT_EQ(SpanishG2P::onsetClusters().count("sl"), 0u);
}

// Spanish accents survive normalizeLetters because later steps still read them for stress and
// hiatus; baseVowel drops them when only the vowel quality matters, and leaves ñ alone.
TEST(SpanishWordSteps, LettersAreCleanedAndAccentsFolded) {
    EXPECT_EQ(SpanishG2P::normalizeLetters("àâäç"), "aaac");
    EXPECT_EQ(SpanishG2P::normalizeLetters("ñandú"), "ñandú");
    EXPECT_EQ(SpanishG2P::normalizeLetters("ßæλ1-x"), "x");
    EXPECT_EQ(SpanishG2P::stripDiacritics("u\u0308e\u0301"), "ue");
    EXPECT_EQ(SpanishG2P::baseVowel("ü"), "u");
    EXPECT_EQ(SpanishG2P::baseVowel("á"), "a");
    EXPECT_EQ(SpanishG2P::baseVowel("ñ"), "ñ");
}

TEST(SpanishWordSteps, SegmentsMarkAccentsAndSilentLetters) {
    // Eight letters give seven segments: q and u merge into one k, x splits into k and s, the h
    // between vowels stays as an empty phone, and the final h adds nothing.
    const std::vector<Segment> quiz = SpanishG2P::lettersToSegments({"q", "u", "í", "x", "a", "h", "o", "h"});
    const std::vector<Segment> expected{
        {"k", SegmentKind::consonant, false}, {"i", SegmentKind::vowel, true},
        {"k", SegmentKind::consonant, false}, {"s", SegmentKind::consonant, false},
        {"a", SegmentKind::vowel, false},     {"", SegmentKind::consonant, false},
        {"o", SegmentKind::vowel, false},
    };
    EXPECT_EQ(quiz, expected);
}

TEST(SpanishWordSteps, SyllablesSettleGlidesAndSplitClusters) {
    std::vector<Segment> segments = SpanishG2P::lettersToSegments({"c", "i", "u", "d", "a", "d"});
    // syllabify changes the kinds inside segments, so the checks on them must come after this
    // call.
    const std::vector<Syllable> syllables = SpanishG2P::syllabify(segments);
    EXPECT_EQ(segments[1].kind, SegmentKind::glide);
    EXPECT_EQ(segments[2].kind, SegmentKind::vowel);
    // The glide belongs to the nucleus, not the onset: segments 1 and 2, i and u, form one nucleus
    // after the onset c.
    const std::vector<Syllable> expected{{{0}, {1, 2}, {}}, {{3}, {4}, {5}}};
    EXPECT_EQ(syllables, expected);
    EXPECT_EQ(SpanishG2P::stressedSyllable("ciudad", segments, syllables), 1);
    // The glide goes in the part before the mark, so a stressed syllable of this shape would read
    // "θjˈu".
    EXPECT_EQ(SpanishG2P::nucleusParts(segments, syllables[0]), (std::pair<std::string, std::string>{"j", "u"}));

    // Of the four consonants b, s, t, r only the last two may open a syllable together, so b and s
    // close the first one. The y before e is a consonant and opens the third.
    std::vector<Segment> cluster = SpanishG2P::lettersToSegments({"o", "b", "s", "t", "r", "u", "y", "e"});
    const std::vector<Syllable> split = SpanishG2P::syllabify(cluster);
    const std::vector<Syllable> splitExpected{{{}, {0}, {1, 2}}, {{3, 4}, {5}, {}}, {{6}, {7}, {}}};
    EXPECT_EQ(split, splitExpected);

    // No vowel or glide means no syllables, so a caller must test for an empty result before
    // calling stressedSyllable.
    std::vector<Segment> none = SpanishG2P::lettersToSegments({"p", "s", "t"});
    EXPECT_TRUE(SpanishG2P::syllabify(none).empty());
    std::vector<Segment> empty;
    EXPECT_TRUE(SpanishG2P::syllabify(empty).empty());
}

TEST(SpanishWordSteps, NucleusWritesFallingDiphthongsAsOneSymbol) {
    std::vector<Segment> segments = SpanishG2P::lettersToSegments({"b", "u", "e", "i"});
    const std::vector<Syllable> syllables = SpanishG2P::syllabify(segments);
    // The next check reads syllables[0], so a wrong count must stop the test here.
    ASSERT_EQ(syllables.size(), 1u);
    EXPECT_EQ(SpanishG2P::nucleusParts(segments, syllables[0]), (std::pair<std::string, std::string>{"w", "A"}));
}

}  // namespace
}  // namespace coravox
