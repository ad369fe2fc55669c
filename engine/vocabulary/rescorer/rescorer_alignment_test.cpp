#include "engine/vocabulary/rescorer/rescorer_text.h"

#include <gtest/gtest.h>

namespace coravox {
namespace rescorer_alignment_test {

using Ranges = std::vector<std::optional<IndexRange>>;
constexpr std::nullopt_t none = std::nullopt;

TEST(RescorerAlignmentTest, WordsAlignUniquelySkippingPunctuationAndSpaces) {
    struct Case {
        std::string text;
        std::vector<std::string> words;
        Ranges ranges;
    };
    const Case cases[] = {
        {"Hello, world!", {"Hello", "world"}, {IndexRange{0, 5}, IndexRange{7, 12}}},
        {"ab", {"ab"}, {IndexRange{0, 2}}},
        // The words carry the punctuation themselves: the range is trimmed to the letters.
        {"\u201CHello,\u201D she said.", {"\u201CHello,\u201D", "she", "said."},
         {IndexRange{3, 8}, IndexRange{13, 16}, IndexRange{17, 21}}},
        {"  caf\u00E9 au lait ", {"caf\u00E9", "au", "lait"}, {IndexRange{2, 7}, IndexRange{8, 10}, IndexRange{11, 15}}},
        {"e-mail me@host.org", {"e-mail", "me@host.org"}, {IndexRange{0, 6}, IndexRange{7, 18}}},
        // A word starts at the first letter after the previous one at the latest.
        {"abcd", {"ab", "cd"}, {IndexRange{0, 2}, IndexRange{2, 4}}},
        {"-a-", {"-", "a"}, {IndexRange{0, 1}, IndexRange{1, 2}}},
    };
    for (const Case& c : cases) EXPECT_EQ(alignWordsToText(c.text, c.words), c.ranges) << c.text;
}

TEST(RescorerAlignmentTest, NoAlignmentOrAnAmbiguousOneGivesNoRanges) {
    struct Case {
        std::string text;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"Hello, world!", {"hello", "world"}},  // literal: the case differs
        {"a a a", {"a", "a"}},                    // a letter would remain
        {"ab cd", {"ab"}},
        {"abcd", {"abc"}},
        {"ab cd", {"ab", "d"}},                   // "c" may not be skipped
        {"x", {"x", ""}},                         // an empty word spoils the whole list
    };
    for (const Case& c : cases) {
        EXPECT_EQ(alignWordsToText(c.text, c.words), Ranges(c.words.size())) << c.text;
    }
    EXPECT_EQ(alignWordsToText("anything", {}), Ranges{});
}

TEST(RescorerAlignmentTest, TwoWaysToPlaceTheWordsIsAmbiguous) {
    // "--" may take either pair of hyphens around the letter: two alignments.
    EXPECT_EQ(alignWordsToText("a -- -- b", {"a", "--", "b"}), Ranges(3));
    // With the hyphens once only the placement is unique; a colon is no matchable edge.
    EXPECT_EQ(alignWordsToText("a -- b", {"a", "--", "b"}), (Ranges{IndexRange{0, 1}, IndexRange{2, 4}, IndexRange{5, 6}}));
    EXPECT_EQ(alignWordsToText("a :: b", {"a", "::", "b"}), (Ranges{IndexRange{0, 1}, none, IndexRange{5, 6}}));
}

TEST(RescorerAlignmentTest, TrailingQuotesAndPunctuationAreTrimmed) {
    const std::string text = "He said: \u00AByes\u00BB.";
    const Ranges ranges = alignWordsToText(text, {"He", "said:", "\u00AByes\u00BB."});
    // The colon is neither trimmed nor an edge character; «yes». loses its quotes and stop.
    EXPECT_EQ(ranges, (Ranges{IndexRange{0, 2}, none, IndexRange{11, 14}}));
    EXPECT_EQ(utf8Slice(text, *ranges[2]), "yes");
}

TEST(RescorerAlignmentTest, TrimmedRangesOfPositions) {
    struct Case {
        std::string text;
        IndexRange positions;
        std::optional<IndexRange> bytes;
    };
    const Case cases[] = {
        {"\"word.\"", {0, 7}, IndexRange{1, 5}},
        {"\u300Cword\u3002\u300D", {0, 13}, IndexRange{3, 7}},
        {"...", {0, 3}, std::nullopt},
        {"(a)", {0, 3}, std::nullopt},
        {"#tag", {0, 4}, IndexRange{0, 4}},
        {"5\u20AC", {0, 4}, IndexRange{0, 4}},
        {"+1", {0, 2}, IndexRange{0, 2}},
        {"x", {0, 0}, std::nullopt},
        {"\u00E9", {0, 1}, std::nullopt},  // not a character boundary
    };
    for (const Case& c : cases) EXPECT_EQ(trimmedUTF8Range(c.positions, c.text), c.bytes) << c.text;
}

TEST(RescorerAlignmentTest, MatchableEdgeCharacters) {
    struct Case {
        const char* character;
        bool matchable;
    };
    const Case cases[] = {
        {"a", true},        {"7", true},          {"\u00E9", true},  {"#", true},       {"'", true},
        {"\u2019", true},   {"^", true},          {"\u20AC", true},  {"+", true},       {"+\u0301", true},
        {"\u0301", false},  {":", false},         {"(", false},      {"!", false},      {"", false},
        {"\u00A9", false},  {"\U0001F600", false}, {" ", false},     {"\u2212", true},  {"$", true},
    };
    for (const Case& c : cases) EXPECT_EQ(isMatchableEdgeCharacter(c.character), c.matchable) << c.character;
}

TEST(RescorerAlignmentTest, SlicesOnCharacterBoundariesOnly) {
    const std::string text = "caf\u00E9 ok";
    EXPECT_EQ(utf8Slice(text, {0, 5}), "caf\u00E9");
    EXPECT_EQ(utf8Slice(text, {0, 4}), std::nullopt);
    EXPECT_EQ(utf8Slice(text, {6, 8}), "ok");
    EXPECT_EQ(utf8Slice(text, {8, 8}), "");
    EXPECT_EQ(utf8Slice(text, {-1, 2}), std::nullopt);
    EXPECT_EQ(utf8Slice(text, {3, 2}), std::nullopt);
    EXPECT_EQ(utf8Slice(text, {0, 9}), std::nullopt);
    // Inside a cluster of a letter and a combining mark.
    EXPECT_EQ(utf8Slice("e\u0301x", {0, 1}), std::nullopt);
    EXPECT_EQ(utf8Slice("\xFF" "ab", {1, 3}), std::nullopt);  // ill-formed text has no offsets
}

TEST(RescorerAlignmentTest, SpanRangeNeedsEveryWordAndTheSameNormalisedText) {
    const std::string text = "He said: \u00AByes\u00BB, New York.";
    const std::vector<std::string> words = {"He", "said:", "\u00AByes\u00BB,", "New", "York."};
    const Ranges ranges = alignWordsToText(text, words);
    ASSERT_EQ(ranges.size(), 5u);
    EXPECT_EQ(spanUTF8RangeInBaseText({3, 5}, ranges, text, "New York."), (IndexRange{18, 26}));
    EXPECT_EQ(utf8RangeOfWords({3, 5}, text, ranges, "new york"), (IndexRange{18, 26}));
    EXPECT_EQ(spanUTF8RangeInBaseText({2, 4}, ranges, text, "yes, New"), (IndexRange{11, 21}));
    EXPECT_EQ(spanUTF8RangeInBaseText({2, 4}, ranges, text, "yes old"), std::nullopt);  // normalises differently
    EXPECT_EQ(spanUTF8RangeInBaseText({1, 3}, ranges, text, "said: yes"), std::nullopt);  // word 1 has no range
    EXPECT_EQ(spanUTF8RangeInBaseText({3, 3}, ranges, text, ""), std::nullopt);
    EXPECT_EQ(spanUTF8RangeInBaseText({-1, 1}, ranges, text, "He"), std::nullopt);
    EXPECT_EQ(spanUTF8RangeInBaseText({4, 6}, ranges, text, "York"), std::nullopt);
    EXPECT_EQ(spanUTF8RangeInBaseText({0, 1}, ranges, text, "HE"), (IndexRange{0, 2}));
}

TEST(RescorerAlignmentTest, LongTextsSearchEachStateOnce) {
    // Each "-" may take either of two hyphens: 2^40 ways, of which more than one complete.
    std::string text;
    std::vector<std::string> words;
    for (int i = 0; i < 40; ++i) {
        text += "a - - ";
        words.push_back("a");
        words.push_back("-");
    }
    EXPECT_EQ(alignWordsToText(text, words), Ranges(words.size()));
    // None completes when the last word is missing; the states found dead are not entered again,
    // so this ends at once instead of after 2^40 tries.
    words.push_back("z");
    EXPECT_EQ(alignWordsToText(text, words), Ranges(words.size()));
}

}  // namespace rescorer_alignment_test
}  // namespace coravox
