#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/tts-luxtts/luxtts_g2p.h"
#include "engine/tts-luxtts/testing/luxtts_g2p_fixture.h"
#include "platform/compression/raw_deflate.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace {

// A lexicon of the stems the rules reach for: "boxe" is absent on purpose, "dogs" reads with
// another vowel than "dog" so that the stem a result came from shows, "Mc" is known only in lower
// case, and "glorp", "xml" and "nasa" are unknown.
constexpr const char* luxTtsUnkLexicon =
    "cat\tkˈæt\n"
    "dog\tdˈɔɡ\n"
    "dogs\tdˈɑɡz\n"
    "box\tbˈɑks\n"
    "fish\tfˈɪʃ\n"
    "mc\tmək\n"
    "Donald\tdˈɑnəld\n"
    "reader\tɹˈiːdɚ\n"
    "phone\tfˈoʊn\n"
    "ray\tɹˈeɪ\n";

// Letter names; "q" has none, "y" carries a stray mark of its own, "é" is a letter beyond ASCII.
constexpr const char* luxTtsUnkAux = R"({
  "phrases": {},
  "homographs": {},
  "flag_sets": {},
  "letters": {
    "a": "eɪ", "b": "biː", "d": "diː", "e": "iː", "g": "dʒiː", "i": "aɪ", "l": "ɛl", "m": "ɛm",
    "n": "ɛn", "o": "oʊ", "p": "piː", "r": "ɑːɹ", "s": "ɛs", "x": "ɛks", "y": "wˈaɪ", "é": "eɪ"
  }
})";

class LuxTtsUnknownWordTest : public ::testing::Test {
protected:
    static const LuxTtsG2p& g2p() {
        static const luxttstest::LuxTtsLoadedG2p data(luxTtsUnkLexicon, luxTtsUnkAux);
        return data.g2p();
    }
};

TEST(LuxTtsSplitWordPartsTest, CutsAtChangesOfLetterCase) {
    struct Case {
        std::string word;
        std::vector<std::string> pieces;
    };
    const std::vector<Case> cases{
        {"McDonald", {"Mc", "Donald"}},
        {"XMLReader", {"XML", "Reader"}},
        {"iPhone", {"i", "Phone"}},
        {"NASA's", {"NAS", "A's"}},
        {"NASA", {"NASA"}},
        {"glorp", {"glorp"}},
        {"don't", {"don't"}},
        {"Reader", {"Reader"}},
        {"PhoneX", {"Phone", "X"}},
        {"aB", {"a", "B"}},
        {"", {}},
        // Digits and signs are neither case: each opens a piece that runs on over lower case.
        {"R2D2", {"R", "2", "D", "2"}},
        {"3dModel", {"3d", "Model"}},
        {"a-b", {"a", "-b"}},
        {"x--y", {"x", "-", "-y"}},
        // Case beyond ASCII, and a letter with a combining mark walks as one character.
        {"ÉcoleNORMALE", {"École", "NORMALE"}},
        {"e\u0301Ab", {"e\u0301", "Ab"}},
        {"ÑAndú", {"Ñ", "Andú"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LuxTtsG2p::splitWordParts(c.word), c.pieces) << c.word;
    }
}

TEST(LuxTtsPlaceStressTest, PutsTheMarkBeforeTheFirstVowelAfterRemovingOldMarks) {
    struct Case {
        std::string phonemes;
        std::string mark;
        std::string placed;
    };
    const std::vector<Case> cases{
        {"eɪ", "ˈ", "ˈeɪ"},
        {"dʒiː", "ˌ", "dʒˌiː"},
        {"dˈʌbəl", "ˌ", "dˌʌbəl"},
        {"ˌɛmˈɛs", "ˈ", "ˈɛmɛs"},
        {"hɚ", "ˌ", "hˌɚ"},
        {"bᵻd", "ˈ", "bˈᵻd"},
        {"wɜː ld", "ˈ", "wˈɜː ld"},
        // No vowel of the set: the mark goes in front, old marks still removed.
        {"ptk", "ˈ", "ˈptk"},
        {"pˈtˌk", "ˌ", "ˌptk"},
        {"ˈ", "ˌ", "ˌ"},
        {"", "ˈ", "ˈ"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LuxTtsG2p::placeStress(c.phonemes, c.mark), c.placed) << c.phonemes;
    }
}

TEST(LuxTtsAppendSuffixSTest, ChoosesTheEndingByTheLastSound) {
    struct Case {
        std::string phonemes;
        std::string withSuffix;
    };
    const std::vector<Case> cases{
        {"", ""},
        {"kˈæt", "kˈæts"},
        {"kˈʌp", "kˈʌps"},
        {"bˈʊk", "bˈʊks"},
        {"kˈʌf", "kˈʌfs"},
        {"mˈʌnθ", "mˈʌnθs"},
        {"dˈɔɡ", "dˈɔɡz"},
        {"bˈiː", "bˈiːz"},
        {"ɐ", "ɐz"},
        // Sibilants come first, so "s" and "ʃ" take "ɪz" although they are voiceless.
        {"bˈɑks", "bˈɑksɪz"},
        {"fˈɪʃ", "fˈɪʃɪz"},
        {"bˈʌz", "bˈʌzɪz"},
        {"ɡəɹˈɑʒ", "ɡəɹˈɑʒɪz"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LuxTtsG2p::appendSuffixS(c.phonemes), c.withSuffix) << c.phonemes;
    }
}

TEST_F(LuxTtsUnknownWordTest, SpellsLettersWithSecondaryStressAndPrimaryOnTheLast) {
    struct Case {
        std::string word;
        std::string spelled;
    };
    const std::vector<Case> cases{
        {"NASA", "ˌɛnˌeɪˌɛsˈeɪ"},
        {"nasa", "ˌɛnˌeɪˌɛsˈeɪ"},
        {"glorp", "dʒˌiːˌɛlˌoʊˌɑːɹpˈiː"},
        {"A", "ˈeɪ"},
        // Whatever is not a letter is dropped.
        {"N-A 5", "ˌɛnˈeɪ"},
        {"123", ""},
        {"", ""},
        // A letter without a name is dropped, so the last named one takes the primary mark; a
        // name's own mark is replaced.
        {"QI", "ˈaɪ"},
        {"IQ", "ˈaɪ"},
        {"Q", ""},
        {"YY", "wˌaɪwˈaɪ"},
        {"ÉA", "ˌeɪˈeɪ"},
        // An accented letter the table lacks is named by its base letter.
        {"ÀÏ", "ˌeɪˈaɪ"},
        {"ÿ", "wˈaɪ"},
        {"q\u0301", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(g2p().spellLetters(c.word), c.spelled) << c.word;
    }
}

TEST_F(LuxTtsUnknownWordTest, ReadsPossessivesAndPluralsOfKnownStems) {
    struct Case {
        std::string word;
        std::string phonemes;
    };
    const std::vector<Case> cases{
        {"cats", "kˈæts"},
        {"Cats", "kˈæts"},
        // The plural rule comes before spelling of capitals.
        {"CATS", "kˈæts"},
        {"dogs", "dˈɔɡz"},
        {"dog's", "dˈɔɡz"},
        {"dogs'", "dˈɔɡz"},
        {"Dog\u2019s", "dˈɔɡz"},
        {"dogs\u2019", "dˈɔɡz"},
        // "'s" is tried first, so the stem is "dogs", not "dog".
        {"dogs's", "dˈɑɡzɪz"},
        {"fish's", "fˈɪʃɪz"},
        {"boxs", "bˈɑksɪz"},
        // Only one ending comes off: "boxes" looks for "boxe", which is unknown, and is spelled.
        {"boxes", "bˌiːˌoʊˌɛksˌiːˈɛs"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(g2p().pronounceUnknown(c.word), c.phonemes) << c.word;
    }
}

TEST_F(LuxTtsUnknownWordTest, ReadsWordsPieceByPieceOrSpellsThem) {
    struct Case {
        std::string word;
        std::string phonemes;
    };
    const std::vector<Case> cases{
        {"NASA", "ˌɛnˌeɪˌɛsˈeɪ"},
        {"XML", "ˌɛksˌɛmˈɛl"},
        {"glorp", "dʒˌiːˌɛlˌoʊˌɑːɹpˈiː"},
        // Known pieces read their default; unknown ones go through these same rules.
        {"McDonald", "mək dˈɑnəld"},
        {"XMLReader", "ˌɛksˌɛmˈɛl ɹˈiːdɚ"},
        {"NASA's", "ˌɛnˌeɪˈɛs ˌeɪˈɛs"},
        {"PhoneCats", "fˈoʊn kˈæts"},
        // A piece of one letter is that letter's name with primary stress.
        {"iPhone", "ˈaɪ fˈoʊn"},
        {"xRay", "ˈɛks ɹˈeɪ"},
        {"PhoneX", "fˈoʊn ˈɛks"},
        {"aB", "ˈeɪ bˈiː"},
        {"yRay", "wˈaɪ ɹˈeɪ"},
        // A one-letter piece without a name says nothing, and leaves no blank.
        {"qPhone", "fˈoʊn"},
        {"ïPhone", "ˈaɪ fˈoʊn"},
        // One character of any kind is not spelled as capitals; it has one piece.
        {"Q", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(g2p().pronounceUnknown(c.word), c.phonemes) << c.word;
    }
}

// The shared data set the phonemizer's passes are tested with: the same rules over its full
// letter table and its stems.
TEST(LuxTtsUnknownWordSharedDataTest, ReadsTheIssueWordsWithTheSharedData) {
    testsupport::TempDir folder;
    const LuxTtsG2p g2p = luxttstest::loadLuxTtsG2pFixture(folder.path());
    struct Case {
        std::string word;
        std::string phonemes;
    };
    const std::vector<Case> cases{
        {"NASA", "ˌɛnˌeɪˌɛsˈeɪ"},
        {"cats", "kˈæts"},
        {"dogs", "dˈɑːɡz"},
        {"Dog\u2019s", "dˈɑːɡz"},
        {"McDonald", "ˌɛmsˈiː dˈɑːnəld"},
        {"XMLReader", "ˌɛksˌɛmˈɛl ɹˈiːdɚ"},
        {"iPhone", "ˈaɪ fˈoʊn"},
        {"glorp", "dʒˌiːˌɛlˌoʊˌɑːɹpˈiː"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(g2p.pronounceUnknown(c.word), c.phonemes) << c.word;
    }
    EXPECT_EQ(g2p.spellLetters("NASA"), "ˌɛnˌeɪˌɛsˈeɪ");
    // Accented letters are spelled by their base letters, and the phonemizer reads an accented
    // word as its base letters.
    EXPECT_EQ(g2p.spellLetters("na\u00EFve"), g2p.spellLetters("naive"));
    EXPECT_EQ(g2p.phonemize("caf\u00E9 na\u00EFve"), g2p.phonemize("cafe naive"));
}

}  // namespace
}  // namespace coravox
