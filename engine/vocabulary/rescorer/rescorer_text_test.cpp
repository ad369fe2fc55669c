/*
 * Checks the text routines from single tokens up to whole vocabularies: boundary markers,
 * normalisation, similarity, capitalisation, forms of a term and grouping of tokens into words.
 * Most tests run a table of inputs and expected results, and the tables hold the edge cases: empty
 * text, combining marks, characters of several bytes and case mappings that change the length. The
 * last two tests call the member functions on a rescorer built by a small helper.
 */
#include "engine/vocabulary/rescorer/rescorer_text.h"

#include <cmath>
#include <unordered_set>

#include <gtest/gtest.h>

namespace coravox {
namespace rescorer_text_test {

using Form = VocabularyRescorer::NormalizedForm;
using Word = VocabularyRescorer::WordTiming;

// A precomposed "é" after the marker is a character of its own, so the marker still counts; a
// separate combining accent merges with the marker and cancels it.
TEST(RescorerTextTest, WordBoundaryMarkerOrSpace) {
    EXPECT_TRUE(isWordBoundary("\u2581hel"));
    EXPECT_TRUE(isWordBoundary(" hel"));
    EXPECT_TRUE(isWordBoundary("\u2581"));
    EXPECT_FALSE(isWordBoundary("hel"));
    EXPECT_FALSE(isWordBoundary(""));
    // Whole characters: a marker or space that a combining mark joins starts no word.
    EXPECT_FALSE(isWordBoundary("\u2581\u0301x"));
    EXPECT_FALSE(isWordBoundary(" \u0301x"));
    EXPECT_TRUE(isWordBoundary("\u2581\u00E9t\u00E9"));
    // Stripping must agree with the boundary test: where the space is no boundary, the token comes
    // back whole.
    EXPECT_EQ(stripWordBoundaryPrefix(" \u0301x"), " \u0301x");
    EXPECT_EQ(stripWordBoundaryPrefix("\u2581\u00E9t\u00E9"), "\u00E9t\u00E9");
    EXPECT_EQ(stripWordBoundaryPrefix("\u2581hel"), "hel");
    // Only the first marker goes; the second stays as part of the text.
    EXPECT_EQ(stripWordBoundaryPrefix("\u2581\u2581x"), "\u2581x");
    EXPECT_EQ(stripWordBoundaryPrefix("  x"), " x");
    EXPECT_EQ(stripWordBoundaryPrefix("lo"), "lo");
}

TEST(RescorerTextTest, NormalisationKeepsLettersMarksNumbersApostrophesAndHyphens) {
    // Separators and dropped characters differ in effect: a space, tab or line feed splits words,
    // while a comma, full stop or no-break space vanishes and joins what stood on both sides.
    // Results are compared as bytes, so the table also shows that decomposed accents are not
    // composed.
    const std::pair<std::string, std::string> cases[] = {
        {"  Hello,  World! ", "hello world"},
        {"U.S.A.", "usa"},
        {"e-mail", "e-mail"},
        {"rock'n'roll", "rock'n'roll"},
        {"a\r\nb", "a b"},
        {"a\tb\n\nc", "a b c"},
        {"?!.,;", ""},
        {"", ""},
        {"hello,world", "helloworld"},
        {"St.Ives", "stives"},
        {"ST.IVES", "stives"},
        {"caf\u00E9 \u00C5NGSTR\u00D6M", "caf\u00E9 \u00E5ngstr\u00F6m"},
        {"e\u0301te\u0301", "e\u0301te\u0301"},  // combining marks stay
        {"\u00BD \u2163", "\u00BD \u2173"},     // numbers of every kind stay
        {"a\u00A0b", "ab"},                       // no-break space joins
        {"a \u2014 b", "a b"},                    // a dropped dash between spaces leaves one
        {"\u0130stanbul", "i\u0307stanbul"},      // the full lower-case mapping
        {"x\u2019s", "xs"},                       // only the ASCII apostrophe is kept
        {"$5 & 10%", "5 10"},
    };
    for (const auto& [text, normalized] : cases) EXPECT_EQ(normalizeForMatching(text), normalized) << text;
}

// Unlike normalisation, the similarity treats composed and decomposed accents as equal and counts
// an emoji sequence as one character. For that emoji with "!" against "x!" this means one
// substitution over two characters, hence 0.5.
TEST(RescorerTextTest, LevenshteinSimilarityOverLowerCasedCharacters) {
    struct Case {
        const char* a;
        const char* b;
        float similarity;
    };
    const Case cases[] = {
        {"Marigold", "marigold", 1.0f},
        {"", "", 1.0f},
        {"abc", "", 0.0f},
        {"kitten", "sitting", 1.0f - 3.0f / 7.0f},
        {"cat", "cats", 0.75f},
        {"caf\u00E9", "cafe\u0301", 1.0f},  // canonically equivalent characters are equal
        {"\u00C9T\u00C9", "\u00E9t\u00E9", 1.0f},
        {"\U0001F469\u200D\U0001F4BB!", "x!", 0.5f},  // one character each for the emoji sequence
    };
    // The float comparison allows a few units of rounding, which 1 - 3/7 needs.
    for (const Case& c : cases) EXPECT_FLOAT_EQ(levenshteinSimilarity(c.a, c.b), c.similarity) << c.a << " / " << c.b;
}

TEST(RescorerTextTest, LengthWeightedSimilarityPenalisesTheShorterText) {
    // One edit over four characters gives 0.75, and the length ratio 3/4 adds its square root as a
    // second factor.
    EXPECT_FLOAT_EQ(lengthWeightedSimilarity("cat", "cats"), 0.75f * std::sqrt(3.0f / 4.0f));
    EXPECT_FLOAT_EQ(lengthPenalizedSimilarity("notebook", "notebook"), 1.0f);
    EXPECT_FLOAT_EQ(lengthWeightedSimilarity("abc", ""), 0.0f);
    EXPECT_FLOAT_EQ(lengthWeightedSimilarity("", ""), 1.0f);
    // Lengths as passed: upper and lower case count alike, characters not bytes.
    EXPECT_FLOAT_EQ(lengthWeightedSimilarity("\u00C9T\u00C9S", "\u00E9t\u00E9"), 0.75f * std::sqrt(0.75f));
}

TEST(RescorerTextTest, LeadingCapitalMovesToALowerCaseReplacement) {
    struct Case {
        const char* from;
        const char* to;
        const char* result;
    };
    // A capital moves only from an upper-case start to a lower-case one. A digit on either side,
    // or an empty text, leaves the replacement unchanged.
    const Case cases[] = {
        {"Paris", "lyon", "Lyon"},
        {"paris", "lyon", "lyon"},
        {"Paris", "Lyon", "Lyon"},
        {"", "lyon", "lyon"},
        {"Paris", "", ""},
        {"Paris", "2go", "2go"},
        {"Paris", "\u00DFig", "SSig"},                     // the full mapping may give two characters
        {"\u00C9cole", "\u00E9t\u00E9", "\u00C9t\u00E9"},  // first characters, not bytes
        {"1st", "lyon", "lyon"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(transferLeadingCapital(c.from, c.to), c.result) << c.from << " → " << c.to;
        // The second name for the routine must give the same result on every row.
        EXPECT_EQ(carryCapitalization(c.from, c.to), c.result);
    }
}

TEST(RescorerTextTest, NormalizedFormsCanonicalFirstThenNewAliasForms) {
    // "ST.IVES" normalises to "stives" like the term itself, so it is dropped and the canonical
    // form keeps its absent alias. "st ives" differs by its space and counts two words.
    EXPECT_EQ(makeNormalizedForms("St.Ives", {"st ives", "ST.IVES"}),
              (std::vector<Form>{{"stives", 1, std::nullopt}, {"st ives", 2, std::string("st ives")}}));
    // The term and the first alias normalise to nothing, so the list starts with an alias form.
    // The alias is kept as written, double space included, and the later "new york" is a repeat.
    EXPECT_EQ(makeNormalizedForms("...", {"!!", "New  York", "new york"}),
              (std::vector<Form>{{"new york", 2, std::string("New  York")}}));
    EXPECT_EQ(makeNormalizedForms("Kubernetes", {}), (std::vector<Form>{{"kubernetes", 1, std::nullopt}}));
    // Forms are keys over all three fields.
    const std::unordered_set<Form> keys = {{"st ives", 2, std::nullopt},
                                           {"st ives", 2, std::string("st ives")},
                                           {"st ives", 2, std::string("st ives")},
                                           {"st ives", 1, std::nullopt}};
    // Two of the four entries are identical; the others differ in alias or word count alone, which
    // leaves three.
    EXPECT_EQ(keys.size(), 3u);
}

TEST(RescorerTextTest, WordsFromTokensWithTokenRanges) {
    const std::vector<TokenTiming> tokens = {
        {"\u2581hel", 1, 0.0, 0.1, 1}, {"lo", 2, 0.1, 0.2, 1},  {"\u2581wor", 3, 0.3, 0.4, 1},
        {"<blank>", 0, 0.4, 0.5, 1},   {"ld", 4, 0.5, 0.6, 1},
    };
    // "hello" covers tokens 0 and 1, so its range ends at 2. The blank inside "world" costs it the
    // range but not its times, which still run from 0.3 to 0.6.
    EXPECT_EQ(buildIndexedWordTimings(tokens),
              (std::vector<Word>{{"hello", 0.0, 0.2, IndexRange{0, 2}}, {"world", 0.3, 0.6, std::nullopt}}));
}

TEST(RescorerTextTest, WordsWithoutLeadingMarkersAndAroundGaps) {
    struct Case {
        std::vector<TokenTiming> tokens;
        std::vector<Word> words;
    };
    // Rows cover input without a leading marker, no tokens, nothing but skipped tokens, a blank
    // ahead of a word, a lone marker and space-led tokens. In the last row the tab is trimmed off
    // the text of "ab", yet it still extends the word's end time to 0.2 and its range to 2.
    const Case cases[] = {
        {{{"lo", 1, 0.0, 0.1, 1}, {"\u2581world", 2, 0.2, 0.3, 1}},
         {{"lo", 0.0, 0.1, IndexRange{0, 1}}, {"world", 0.2, 0.3, IndexRange{1, 2}}}},
        {{}, {}},
        {{{"<blank>", 0, 0, 1, 1}, {"<pad>", 0, 1, 2, 1}, {"", 0, 2, 3, 1}}, {}},
        // A blank before a word's first token leaves its range whole.
        {{{"<blank>", 0, 0.0, 0.1, 1}, {"\u2581ab", 1, 0.1, 0.2, 1}, {"c", 2, 0.2, 0.3, 1}},
         {{"abc", 0.1, 0.3, IndexRange{1, 3}}}},
        // A marker alone starts an empty word: the next plain token starts it and its time.
        {{{"\u2581", 1, 0.0, 0.1, 1}, {"ab", 2, 0.2, 0.3, 1}, {"c", 3, 0.3, 0.4, 1}},
         {{"abc", 0.2, 0.4, IndexRange{1, 3}}}},
        // Space-led tokens count as boundaries; spaces and tabs are trimmed off a word.
        {{{" ab", 1, 0.0, 0.1, 1}, {"\t", 2, 0.1, 0.2, 1}, {" cd", 3, 0.2, 0.3, 1}},
         {{"ab", 0.0, 0.2, IndexRange{0, 2}}, {"cd", 0.2, 0.3, IndexRange{2, 3}}}},
    };
    for (const Case& c : cases) EXPECT_EQ(buildIndexedWordTimings(c.tokens), c.words);
}

// Builds a rescorer around a vocabulary alone: the models are default-made and the tokenizer is
// null, which is enough because the two member functions tested read nothing but the vocabulary.
// Designated initialisers have to follow the declaration order of the fields.
VocabularyRescorer rescorerOver(std::vector<CustomVocabularyTerm> terms) {
    CustomVocabularyContext vocabulary;
    vocabulary.terms = std::move(terms);
    return VocabularyRescorer{
        .logger = AppLogger("VocabularyRescorer"),
        .spotter = CtcKeywordSpotter(CtcModels{}, 0),
        .vocabulary = std::move(vocabulary),
        .ctcTokenizer = nullptr,
        .debugMode = false,
        .useBKTree = false,
        .bkTree = std::nullopt,
        .bkTreeMaxDistance = 3,
        .config = VocabularyRescorer::Config(true, 3, 1, 2.0f, 0.0f, 0.0f, true),
    };
}

TEST(RescorerTextTest, EntriesOfTheSameLowerCasedTextPoolTheirAliases) {
    const CustomVocabularyTerm lyon("Lyon", std::nullopt, std::vector<std::string>{"lion"});
    const CustomVocabularyTerm lyonAgain("LYON", std::nullopt, std::vector<std::string>{"leon", "Lyons"});
    const CustomVocabularyTerm paris("Paris", std::nullopt, std::vector<std::string>{"parry"});
    // "Paris" stands between the two spellings of Lyon to show that pooling goes by text and not
    // by position, and that its alias stays out.
    const VocabularyRescorer rescorer = rescorerOver({lyon, paris, lyonAgain});
    // Pool order is vocabulary order: "lion" from the first entry, then "leon" and "Lyons" from
    // the last. The term's own "lion" is added once more at the end and dropped as a repeat.
    EXPECT_EQ(rescorer.normalizedForms(lyon),
              (std::vector<Form>{{"lyon", 1, std::nullopt},
                                 {"lion", 1, std::string("lion")},
                                 {"leon", 1, std::string("leon")},
                                 {"lyons", 1, std::string("Lyons")}}));
    // A term outside the vocabulary brings its own aliases after the pool.
    const CustomVocabularyTerm outsider("lyon", std::nullopt, std::vector<std::string>{"li on"});
    // The outsider shares its lower-cased text with two entries, so it receives their aliases
    // first and its own "li on" comes last.
    EXPECT_EQ(rescorer.normalizedForms(outsider).back(), (Form{"li on", 2, std::string("li on")}));
    EXPECT_EQ(rescorer.normalizedForms(outsider).front(), (Form{"lyon", 1, std::nullopt}));
}

TEST(RescorerTextTest, VocabularyFormsHoldEveryTextAndAlias) {
    const VocabularyRescorer rescorer = rescorerOver({
        CustomVocabularyTerm("St.Ives", std::nullopt, std::vector<std::string>{"st ives", "!!"}),
        CustomVocabularyTerm("?!"),
        CustomVocabularyTerm("Kubernetes"),
    });
    // "!!" and "?!" normalise to nothing and leave no entry, so three forms remain from five
    // written texts. Comparing sets ignores their order.
    EXPECT_EQ(rescorer.normalizedVocabularyForms(), (std::unordered_set<std::string>{"stives", "st ives", "kubernetes"}));
}

}  // namespace rescorer_text_test
}  // namespace coravox
