/*
 * Checks the text side of the phonemizer in three layers: cutting text into tokens, grouping
 * tokens into clauses, and the full phoneme string. The middle layer replaces the pronouncer with
 * a recorder, so clause limits and quotation flags can be seen without any lexicon. The last layer
 * runs against the hand-made data set, loaded once and shared, with and without the normaliser in
 * front. One test calls the shared converter from several threads at once.
 */
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/tts-luxtts/luxtts_g2p.h"
#include "engine/tts-luxtts/luxtts_g2p_text.h"
#include "engine/tts-luxtts/testing/luxtts_g2p_fixture.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace {

using LuxTtsTextToken = LuxTtsG2p::RawToken;

// Each expected token is its text, its start and its exclusive end.
struct LuxTtsTokenizeCase {
    const char* name;
    std::string text;
    std::vector<LuxTtsTextToken> tokens;
};

// Offsets matter as much as texts, because the clause pass finds touching tokens by comparing
// them. In "don't dogs'" the first word covers 0 to 5, the blank takes offset 5, and the second
// word covers 6 to 11.
TEST(LuxTtsTokenizeTest, CutsTextIntoWordsDigitRunsAndSingleScalars) {
    // In the last case the literal is split after \xFF because a hex escape takes in all the hex
    // digits that follow, and "b" is one.
    const std::vector<LuxTtsTokenizeCase> cases = {
        {"empty", "", {}},
        {"blanks only", " \t\n\r ", {}},
        {"apostrophes inside and after a word", "don't dogs'", {{"don't", 0, 5}, {"dogs'", 6, 11}}},
        {"a leading apostrophe is its own token", "'hello'", {{"'", 0, 1}, {"hello'", 1, 7}}},
        {"a letter beyond ASCII stops a word", "caf\u00E9s", {{"caf", 0, 3}, {"\u00E9", 3, 4}, {"s", 4, 5}}},
        {"a combining mark stands alone", "e\u0301x", {{"e", 0, 1}, {"\u0301", 1, 2}, {"x", 2, 3}}},
        {"letters beyond ASCII never join", "\u03A9\u03BC", {{"\u03A9", 0, 1}, {"\u03BC", 1, 2}}},
        {"digits and letters part", "ab12c3", {{"ab", 0, 2}, {"12", 2, 4}, {"c", 4, 5}, {"3", 5, 6}}},
        {"decimal digits of any script", "\u0663\u0664x\u0967", {{"\u0663\u0664", 0, 2}, {"x", 2, 3}, {"\u0967", 3, 4}}},
        {"a superscript digit is no decimal digit", "2\u00B2", {{"2", 0, 1}, {"\u00B2", 1, 2}}},
        {"marks one by one", "a,,-b", {{"a", 0, 1}, {",", 1, 2}, {",", 2, 3}, {"-", 3, 4}, {"b", 4, 5}}},
        {"every kind of white space is skipped but counted",
         " a\u2028b\u00A0c\u3000d\u0085e",
         {{"a", 1, 2}, {"b", 3, 4}, {"c", 5, 6}, {"d", 7, 8}, {"e", 9, 10}}},
        {"offsets count scalars, not bytes or UTF-16 units", "\U0001F600 ok", {{"\U0001F600", 0, 1}, {"ok", 2, 4}}},
        {"an ill-formed byte is one replacement scalar", "a\xFF" "b", {{"a", 0, 1}, {"\uFFFD", 1, 2}, {"b", 2, 3}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LuxTtsG2p::tokenize(c.text), c.tokens) << c.name;
    }
}

// Stands in for the clause pass: every item becomes one unit showing its kind and its flag
// ("^" when it follows a quotation mark or bracket), and each clause is recorded.
class LuxTtsClauseRecorder {
public:
    // The returned function keeps a pointer to this recorder, which therefore has to stay in place
    // while the pass runs.
    LuxTtsTextPass::ClausePronouncer pronouncer() {
        return [this](const std::vector<LuxTtsG2p::Item>& items, const std::vector<bool>& flags) {
            // The pass promises one flag for each item; the loop below indexes both lists
            // together.
            EXPECT_EQ(items.size(), flags.size());
            std::vector<std::string> units;
            std::string clause;
            for (std::size_t i = 0; i < items.size(); ++i) {
                std::string unit = flags[i] ? "^" : "";
                const auto& item = items[i];
                switch (item.kind) {
                    case LuxTtsG2p::Item::Kind::word: unit += item.text; break;
                    case LuxTtsG2p::Item::Kind::literal: unit += "L(" + item.text + ")"; break;
                    case LuxTtsG2p::Item::Kind::hyph: {
                        unit += "H(";
                        // A hyphenated item keeps its words in parts, while the other two kinds
                        // use text.
                        for (std::size_t p = 0; p < item.parts.size(); ++p) unit += (p ? "|" : "") + item.parts[p];
                        unit += ")";
                        break;
                    }
                }
                clause += (i ? " " : "") + unit;
                units.push_back(unit);
            }
            // One record for each call. An empty clause does not reach the pronouncer, so it
            // leaves no trace here and shows only in the output.
            clauses.push_back(clause);
            return units;
        };
    }
    std::vector<std::string> clauses;
};

// The output holds the marks and blanks; the clauses show where the text was divided. Both are
// needed: "a b" is the result of "a,b" with one clause and of "a?b" with two.
struct LuxTtsTextPassCase {
    const char* name;
    std::string text;
    std::string output;
    std::vector<std::string> clauses;
};

TEST(LuxTtsTextPassTest, GroupsItemsIntoClausesAndJoinsThemWithTheirMarks) {
    // The two spoken marks as the recorder prints literals, so a mark that was spoken cannot be
    // mistaken for one that was output.
    const std::string stop = "L(d\u02C8\u0251\u02D0t)";
    const std::string bang = "L(\u02C8\u025Bkskl\u0259m\u02CCe\u026A\u0283\u0259n)";
    // Three cases to trace. In "Hi!!" the first mark touches "Hi" and the second mark, so it is
    // spoken; the second has nothing after it and is output. In "a \", b" the quote sets the flag,
    // but the comma ends the clause and clears it. In "a \"!b" the exclamation mark touches the
    // quote and "b", becomes a literal without a flag, and "b" still gets the flag.
    const std::vector<LuxTtsTextPassCase> cases = {
        {"nothing", "", "", {}},
        {"an empty clause outputs nothing, the mark and its blank do, and the blank is trimmed", "  ,  ", ",", {}},
        {"no blank follows a full stop", "Hi, there. Bye!", "Hi, there.Bye!", {"Hi", "there", "Bye"}},
        {"an infix full stop is a spoken dot", "example.com", "example " + stop + " com",
         {"example " + stop + " com"}},
        {"an infix comma is dropped", "a,b", "a b", {"a b"}},
        {"an infix question mark ends the clause and leaves one blank", "a?b", "a b", {"a", "b"}},
        {"an infix exclamation mark is spoken, the closing one output", "Hi!!", "Hi " + bang + "!",
         {"Hi " + bang}},
        {"an infix colon ends the clause", "a:b", "a: b", {"a", "b"}},
        {"one hyphenated item of three parts", "well-known-fact", "H(well|known|fact)", {"H(well|known|fact)"}},
        {"a hyphenated word ends before a part that begins with a digit", "twenty-one-2", "H(twenty|one) 2",
         {"H(twenty|one) 2"}},
        {"a hyphen with blanks around is dropped", "well - known", "well known", {"well known"}},
        {"a digit after a hyphen is a word of its own", "x-1", "x 1", {"x 1"}},
        {"a hyphen touching one side only is dropped", "a- b", "a b", {"a b"}},
        {"a double hyphen joins nothing", "a--b", "a b", {"a b"}},
        {"a trailing hyphen is no part", "a-b-", "H(a|b)", {"H(a|b)"}},
        {"an accented letter starts a hyphenated word as its base letter", "\u00E9-x", "H(e|x)", {"H(e|x)"}},
        {"a letter without an ASCII base starts a hyphenated word", "\u03A9-x", "H(\u03A9|x)", {"H(\u03A9|x)"}},
        {"contractions and possessives are single words", "don't dogs'", "don't dogs'", {"don't dogs'"}},
        {"an opening apostrophe at the clause start sets no flag", "'hello'", "hello'", {"hello'"}},
        {"an apostrophe mark inside a clause flags the next word", "say 'hello'", "say ^hello'", {"say ^hello'"}},
        {"the closing quote flags the word after it", "\"Quote\" here", "Quote ^here", {"Quote ^here"}},
        {"both quotes around a word flag", "say \"yes\" now", "say ^yes ^now", {"say ^yes ^now"}},
        {"brackets and guillemets flag", "a (b) [c] \u00ABd\u00BB e", "a ^b ^c ^d ^e", {"a ^b ^c ^d ^e"}},
        {"a pending flag dies with its clause", "a \", b", "a, b", {"a", "b"}},
        {"literals take no flag and leave it pending", "a \"!b", "a " + bang + " ^b", {"a " + bang + " ^b"}},
        {"other marks are dropped", "a / b & c # d", "a b c d", {"a b c d"}},
        {"accents fold to their base letters", "caf\u00E9 jalape\u00F1o Jos\u00E9 na\u00EFve", "cafe jalapeno Jose naive",
         {"cafe jalapeno Jose naive"}},
        {"so does a combining mark after a letter", "cafe\u0301", "cafe", {"cafe"}},
        {"a ligature folds to its letters", "\uFB01ne", "fine", {"fine"}},
        {"letters without an ASCII base stay apart", "caf\u00DF \u00E6on", "caf \u00DF \u00E6 on",
         {"caf \u00DF \u00E6 on"}},
        {"an em dash is a semicolon", "a\u2014b", "a; b", {"a", "b"}},
        {"so is an en dash", "a \u2013 b", "a; b", {"a", "b"}},
        {"an ellipsis ends the clause and leaves one blank", "a\u2026 b", "a b", {"a", "b"}},
        {"so does a touching ellipsis, before the next word's clause", "a\u2026b.", "a b.", {"a", "b"}},
        {"three full stops in a row are spoken dots but the last", "a...", "a " + stop + " " + stop + ".",
         {"a " + stop + " " + stop}},
        {"marks at the start are output", ".a", ".a", {"a"}},
        {"a trailing blank is trimmed", "a, b,", "a, b,", {"a", "b"}},
        {"a mark after an empty clause", "a, ; b", "a, ; b", {"a", "b"}},
    };
    for (const auto& c : cases) {
        // New for each case, since the recorder only adds to its list.
        LuxTtsClauseRecorder recorder;
        // This call fills the recorder, so it has to come before the clauses are compared.
        EXPECT_EQ(LuxTtsTextPass::run(c.text, recorder.pronouncer()), c.output) << c.name;
        EXPECT_EQ(recorder.clauses, c.clauses) << c.name;
    }
}

TEST(LuxTtsTextPassTest, DropsEmptyUnitsCollapsesBlankRunsAndTrimsTheEnds) {
    // Units with blanks of their own, and an empty one, as phrase readings may give.
    const LuxTtsTextPass::ClausePronouncer padded = [](const std::vector<LuxTtsG2p::Item>& items,
                                                       const std::vector<bool>&) {
        std::vector<std::string> units;
        // Gives each unit two blanks before and three after, far more than the joining adds.
        for (const auto& item : items) units.push_back(item.text == "gap" ? "" : "  " + item.text + "   ");
        return units;
    };
    // The empty unit vanishes, and the blanks after "b" shrink to one but stay in front of the
    // comma, because only the two ends of the whole string are trimmed.
    EXPECT_EQ(LuxTtsTextPass::run("a gap b, c", padded), "a b , c");
    // The clause has an item but no sound, which gives the same result as empty text.
    EXPECT_EQ(LuxTtsTextPass::run("gap", padded), "");
    // The mark is output even when its clause was silent.
    EXPECT_EQ(LuxTtsTextPass::run("gap, a", padded), ", a");
    // A tab and a no-break space at the ends are trimmed too.
    const LuxTtsTextPass::ClausePronouncer edged = [](const std::vector<LuxTtsG2p::Item>& items,
                                                      const std::vector<bool>&) {
        // front() needs an item, which holds because the pass does not hand over empty clauses.
        return std::vector<std::string>{"\t\u00A0" + items.front().text + "\u00A0\t"};
    };
    EXPECT_EQ(LuxTtsTextPass::run("a", edged), "a");
}

// Gives the tests below one converter built from the hand-made data set.
class LuxTtsPhonemizeTest : public ::testing::Test {
protected:
    static const LuxTtsG2p& g2p() {
        // Built on the first call and kept until the program ends, so the returned reference stays
        // valid and the data are loaded only once. The language guarantees that this
        // initialisation happens once even if threads compete for it.
        static const luxttstest::LuxTtsLoadedG2p data;
        return data.g2p();
    }
};

struct LuxTtsPhonemizeCase {
    const char* text;
    std::string phonemes;
};

// Covers what the recorder cannot: readings that depend on the place of a word in its clause.
// "and" sounds different before a flagged word, and "well" differs between a hyphenated word and
// the start of a clause.
TEST_F(LuxTtsPhonemizeTest, JoinsTheClausesPronunciationsWithTheirMarks) {
    const std::vector<LuxTtsPhonemizeCase> cases = {
        {"", ""},
        {"  ,  ", ","},
        {"cat, dog. time!", "k\u02C8\u00E6t, d\u02C8\u0251\u02D0\u0261.t\u02C8a\u026Am!"},
        {"example.com", "\u025B\u0261z\u02C8\u00E6mp\u0259l d\u02C8\u0251\u02D0t k\u02C8\u0251\u02D0m"},
        {"cat!!", "k\u02C8\u00E6t \u02C8\u025Bkskl\u0259m\u02CCe\u026A\u0283\u0259n!"},
        {"cat?dog", "k\u02C8\u00E6t d\u02C8\u0251\u02D0\u0261"},
        {"cat\u2014dog", "k\u02C8\u00E6t; d\u02C8\u0251\u02D0\u0261"},
        {"cat  ,   dog  ", "k\u02C8\u00E6t, d\u02C8\u0251\u02D0\u0261"},
        // Not found whole, so the parts are read as one phonetic word; apart, "well" opens the
        // clause with its start reading.
        {"well-known-fact", "w\u02C8\u025Bln\u02C8o\u028Anf\u02C8\u00E6kt"},
        {"well - known", "w\u025Bl n\u02C8o\u028An"},
        // A phrase reading carries its own blank.
        {"new york, cat", "n\u02CCu\u02D0 j\u02C8\u0254\u02D0\u0279k, k\u02C8\u00E6t"},
        // The quotation flag on "dog" makes "and" take its pause reading.
        {"cat and dog", "k\u02C8\u00E6t \u00E6nd d\u02C8\u0251\u02D0\u0261"},
        {"cat and \"dog\"", "k\u02C8\u00E6t \u02C8\u00E6nd d\u02C8\u0251\u02D0\u0261"},
        {"\"and\" dog", "\u02C8\u00E6nd d\u02C8\u0251\u02D0\u0261"},
        // A comma between them keeps the words in one clause, a question mark does not.
        {"cat,and", "k\u02C8\u00E6t \u02C8\u00E6nd"},
        {"cat?and", "k\u02C8\u00E6t \u02C8\u00E6nd"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(g2p().phonemizeNormalized(c.text), c.phonemes) << c.text;
        // The normaliser must not change the result for these texts, so both entry points share
        // one expected string. Texts where they differ have a test of their own.
        EXPECT_EQ(g2p().phonemize(c.text), c.phonemes) << c.text;
    }
}

TEST_F(LuxTtsPhonemizeTest, ReadsAnAccentedWordAsItsBaseLetters) {
    EXPECT_EQ(g2p().phonemize("caf\u00E9"), g2p().phonemize("cafe"));
    // Shows what the folding prevents: cut at the accent, the word would be read as "caf" followed
    // by a separate "é".
    EXPECT_NE(g2p().phonemize("caf\u00E9"), g2p().pronounceUnknown("caf") + " " + g2p().pronounceUnknown("\u00E9"));
}

TEST_F(LuxTtsPhonemizeTest, NormalisesTheTextFirst) {
    // Typographic quotes become U+0022, which flags the word after it.
    EXPECT_EQ(g2p().phonemize("\u201C" "and\u201D dog"), "\u02C8\u00E6nd d\u02C8\u0251\u02D0\u0261");
    // Without the normaliser the curly quotes are ordinary marks and are dropped. "dog" gets no
    // flag, so "and" keeps its plain reading instead of the stressed one above.
    EXPECT_EQ(g2p().phonemizeNormalized("\u201C" "and\u201D dog"), "\u00E6nd d\u02C8\u0251\u02D0\u0261");
    // Three full stops become an ellipsis, which ends the clause unspoken, with a pause.
    EXPECT_EQ(g2p().phonemize("cat...dog"), "k\u02C8\u00E6t d\u02C8\u0251\u02D0\u0261");
    // The ellipsis leaves a blank and no mark, while the closing full stop is output.
    EXPECT_EQ(g2p().phonemize("cat\u2026 dog."), "k\u02C8\u00E6t d\u02C8\u0251\u02D0\u0261.");
    // Each of the three full stops touches a neighbour on both sides, so all three are spoken as
    // dots and the text stays one clause.
    EXPECT_EQ(g2p().phonemizeNormalized("cat...dog"),
              "k\u02C8\u00E6t d\u02C8\u0251\u02D0t d\u02C8\u0251\u02D0t d\u02C8\u0251\u02D0t d\u02C8\u0251\u02D0\u0261");
}

// Sharing one converter is only sound if phonemizing leaves no state behind in it. The text mixes
// flags, a hyphenated word, an infix full stop, a homograph and a phrase, to send the threads
// through many paths.
TEST_F(LuxTtsPhonemizeTest, GivesTheSameStringOnSeveralThreadsAtOnce) {
    const std::string text = "the cat and \"dog\", well-known example.com; have read it! new york?";
    // Computed before any thread starts, which also loads the shared data in this thread.
    const std::string expected = g2p().phonemize(text);
    // An empty expectation would let threads that produced nothing pass.
    ASSERT_FALSE(expected.empty());
    // Sized in advance, so the vector does not move its strings while the threads write to them.
    std::vector<std::string> results(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < results.size(); ++t) {
        // The index is copied because the loop goes on changing its own variable. Each thread
        // writes only to its own element, so no lock is needed.
        threads.emplace_back([&results, &text, t] {
            for (int round = 0; round < 50; ++round) results[t] = g2p().phonemize(text);
        });
    }
    // All threads are joined before the results are read and before the locals they refer to go
    // away.
    for (auto& thread : threads) thread.join();
    for (const auto& result : results) EXPECT_EQ(result, expected);
}

}  // namespace
}  // namespace coravox
