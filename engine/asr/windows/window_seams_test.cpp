/*
 * Checks with literal token texts and frame numbers how WindowSeams cuts token lists into words
 * and settles the text that two neighbouring windows both hold. The word tests come first, since
 * markers, joiners and punctuation decide where a word begins and ends. The seam tests then work
 * on parallel lists of ids, frames and texts and expect counts of tokens to take off the previous
 * end or to skip at the new window's head. The calls need no instance and the tests share no
 * state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/asr/windows/window_seams.h"

namespace coravox {
namespace {

using Texts = std::vector<std::string>;
using Ids = std::vector<std::int64_t>;

TEST(WindowSeamWords, PunctuationJoinersAndWordStarts) {
    struct Case {
        std::string text;
        bool punctuation;
        bool joiner;
        bool marker;
    };
    const std::vector<Case> cases{
        {"\u2581the", false, false, true}, {" the", false, false, true},   {"l", false, false, false},
        {",", true, false, false},         {"\u2581.", true, false, true}, {"\u2581", false, false, true},
        {"'", true, true, false},          {"\u2019", true, true, false},  {"-", true, true, false},
        {"\u2581-", true, false, true},    {"\u00bf", true, false, false}, {"a,", false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WindowSeams::isPunctuationToken(c.text), c.punctuation) << c.text;
        EXPECT_EQ(WindowSeams::isWordJoiner(c.text), c.joiner) << c.text;
        EXPECT_EQ(WindowSeams::hasWordMarker(c.text), c.marker) << c.text;
    }
    // A marked hyphen starts a word only when a fragment follows it.
    const Texts hyphen{"\u2581-", "ish", "\u2581-", "\u2581no", "\u2581,"};
    EXPECT_TRUE(WindowSeams::isWordStart(hyphen, 0));
    EXPECT_FALSE(WindowSeams::isWordStart(hyphen, 1));
    EXPECT_FALSE(WindowSeams::isWordStart(hyphen, 2));
    EXPECT_TRUE(WindowSeams::isWordStart(hyphen, 3));
    EXPECT_FALSE(WindowSeams::isWordStart(hyphen, 4));
    // Index 9 lies past the five texts; the answer must be false, not a read out of range.
    EXPECT_FALSE(WindowSeams::isWordStart(hyphen, 9));
}

TEST(WindowSeamWords, WordEndsJoinFragmentsOverApostrophes) {
    const Texts texts{"\u2581don", "'", "t", "\u2581go", "-", "\u2581on", "ly", ",", "x"};
    EXPECT_EQ(WindowSeams::wordEndIndex(texts, 0), 3u);  // don ' t
    EXPECT_EQ(WindowSeams::wordEndIndex(texts, 3), 4u);  // a joiner before a marked text ends the word
    EXPECT_EQ(WindowSeams::wordEndIndex(texts, 5), 7u);  // punctuation ends it
    // The start need not be marked, and a word that runs to the end of the list gives the list's
    // size.
    EXPECT_EQ(WindowSeams::wordEndIndex(texts, 8), 9u);
}

TEST(WindowSeamWords, NormalizedWordsAndExtraction) {
    // The marker and the comma go, the curly apostrophe becomes a straight one and the case is
    // lowered, so spellings that differ in these alone compare equal.
    EXPECT_EQ(WindowSeams::normalizedWord(Texts{"\u2581Don", "\u2019", "t", ","}), "don't");
    EXPECT_EQ(WindowSeams::normalizedWord(Texts{"\u2581\u00bf", "\u2581"}), "");
    EXPECT_EQ(WindowSeams::normalizedWord(Texts{"\u2581\u010cau", "!"}), "\u010dau");

    const Texts texts{"\u2581The", "\u2581ca", "t", ",", "\u2581sat"};
    // One frame for each text. A word takes the frame of its first token, so "cat", made of tokens
    // 1 and 2, gets 5 and not 6.
    const Ids frames{1, 5, 6, 7, 9};
    const std::vector<WindowSeams::TimedWord> all{{"the", 1}, {"cat", 5}, {"sat", 9}};
    EXPECT_EQ(WindowSeams::extractWords(texts, frames, 10), all);
    // The limit cuts a word short; fewer frames than texts limit too.
    const std::vector<WindowSeams::TimedWord> cut{{"the", 1}, {"ca", 5}};
    // The limit counts tokens, not words: 2 admits "The" and "ca" and leaves the "t" of "cat" out.
    EXPECT_EQ(WindowSeams::extractWords(texts, frames, 2), cut);
    EXPECT_EQ(WindowSeams::extractWords(texts, Ids{1, 5}, 10), cut);

    // The comma and the unmarked "lo", which may be the tail of a word begun earlier, are passed
    // over. The texts come back raw, markers included.
    EXPECT_EQ(WindowSeams::firstWordTokens(Texts{",", "lo", "\u2581ca", "t", "\u2581x"}), (Texts{"\u2581ca", "t"}));
    EXPECT_TRUE(WindowSeams::firstWordTokens(Texts{",", "lo"}).empty());
}

TEST(WindowSeamWords, LastWordStartIsNeverTheFirstToken) {
    EXPECT_EQ(WindowSeams::lastWordStartIndex(Texts{"\u2581the", "\u2581cat", "\u2581sat"}), 2u);
    EXPECT_EQ(WindowSeams::lastWordStartIndex(Texts{"\u2581a", "\u2581he", "l"}), 1u);
    EXPECT_EQ(WindowSeams::lastWordStartIndex(Texts{"\u2581hel", "lo", "!"}), std::nullopt);
    EXPECT_EQ(WindowSeams::lastWordStartIndex(Texts{"x", "y"}), std::nullopt);
    EXPECT_EQ(WindowSeams::lastWordStartIndex(Texts{}), std::nullopt);
}

// The expected values fit reference - windowStart - 5, held at 0 from below: 120 - 90 - 5 = 25,
// while 100 - 200 - 5 = -105 becomes 0.
TEST(WindowSeams, EmissionBoundary) {
    using B = WindowSeams::EmissionBoundary;
    struct Case {
        bool hasPrevious;
        std::optional<Ids> timestamps;
        std::int64_t windowStart;
        // When this is empty the last entry of the list serves, not the largest: {100, 110, 104}
        // gives 104 - 90 - 5 = 9.
        std::optional<std::int64_t> wordStart;
        B expected;
    };
    const std::vector<Case> cases{
        {true, Ids{100, 110, 120}, 90, 120, B{0, 25}},
        {true, Ids{100, 110, 120}, 90, std::nullopt, B{0, 25}},  // the last timestamp stands in
        {true, Ids{100, 110, 104}, 90, std::nullopt, B{0, 9}},
        {true, Ids{}, 90, std::nullopt, B{0, 0}},                // empty list: reference 0, clamped
        {true, Ids{100}, 200, 100, B{0, 0}},
        {true, std::nullopt, 90, std::nullopt, B{}},             // no timestamps: no boundary
        {false, Ids{100}, 90, std::nullopt, B{}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WindowSeams::computeEmissionBoundary(c.hasPrevious, Ids{1, 2, 3}, c.timestamps, c.windowStart,
                                                      c.wordStart),
                  c.expected);
    }
}

// One seam between two windows. On each side ids, frames and texts run in parallel, index i being
// one token.
struct SeamCase {
    std::string name;
    Ids previousIds;
    Ids previousFrames;
    Texts previousTexts;
    // Index into the previous lists; the tokens from here to the end are the last word and the
    // punctuation after it, if there is any.
    std::size_t lastWordStart;
    Ids currentIds;
    Ids currentFrames;
    Texts currentTexts;
    // Words the decoder held back, with their frames below. They are not in the current lists, yet
    // they can account for a previous word: with one "cat" held back at 112, the "cat" at 111 is a
    // new one and stays.
    Texts suppressedTexts;
    Ids suppressedFrames;
    // First the number of tokens to take off the previous end, then the number to skip at the
    // window's head. In these cases at least one of the two is 0.
    WindowSeams::SeamDecision expected;
};

TEST(WindowSeams, ReconcileWindowSeam) {
    // In the two-token case the window repeats the word at 106, 110 and 114. The first two pair
    // with the previous copies at 106 and 110 and the third is new, so two words of two tokens are
    // skipped: {0, 4}.
    const std::vector<SeamCase> cases{
        {"the window's longer word replaces a cut-off previous last word",
         {1, 2, 3}, {100, 110, 112}, {"\u2581a", "\u2581he", "l"}, 1,
         {4, 5}, {109, 130}, {"\u2581hello", "\u2581there"}, {}, {}, {2, 0}},
        {"the window's copy of the previous last word is dropped",
         {1, 2}, {100, 110}, {"\u2581the", "\u2581cat"}, 1,
         {2, 3}, {111, 120}, {"\u2581cat", "\u2581sat"}, {}, {}, {0, 1}},
        {"a copy the decoder held back as suppressed stays",
         {1, 2}, {100, 110}, {"\u2581the", "\u2581cat"}, 1,
         {7, 3}, {111, 120}, {"\u2581cat", "\u2581sat"}, {"\u2581cat"}, {112}, {0, 0}},
        {"the same word under another id is still dropped without a suppressed copy",
         {1, 2}, {100, 110}, {"\u2581the", "\u2581cat"}, 1,
         {7, 3}, {111, 120}, {"\u2581cat", "\u2581sat"}, {}, {}, {0, 1}},
        {"a copy too far from the previous word stays",
         {1, 2}, {100, 110}, {"\u2581the", "\u2581cat"}, 1,
         {2, 3}, {121, 130}, {"\u2581cat", "\u2581sat"}, {}, {}, {0, 0}},
        {"an earlier repeated word and the last word are both skipped",
         {1, 2, 3}, {100, 110, 120}, {"\u2581the", "\u2581big", "\u2581cat"}, 2,
         {2, 3, 4}, {111, 121, 130}, {"\u2581big", "\u2581cat", "\u2581sat"}, {}, {}, {0, 2}},
        {"a window that ends before the previous end replaces nothing",
         {1, 2, 3}, {100, 110, 112}, {"\u2581a", "\u2581he", "l"}, 1,
         {4}, {109}, {"\u2581hello"}, {}, {}, {0, 0}},
        {"after a punctuation end, the window's copy takes its punctuation along",
         {1, 2, 9}, {100, 110, 111}, {"\u2581the", "\u2581cat", "."}, 1,
         {2, 10, 3}, {110, 111, 125}, {"\u2581cat", ".", "\u2581sat"}, {}, {}, {0, 2}},
        // A word spoken twice in a row: each window copy pairs with the nearest previous copy.
        {"the second of a repeated last word pairs with itself, not with the first",
         {1, 2, 2}, {100, 110, 114}, {"\u2581the", "\u2581ne", "\u2581ne"}, 2,
         {2, 2, 3, 6}, {110, 114, 118, 130}, {"\u2581ne", "\u2581ne", "\u2581to", "\u2581x"}, {}, {}, {0, 2}},
        {"a repeated last word whose first copy was suppressed",
         {1, 2, 2}, {100, 108, 116}, {"\u2581the", "\u2581ne", "\u2581ne"}, 2,
         {2, 3, 6}, {116, 120, 130}, {"\u2581ne", "\u2581to", "\u2581x"}, {"\u2581ne"}, {108}, {0, 1}},
        {"the word repeated after the seam is new",
         {1, 2}, {100, 110}, {"\u2581the", "\u2581ne"}, 1,
         {2, 2, 3}, {110, 114, 119}, {"\u2581ne", "\u2581ne", "\u2581to"}, {}, {}, {0, 1}},
        {"a repeated two-token word",
         {1, 4, 5, 4, 5}, {100, 106, 107, 110, 111}, {"\u2581the", "\u2581to", "to", "\u2581to", "to"}, 3,
         {4, 5, 4, 5, 4, 5}, {106, 107, 110, 111, 114, 115},
         {"\u2581to", "to", "\u2581to", "to", "\u2581to", "to"}, {}, {}, {0, 4}},
        {"unequal lists decide nothing",
         {1, 2}, {100}, {"\u2581the", "\u2581cat"}, 1,
         {2}, {111}, {"\u2581cat"}, {}, {}, {0, 0}},
        // A lone previous word (its start is the first token) is the last word like any other.
        {"the window's copy of a lone previous word is dropped",
         {2}, {100}, {"\u2581ne"}, 0,
         {2, 3}, {101, 120}, {"\u2581ne", "\u2581b"}, {}, {}, {0, 1}},
        {"a lone previous word said again stays",
         {2}, {100}, {"\u2581ne"}, 0,
         {2, 2, 3}, {100, 106, 120}, {"\u2581ne", "\u2581ne", "\u2581b"}, {}, {}, {0, 1}},
        {"a lone cut-off previous word is replaced whole",
         {2, 3}, {110, 112}, {"\u2581he", "l"}, 0,
         {4, 5}, {109, 130}, {"\u2581hello", "\u2581there"}, {}, {}, {2, 0}},
        {"an empty window decides nothing",
         {1, 2}, {100, 110}, {"\u2581the", "\u2581cat"}, 1,
         {}, {}, {}, {}, {}, {0, 0}},
    };
    for (const auto& c : cases) {
        // previousTexts comes after currentTexts and has the same type, so swapping the two would
        // still compile. The copy that is too far away lies 11 frames from the previous word (121
        // against 110), one more than the 10 passed last.
        EXPECT_EQ(WindowSeams::reconcileWindowSeam(c.previousIds, c.previousFrames, c.lastWordStart, c.currentIds,
                                                  c.currentFrames, c.currentTexts, c.previousTexts, c.suppressedTexts,
                                                  c.suppressedFrames, 5, 10),
                  c.expected)
            << c.name;
    }
}

TEST(WindowSeams, TimedTokensPairFramesOnlyWhenTheCountsAgree) {
    EXPECT_EQ(WindowSeams::makeTimedTokens({7, 8}, Ids{3, 4}), (std::vector<TimedToken>{{7, 3}, {8, 4}}));
    // With one frame for two tokens there is no telling which it belongs to, so both get -1, the
    // mark for an unknown time.
    EXPECT_EQ(WindowSeams::makeTimedTokens({7, 8}, Ids{3}), (std::vector<TimedToken>{{7, -1}, {8, -1}}));
    EXPECT_EQ(WindowSeams::makeTimedTokens({7}, std::nullopt), (std::vector<TimedToken>{{7, -1}}));

    // The tolerance is inclusive: 35 - 10 is exactly 25.
    EXPECT_TRUE(WindowSeams::timedTokensMatch({5, 10}, {5, 35}, 25));
    EXPECT_FALSE(WindowSeams::timedTokensMatch({5, 10}, {5, 35}, 10));
    // A frame of -1 switches the time check off, and the equal ids decide alone.
    EXPECT_TRUE(WindowSeams::timedTokensMatch({5, -1}, {5, 900}, 10));
    EXPECT_FALSE(WindowSeams::timedTokensMatch({5, 10}, {6, 10}, 25));
}

TEST(WindowSeams, DuplicateHeadsAreRemovedWithinTheTolerance) {
    std::vector<std::string> lines;
    const auto debug = [&](const std::string& line) { lines.push_back(line); };
    // A repeated punctuation id goes first, then the exact overlap of three tokens.
    const auto [remaining, removed] = WindowSeams::removeDuplicateTokenSequence(
        {10, 11, 12, 7883}, {7883, 11, 12, 7883, 20}, 12, std::nullopt, std::nullopt, 25, std::nullopt, 20, debug);
    // The leading 7883 repeats the previous end and goes first. The rest then starts with 11, 12,
    // 7883, the last three previous tokens, so 1 + 3 = 4 tokens go and 20 remains.
    EXPECT_EQ(remaining, (Ids{20}));
    EXPECT_EQ(removed, 4);
    EXPECT_EQ(lines, (std::vector<std::string>{"Found exact suffix-prefix overlap of length 3"}));

    // The same tokens too far apart in time are no duplicate.
    const auto [kept, none] = WindowSeams::removeDuplicateTokenSequence({11, 12}, {11, 12, 20}, 12, Ids{100, 101},
                                                                        Ids{130, 131, 140}, 10, std::nullopt, 20);
    // Each pair lies 30 frames apart (100 against 130), over the 10 allowed, so equal ids are not
    // enough.
    EXPECT_EQ(kept, (Ids{11, 12, 20}));
    EXPECT_EQ(none, 0);
}

}  // namespace
}  // namespace coravox
