/*
 * Checks token equality, the two contiguous searches and the common subsequence against small
 * hand-traceable sequences. The search tests are tables whose rows are built so that a wrong loop
 * order, bound or tie rule changes the expected indices. Most rows use untimed tokens, which
 * leaves the ids alone to decide the match.
 */
#include "engine/foundation/text/sequence_match.h"

#include <gtest/gtest.h>

namespace coravox {
namespace {

// Tokens without times.
std::vector<TimedToken> untimed(std::initializer_list<std::int64_t> ids) {
    std::vector<TimedToken> out;
    for (auto id : ids) out.push_back({id, -1});
    return out;
}

TEST(SequenceMatchTest, TimedTokenEquality) {
    // The times are 3 frames apart, so a tolerance of 3 is just enough and 2 is not.
    EXPECT_TRUE(timedTokensMatch({5, 10}, {5, 13}, 3));
    EXPECT_FALSE(timedTokensMatch({5, 10}, {5, 13}, 2));
    EXPECT_TRUE(timedTokensMatch({5, -1}, {5, 900}, 0));
    // Any negative timestamp means no time, not just -1.
    EXPECT_TRUE(timedTokensMatch({5, 900}, {5, -7}, 0));
    EXPECT_FALSE(timedTokensMatch({5, -1}, {6, -1}, 100));
}

TEST(SequenceMatchTest, SuffixPrefixOverlap) {
    struct Case {
        // Printed when a row fails, to tell which case broke.
        const char* name;
        std::vector<TimedToken> left, right;
        std::int64_t maxOverlap, tolerance;
        std::optional<SequenceMatch> expected;
    };
    // In the row with maximum 3, the tail 2 1 2 fails against the head 1 2 1, then 1 2 matches and
    // starts at 4 - 2 = 2. The timed rows are equal but for the tolerance, as their shared tokens
    // lie 3 frames apart.
    const std::vector<Case> cases = {
        {"two shared tokens", untimed({1, 2, 3, 4}), untimed({3, 4, 5}), 10, 0, SequenceMatch{2, 0, 2}},
        {"one shared token is not enough", untimed({1, 2, 3, 4}), untimed({4, 5, 6}), 10, 0, std::nullopt},
        {"the longest overlap wins", untimed({1, 2, 1, 2}), untimed({1, 2, 1, 2, 5}), 10, 0, SequenceMatch{0, 0, 4}},
        {"the maximum bounds the overlap", untimed({1, 2, 1, 2}), untimed({1, 2, 1, 2, 5}), 3, 0,
         SequenceMatch{2, 0, 2}},
        {"a maximum below two", untimed({1, 2}), untimed({1, 2}), 1, 0, std::nullopt},
        {"a right side of one token", untimed({1, 2}), untimed({2}), 10, 0, std::nullopt},
        {"times within the tolerance", {{1, 0}, {3, 10}, {4, 11}}, {{3, 13}, {4, 14}, {5, 15}}, 10, 3,
         SequenceMatch{1, 0, 2}},
        {"times beyond the tolerance", {{1, 0}, {3, 10}, {4, 11}}, {{3, 13}, {4, 14}, {5, 15}}, 10, 2, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SequenceMatch::suffixPrefixOverlap(c.left, c.right, c.maxOverlap, c.tolerance), c.expected) << c.name;
    }
}

TEST(SequenceMatchTest, BoundedContiguousMatchSearchOrder) {
    struct Case {
        const char* name;
        std::vector<TimedToken> left, right;
        std::int64_t maxLength, rightBound;
        std::optional<SequenceMatch> expected;
    };
    // Where the right bound is 2, only starts 0 and 1 are tried, and the run 1 2 3 begins at 2. In
    // the window row, 6 - 3 = 3 leaves 4, 5, 6 to search, so the shared 1 2 at the front of the
    // left side goes unseen. The two rows with equal lengths hold two candidates each, so they fix
    // the order of the loops over left and right starts.
    const std::vector<Case> cases = {
        {"a run inside both", untimed({7, 1, 2, 3}), untimed({9, 1, 2, 3, 8}), 4, 3, SequenceMatch{1, 1, 3}},
        {"a longer run beats an earlier one", untimed({1, 2, 5, 6, 7}), untimed({1, 2, 9, 5, 6, 7}), 5, 6,
         SequenceMatch{2, 3, 3}},
        {"equal lengths: the earlier left start", untimed({4, 5, 8, 6, 7}), untimed({6, 7, 4, 5}), 5, 4,
         SequenceMatch{0, 2, 2}},
        {"equal left start: the earlier right start", untimed({4, 5, 0}), untimed({9, 4, 5, 4, 5}), 3, 5,
         SequenceMatch{0, 1, 2}},
        {"the right bound excludes later starts", untimed({7, 1, 2, 3}), untimed({9, 8, 1, 2, 3}), 4, 2,
         std::nullopt},
        {"the window keeps only the left end", untimed({1, 2, 3, 4, 5, 6}), untimed({1, 2, 9}), 3, 3, std::nullopt},
        {"a left side of one token", untimed({1}), untimed({1, 2}), 4, 2, std::nullopt},
        {"runs of one never count", untimed({1, 2}), untimed({2, 1}), 2, 2, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SequenceMatch::boundedContiguousMatch(c.left, c.right, c.maxLength, c.rightBound, 0), c.expected)
            << c.name;
    }
    // The frame tolerance applies as in the overlap.
    const std::vector<TimedToken> left = {{1, 100}, {2, 101}};
    // Both pairs are 4 frames apart, so lowering the tolerance from 4 to 3 removes the match.
    const std::vector<TimedToken> right = {{1, 104}, {2, 105}};
    EXPECT_EQ(SequenceMatch::boundedContiguousMatch(left, right, 2, 1, 4), (SequenceMatch{0, 0, 2}));
    EXPECT_FALSE(SequenceMatch::boundedContiguousMatch(left, right, 2, 1, 3));
}

TEST(SequenceMatchTest, LongestCommonSubsequence) {
    auto equal = [](char a, char b) { return a == b; };
    const std::vector<char> abc = {'A', 'B', 'C'};
    // A C and B C are both common subsequences of length two, so the expected pairs show which one
    // the tie rule picks.
    const std::vector<char> bac = {'B', 'A', 'C'};
    // The tie at the first step back goes to the right index.
    EXPECT_EQ(SequenceMatch::longestCommonSubsequence(abc, bac, equal),
              (std::vector<SequenceMatch>{{1, 0, 1}, {2, 2, 1}}));
    // The common part is M J A U. The walk back starts at Z against U, where dropping Z keeps
    // length 4 and dropping U leaves 3, so this also covers a step of the left index.
    const std::vector<char> a = {'X', 'M', 'J', 'Y', 'A', 'U', 'Z'};
    const std::vector<char> b = {'M', 'Z', 'J', 'A', 'W', 'X', 'U'};
    EXPECT_EQ(SequenceMatch::longestCommonSubsequence(a, b, equal),
              (std::vector<SequenceMatch>{{1, 0, 1}, {2, 2, 1}, {4, 3, 1}, {5, 6, 1}}));
    // An empty side returns before any table is built.
    EXPECT_TRUE(SequenceMatch::longestCommonSubsequence(std::vector<char>{}, abc, equal).empty());

    // The caller's equality: once per cell while filling, then once per step back.
    int calls = 0;
    // Counting through a reference capture works because the matcher forwards the callable and
    // calls it in place.
    const auto counted = [&](char x, char y) {
        ++calls;
        return x == y;
    };
    const auto pairs = SequenceMatch::longestCommonSubsequence(abc, bac, counted);
    EXPECT_EQ(calls, 9 + 3) << "3 × 3 cells, then three steps back: (3,3) match, (2,2) no, (2,1) match";
    EXPECT_EQ(pairs.size(), 2u);
}

}  // namespace
}  // namespace coravox
