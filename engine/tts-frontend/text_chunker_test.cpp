/*
 * Checks the chunker with tables of exact expected chunks and then with random texts against
 * general rules. The tables first cover plain breaks and hard cuts, then the ranking of sentence
 * and clause ends, the caller's own break set, and the two ways of counting units. The random test
 * knows no expected chunks; it checks that they are trimmed, fit the limit and together keep the
 * text's non-space content in order.
 */
#include "engine/tts-frontend/text_chunker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/text/text.h"

namespace coravox {
namespace {

using Chunks = std::vector<std::string>;

// Cases are brace-initialised by position, so the order of the fields matters. `limit` counts
// scalars or grapheme clusters, depending on `countScalars`.
struct ChunkCase {
    std::string name;
    std::string text;
    std::int64_t limit;
    bool countScalars;
    Chunks expected;
};

TEST(TextChunkerTest, BreakCharactersAreTheEightMarks) {
    const SynthesisCharacterSet& marks = synthesisBreakCharacters();
    EXPECT_EQ(marks, (SynthesisCharacterSet{",", ".", ";", ":", "!", "?", "\u2026", "\u2014"}));
    // Equal addresses show that the set is built once and that callers may hold on to the
    // reference.
    EXPECT_EQ(&marks, &synthesisBreakCharacters());
}

TEST(TextChunkerTest, CutsAfterTheLastSpaceOrMarkThatFits) {
    // In "aaaa, bbbb cccc" with limit 10 the window ends after "bbbb". The space at index 5 is
    // found first, then the comma at index 4 outranks it, as its five units are exactly half the
    // window. With limit 1 no unit lies past the window's first, so each cut is a hard one.
    const std::vector<ChunkCase> cases{
        {"empty", "", 5, false, {}},
        {"only spaces, short", " \t\n ", 5, false, {}},
        {"only spaces, long", std::string(40, ' ') + "\n\u3000\u00a0", 5, true, {}},
        {"exactly the limit", "  abc  ", 7, false, {"abc"}},
        {"the example", "aaaa, bbbb cccc", 10, false, {"aaaa,", "bbbb cccc"}},
        {"hard cut inside words", "abcdefghijklmno", 5, false, {"abcde", "fghij", "klmno"}},
        {"mark at the window start is no cut", ",bcdefghijKLM", 10, false, {",bcdefghij", "KLM"}},
        {"mark stays in its chunk", "ab.cdefghijk", 5, false, {"ab.", "cdefg", "hijk"}},
        {"ellipsis and em dash", "one\u2026two\u2014three", 6, false, {"one\u2026", "two\u2014", "three"}},
        {"leading space and space after cuts", "   alpha beta gamma", 6, false, {"alpha", "beta", "gamma"}},
        {"tabs and line breaks", "one\ntwo\tthree", 4, false, {"one", "two", "thre", "e"}},
        {"limit 1", "a b,c", 1, false, {"a", "b", ",", "c"}},
        {"long run of spaces between words", "ab" + std::string(12, ' ') + "cd", 4, false, {"ab", "cd"}},
    };
    for (const auto& c : cases) {
        // A mismatch doesn't stop the loop, so the trace tells which case failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chunkTextForSynthesis(c.text, c.limit, synthesisBreakCharacters(), c.countScalars), c.expected);
    }
}

TEST(TextChunkerTest, PrefersSentenceEndsThenClauseMarksThatKeepHalfTheWindow) {
    // The half-window rule turns on one unit: with limit 10, "abcd." keeps 5 units and 2 * 5 is
    // not below 10, so the stop counts as a sentence end. "abc." keeps 4, drops to a plain break,
    // and the later space after "efg" wins. In the scalar case each accented letter counts as two,
    // which brings "éé." to 5 units; as graphemes it would have 3 and lose its rank.
    const std::vector<ChunkCase> cases{
        {"a sentence end beats a later space", "Dr. Smith arrived at 7 p.m. on Monday. He said hello to everyone in "
         "the room, and then he sat down to eat.", 60, false,
         {"Dr. Smith arrived at 7 p.m. on Monday.", "He said hello to everyone in the room,",
          "and then he sat down to eat."}},
        {"an early sentence end makes no short chunk", "Hi. This sentence is long enough to need a cut somewhere",
         30, false, {"Hi. This sentence is long", "enough to need a cut somewhere"}},
        {"marks without white space after end no sentence", "Wait... what? Is it: yes, no or maybe", 20, false,
         {"Wait... what?", "Is it: yes,", "no or maybe"}},
        {"a full stop inside a word is a plain break", "abcdef.gh ijk", 10, false, {"abcdef.gh", "ijk"}},
        {"a clause mark beats a later space", "abcdef, gh. ijklmn", 10, false, {"abcdef,", "gh. ijklmn"}},
        {"a clause mark beats an early sentence end", "abc. d, efghijklm", 10, false, {"abc. d,", "efghijklm"}},
        {"a clause mark needs no space after it", "abcdefgh,ijklmn", 10, false, {"abcdefgh,", "ijklmn"}},
        {"an early clause mark loses to a later space", "It rained; we stayed in and read a book", 30, false,
         {"It rained; we stayed in and", "read a book"}},
        {"half the window exactly", "abcd. fg hij", 10, false, {"abcd.", "fg hij"}},
        {"less than half the window", "abc. efg hij", 10, false, {"abc. efg", "hij"}},
        {"as scalars", "e\u0301e\u0301. abc defgh", 10, true, {"e\u0301e\u0301.", "abc defgh"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chunkTextForSynthesis(c.text, c.limit, synthesisBreakCharacters(), c.countScalars), c.expected);
    }
}

TEST(TextChunkerTest, UsesOnlyTheBreakCharactersItIsGiven) {
    const SynthesisCharacterSet dash{"-"};
    // The comma isn't in the set, so the second window "cd,e" has no break and is cut hard at 4
    // units.
    EXPECT_EQ(chunkTextForSynthesis("ab-cd,ef", 4, dash, false), (Chunks{"ab-", "cd,e", "f"}));
    // With an empty set only white space can end a chunk early; this text has none, so it is cut
    // after 4 units.
    EXPECT_EQ(chunkTextForSynthesis("ab-cd,ef", 4, {}, false), (Chunks{"ab-c", "d,ef"}));
    // Only a mark of the set ends a sentence.
    EXPECT_EQ(chunkTextForSynthesis("abcdef. ghij kl", 13, synthesisBreakCharacters(), false),
              (Chunks{"abcdef.", "ghij kl"}));
    // The full stop keeps 7 of 13 units, enough for a sentence end in the call above. Here it has
    // no rank at all, and the space after "ghij" decides.
    EXPECT_EQ(chunkTextForSynthesis("abcdef. ghij kl", 13, {}, false), (Chunks{"abcdef. ghij", "kl"}));
}

TEST(TextChunkerTest, CountsGraphemesOrScalars) {
    const std::string flags = "\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA";  // two flags, four scalars
    const std::string accented = "e\u0301e\u0301e\u0301";                    // three characters, six scalars
    // A limit in scalars may cut through a cluster: three scalars hold one flag and half of the
    // next, and the third accent moves to the second chunk without its letter. The grapheme cases
    // keep clusters whole.
    const std::vector<ChunkCase> cases{
        {"flags as characters", flags, 3, false, {flags}},
        {"flags as scalars", flags, 3, true, {"\U0001F1EB\U0001F1F7\U0001F1E9", "\U0001F1EA"}},
        {"flags one per chunk", flags, 1, false, {"\U0001F1EB\U0001F1F7", "\U0001F1E9\U0001F1EA"}},
        {"accents as characters", accented, 2, false, {"e\u0301e\u0301", "e\u0301"}},
        {"accents as scalars", accented, 3, true, {"e\u0301e", "\u0301e\u0301"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chunkTextForSynthesis(c.text, c.limit, synthesisBreakCharacters(), c.countScalars), c.expected);
    }
}

TEST(TextChunkerTest, RefusesALimitBelowOne) {
    // The negative limits matter because the chunker later casts the limit to an unsigned size,
    // where -1 would become a huge window and not an error.
    for (std::int64_t limit : {std::int64_t{0}, std::int64_t{-1}, INT64_MIN}) {
        SCOPED_TRACE(limit);
        EXPECT_THROW(chunkTextForSynthesis("some words here", limit, synthesisBreakCharacters(), false),
                     std::invalid_argument);
        // Empty text must throw as well, so the limit has to be checked before the early return
        // for no units.
        EXPECT_THROW(chunkTextForSynthesis("", limit, synthesisBreakCharacters(), true), std::invalid_argument);
    }
}

// Every chunk fits the limit, none is empty or padded, and the chunks hold each non-space unit of
// the text once, in order.
TEST(TextChunkerTest, KeepsEveryNonSpaceUnitOnceWithinTheLimit) {
    // The space is listed twice to make breaks more frequent. The decomposed accent and the flag
    // are one grapheme but two scalars each, so the two counting modes really differ, and U+3000
    // is white space outside ASCII.
    const std::vector<std::string> alphabet{"a", "b", " ", " ", "\n", ",", ".", "\u2026", "\u00e9", "e\u0301",
                                            "\U0001F1EB\U0001F1F7", "\u3000", "x"};
    // The seed is fixed and the raw values are reduced with %, since the standard defines this
    // generator's output but not that of its distributions. A failing round therefore comes back
    // the same on every platform.
    std::mt19937 random(83);
    for (int round = 0; round < 300; ++round) {
        std::string text;
        // Lengths run from 0 to 59, so empty text is covered, and limits from 1 to 12.
        const int length = static_cast<int>(random() % 60);
        for (int i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
        const std::int64_t limit = 1 + static_cast<std::int64_t>(random() % 12);
        for (bool countScalars : {false, true}) {
            SCOPED_TRACE(text + " limit " + std::to_string(limit) + (countScalars ? " scalars" : " characters"));
            // Compares scalars, not graphemes, because a cut in scalar mode may fall inside a
            // cluster.
            auto nonSpaceScalars = [](const std::string& s) {
                std::u32string kept;
                for (char32_t c : platform::text::scalars(s)) {
                    if (!platform::text::isWhitespaceScalar(c)) kept.push_back(c);
                }
                return kept;
            };
            const Chunks chunks = chunkTextForSynthesis(text, limit, synthesisBreakCharacters(), countScalars);
            std::string joined;
            for (const auto& chunk : chunks) {
                EXPECT_FALSE(chunk.empty());
                EXPECT_EQ(chunk, platform::text::trimmingWhitespaceAndNewlines(chunk));
                // The size must be measured in the unit the chunker counted: three decomposed
                // accented letters fit a limit of 3 as graphemes but are six scalars.
                if (countScalars) EXPECT_LE(platform::text::scalars(chunk).size(), static_cast<std::size_t>(limit));
                else EXPECT_LE(platform::text::graphemeCount(chunk), static_cast<std::size_t>(limit));
                joined += chunk;
            }
            // Comparing whole sequences catches a unit that is lost, repeated or moved, which a
            // comparison of lengths would partly miss.
            EXPECT_EQ(nonSpaceScalars(joined), nonSpaceScalars(text));
        }
    }
}

}  // namespace
}  // namespace coravox
