#include "engine/tts-frontend/spanish_text_phonemizer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/tts-frontend/romance_number_readers.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace {

using SpanishG2P::OutputElement;
using SpanishG2P::Token;
using testsupport::TempDir;

struct TextCase {
    std::string text;
    std::string expected;
};

// Loads a lexicon written in the cache file's JSON shape.
KokoroAneLexicon lexiconFrom(const TempDir& dir, const std::string& json) {
    const auto file = dir.path() / "es_lexicon_cache.json";
    testsupport::writeFile(file, json);
    return KokoroAneLexicon::load(file);
}

TEST(SpanishTextPhonemizerTest, phonemizesTextWithTheRulesAlone) {
    const std::vector<TextCase> cases = {
        // Function words unstressed; b and d soften after vowels, across words too.
        {"la casa de la abuela.", "la kˈasa ðe la aβwˈela."},
        // Nasal assimilation across words; the b after the nasal stays a stop.
        {"en Barcelona", "em bˌaɾθelˈona"},
        {"un gato", "ˈuŋ ɡˈato"},
        {"un beso", "ˈum bˈeso"},
        // Initial b stays after the start; final d softens before the next word's vowel.
        {"Voy a Madrid hoy", "bˈoɪ a maðɾˈið ˈoɪ"},
        // A pause mark stops the softening across it.
        {"ciudad, amigo", "θjuðˈad, amˈiɣo"},
        // Another mark keeps the context running.
        {"la/boda", "la / βˈoða"},
        {"¿Qué tal?", "¿kˈe tˈal?"},
        {"«hola»", "“ˈola”"},
        {"(hola) adiós", "(ˈola) aðjˈos"},
        {"¿Para qué?", "¿pˌaɾa kˈe?"},
        // Before a pause or at the end a function word is stressed.
        {"¿Para?", "¿pˈaɾa?"},
        {"la casa de", "la kˈasa ðˈe"},
        {"Y tú", "i tˈu"},
        {"A", "ˈa"},
        // Acronyms are spelled, main stress on the last letter; capitals with a vowel are words.
        {"PP", "pˌepˈe"},
        {"CNN", "θˌeˌeneˈene"},
        {"ONU", "ˈonu"},
        {"UE", "wˈe"},
        {"la ONU", "la ˈonu"},
        // Bytes that are not UTF-8 are dropped, never read as a replacement mark.
        {"abc \xff def", "ˈaβk ðˈef"},
        {"hola\xC3", "ˈola"},
        {"\xED\xA0\x80\xC0\xAF", ""},
        {"", ""},
        {" \t\n", ""},
        {"¡¿!?", ""},
        // The straight apostrophe becomes a space; the typographic one stays as punctuation.
        {"l'amic", "l amˈik"},
        {"l\u2019amic", "l \u2019 amˈik"},
        {"hola - adiós", "ˈola - aðjˈos"},
        {"hola-adiós", "ˈola - aðjˈos"},
        {"Dr. Pérez y yo", "dɾ. pˈeɾeθ i ʝˈo"},
        // p before t is long.
        {"apto", "ˈapːto"},
        // Decomposed accents are composed first.
        {"cafe\u0301", "kafˈe"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(SpanishG2P::phonemize(c.text, KokoroAneLexicon::empty()), c.expected)
            << "text: " << c.text;

    // The phonemiser drops digits; the number reader before it spells them out.
    const std::vector<TextCase> numbers = {
        {"tengo 3 gatos", "tˈɛŋɡo tɾˈes ɣˈatos"},
        {"123", "θjˈɛnto βˌAntitɾˈes"},
    };
    for (const TextCase& c : numbers)
        EXPECT_EQ(SpanishG2P::phonemize(SpanishNumberReader::spellOut(c.text), KokoroAneLexicon::empty()), c.expected)
            << "text: " << c.text;
}

TEST(SpanishTextPhonemizerTest, stressedWordsComeFromTheLexiconFirst) {
    TempDir dir;
    const KokoroAneLexicon lexicon = lexiconFrom(dir, R"({
        "lower": {
            "boda": ["b", "ˈo", "d", "a"],
            "dama": ["d", "ˈa", "m", "a"],
            "sol": ["s", "ˈo", "l"],
            "son": ["s", "ˈo", "n"],
            "de": ["d", "ˈɛ"],
            "pp": ["x"]
        },
        "caseSensitive": {
            "Sol": ["θ", "ˈo", "l"],
            "PP": ["x"]
        }
    })");
    const std::vector<TextCase> cases = {
        // Only the entry's first sound is rewritten.
        {"la boda", "la βˈoda"},
        {"la dama", "la ðˈama"},
        {"boda", "bˈoda"},
        // The word as written first, then lower-cased.
        {"Sol", "θˈol"},
        {"sol", "sˈol"},
        {"SOL", "sˈol"},
        // A missing key falls back to the rules.
        {"gato", "ɡˈato"},
        // Nasal assimilation reaches back into a lexicon word.
        {"son buenos", "sˈom bwˈenos"},
        // Unstressed words never consult the lexicon, stressed ones do.
        {"de casa", "de kˈasa"},
        {"la casa de", "la kˈasa ðˈɛ"},
        // Acronyms are always spelled.
        {"PP", "pˌepˈe"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(SpanishG2P::phonemize(c.text, lexicon), c.expected) << "text: " << c.text;
}

TEST(SpanishTextPhonemizerTest, tokenizesLettersAndSingleMarks) {
    struct Case {
        std::string text;
        std::vector<Token> expected;
    };
    const std::vector<Case> cases = {
        {"hola, mundo", {{"hola", true}, {",", false}, {"mundo", true}}},
        {"tengo 3 gatos", {{"tengo", true}, {"gatos", true}}},
        {"a_b½c٣d", {{"a", true}, {"b", true}, {"c", true}, {"d", true}}},
        {"l\u2019amic", {{"l", true}, {"\u2019", false}, {"amic", true}}},
        {"hola-adiós!", {{"hola", true}, {"-", false}, {"adiós", true}, {"!", false}}},
        // A letter with a combining mark is one character of the word.
        {"an\u0303o", {{"an\u0303o", true}}},
        {"¿¡", {{"¿", false}, {"¡", false}}},
        {"123  \t", {}},
        {"a\xff" "b \xC3", {{"a", true}, {"b", true}}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SpanishG2P::tokenize(c.text), c.expected) << "text: " << c.text;
}

TEST(SpanishTextPhonemizerTest, acronymsAreShortCapitalWordsOfSpanishLetters) {
    struct Case {
        std::string word;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"CNN", true},  {"PP", true},    {"B", true},       {"Ñ", true},     {"BCDFG", true},
        {"ONU", false}, {"UE", false},   {"A", false},      {"Y", false},    {"XYZ", false},
        {"Á", false},   {"ÇC", false},   {"BCDFGH", false}, {"Dr", false},   {"pp", false},
        {"", false},    {"ΣΤ", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SpanishG2P::isAcronym(c.word), c.expected) << "word: " << c.word;
}

TEST(SpanishTextPhonemizerTest, spellsLettersWithTheMainStressOnTheLast) {
    const std::vector<TextCase> cases = {
        {"CNN", "θˌeˌeneˈene"}, {"PP", "pˌepˈe"}, {"JK", "xˌotakˈa"},
        {"Ñ", "ˈeɲe"},          {"b", "bˈe"},    {"", ""},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(SpanishG2P::spellAcronym(c.text), c.expected) << "word: " << c.text;
}

TEST(SpanishTextPhonemizerTest, rewritesSoundsByTheirNeighbours) {
    struct Case {
        std::string phonemes;
        std::optional<char32_t> previous;
        bool fromLexicon;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"ba", std::nullopt, false, "ba"},
        {"ba", U'n', false, "ba"},
        {"ba", U'm', false, "ba"},
        {"ba", U'a', false, "βa"},
        {"aba", std::nullopt, false, "aβa"},
        {"ob", std::nullopt, false, "oβ"},
        {"obt", std::nullopt, false, "obt"},
        {"ada", std::nullopt, false, "aða"},
        {"adɾa", std::nullopt, false, "aðɾa"},
        {"adsa", std::nullopt, false, "adsa"},
        {"ad", std::nullopt, false, "ad"},
        {"da", U'l', false, "ða"},
        {"da", U'ɲ', false, "da"},
        {"aɡa", std::nullopt, false, "aɣa"},
        {"aɡlo", std::nullopt, false, "aɣlo"},
        {"aɡ", std::nullopt, false, "aɡ"},
        {"anba", std::nullopt, false, "amba"},
        {"anpa", std::nullopt, false, "ampa"},
        {"anfa", std::nullopt, false, "amfa"},
        {"anɡa", std::nullopt, false, "aŋɡa"},
        {"anxa", std::nullopt, false, "aŋxa"},
        {"an", std::nullopt, false, "an"},
        {"apto", std::nullopt, false, "apːto"},
        // Stress marks are copied and skipped when looking at the next sound.
        {"aˈba", U'x', false, "aˈβa"},
        {"adˈa", std::nullopt, false, "aðˈa"},
        {"anˈɡa", std::nullopt, false, "aŋˈɡa"},
        // A lexicon entry changes in its first sound only.
        {"bˈoda", U'a', true, "βˈoda"},
        {"ˈboda", U'a', true, "ˈβoda"},
        {"bˈoda", std::nullopt, true, "bˈoda"},
        {"ˈoda", U'a', true, "ˈoda"},
        {"", U'a', false, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SpanishG2P::applyAllophones(c.phonemes, c.previous, c.fromLexicon), c.expected)
            << "phonemes: " << c.phonemes;
}

TEST(SpanishTextPhonemizerTest, joinsWordsWithSpacesAndHugsMarks) {
    using Kind = OutputElement::Kind;
    struct Case {
        std::vector<OutputElement> elements;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{{Kind::word, "a"}, {Kind::punctuation, ","}, {Kind::word, "b"}}, "a, b"},
        {{{Kind::punctuation, "¿"}, {Kind::word, "kˈe"}, {Kind::punctuation, "?"}}, "¿kˈe?"},
        {{{Kind::word, "a"}, {Kind::punctuation, "-"}, {Kind::word, "b"}}, "a - b"},
        {{{Kind::punctuation, "("}, {Kind::word, "a"}, {Kind::punctuation, ")"}, {Kind::word, "b"}},
         "(a) b"},
        {{{Kind::word, "a"}, {Kind::punctuation, "."}, {Kind::punctuation, "."}}, "a.."},
        {{{Kind::word, ""}, {Kind::word, "a"}}, "a"},
        {{}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(SpanishG2P::joinItems(c.elements), c.expected);
}

TEST(SpanishTextPhonemizerTest, tablesHoldTheirWords) {
    EXPECT_EQ(SpanishG2P::unstressedWords().size(), 34u);
    EXPECT_EQ(SpanishG2P::secondaryStressWords().size(), 21u);
    EXPECT_EQ(SpanishG2P::letterNames().size(), 27u);
    EXPECT_EQ(SpanishG2P::pausePunctuation().size(), 15u);
    EXPECT_EQ(SpanishG2P::closingPunctuation().size(), 10u);
    EXPECT_EQ(SpanishG2P::openingPunctuation().size(), 5u);
    EXPECT_EQ(SpanishG2P::letterNames().at("w"), "uvedoble");
    EXPECT_TRUE(SpanishG2P::pausePunctuation().contains("\""));
}

TEST(SpanishTextPhonemizerTest, phonemizesFromSeveralThreadsAtOnce) {
    const std::string text = "la casa de la abuela, en Barcelona. ¿CNN?";
    const std::string expected = SpanishG2P::phonemize(text, KokoroAneLexicon::empty());
    ASSERT_EQ(expected, "la kˈasa ðe la aβwˈela, em bˌaɾθelˈona. ¿θˌeˌeneˈene?");
    std::vector<std::string> results(4);
    std::vector<std::thread> threads;
    for (std::string& result : results)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i)
                result = SpanishG2P::phonemize(text, KokoroAneLexicon::empty());
        });
    for (std::thread& thread : threads) thread.join();
    for (const std::string& result : results) EXPECT_EQ(result, expected);
}

}  // namespace
}  // namespace coravox
