#include "engine/foundation/text/common_run_splice.h"

#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace coravox {
namespace {

using Words = std::vector<std::string>;

Words words(const std::string& text) {
    std::istringstream in(text);
    Words out;
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

TEST(CommonRunSpliceTest, TheSpliceDroppingFewestTokensWins) {
    struct Case {
        const char* name;
        std::string previous, next, merged;
    };
    const std::vector<Case> cases{
        {"a phrase said twice near the seam keeps everything between",
         "so we measure the voltage first , then we note the current through the wire and then we mea",
         "the wire and then , we measure the voltage there and write it down again . finally we switch it off",
         "so we measure the voltage first , then we note the current through the wire and then , we measure the "
         "voltage there and write it down again . finally we switch it off"},
        {"the window's cut-off word gives way to the whole one", "we note the current through the wire and then we mea",
         "the wire and then we measure the voltage", "we note the current through the wire and then we measure the voltage"},
        {"a longer false run far from the seam loses to a shorter true one near it",
         "we measure the voltage of the cell and then we note the current and write",
         "note the current and write it down . we measure the voltage of the cell again",
         "we measure the voltage of the cell and then we note the current and write it down . we measure the voltage "
         "of the cell again"},
        {"the true run at the very edge of both", "one two three four five six", "three four five six seven",
         "one two three four five six seven"},
        {"no run of four joins whole", "one two three", "two three four", "one two three two three four"},
        {"a run of three joins whole", "a b c x y z", "x y z d", "a b c x y z x y z d"},
    };
    for (const Case& c : cases) {
        const Words merged = spliceAtCommonRun(words(c.previous), words(c.next), 32, 4);
        EXPECT_EQ(merged, words(c.merged)) << c.name;
    }
}

TEST(CommonRunSpliceTest, TokenRows) {
    using Tokens = std::vector<int>;
    struct Case {
        const char* name;
        Tokens previous, next, merged;
        std::size_t window = 32;
    };
    const std::vector<Case> cases{
        {"two runs of four: the one at the seam", {1, 2, 3, 4, 0, 5, 6, 7, 8}, {5, 6, 7, 8, 9, 1, 2, 3, 4, 10},
         {1, 2, 3, 4, 0, 5, 6, 7, 8, 9, 1, 2, 3, 4, 10}},
        // Both drop the leading 1 of next; the longer run doubles no 3.
        {"equal drops: the longer run", {7, 3, 3, 3, 3, 3}, {1, 3, 3, 3, 3, 3, 2}, {7, 3, 3, 3, 3, 3, 2}},
        {"empty previous", {}, {1, 2}, {1, 2}},
        {"empty next", {1, 2}, {}, {1, 2}},
        // A run that ends further from the seam than the shared audio can hold is no seam.
        {"a run beyond the window", {1, 2, 3, 4, 0, 0, 0}, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 0, 0, 0, 1, 2, 3, 4, 5}, 6},
        {"the same run inside the window", {1, 2, 3, 4, 0, 0, 0}, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, 7},
    };
    for (const Case& c : cases) EXPECT_EQ(spliceAtCommonRun(c.previous, c.next, c.window, 4), c.merged) << c.name;
}

// previous ends with the seam and next begins with it; the seam opens and closes with the same
// four tokens, and the window sees only its last and first `window` tokens.
std::vector<int> seamOf(std::size_t length) {
    std::vector<int> seam{1, 2, 3, 4};
    for (std::size_t k = 0; k + 8 < length; ++k) seam.push_back(100 + static_cast<int>(k));
    seam.insert(seam.end(), {1, 2, 3, 4});
    return seam;
}

TEST(CommonRunSpliceTest, ASeamLongerThanTheWindowKeepsEveryTokenOnce) {
    for (const std::size_t length : {25u, 26u, 30u, 40u, 44u}) {
        SCOPED_TRACE(length);
        const std::vector<int> seam = seamOf(length);
        std::vector<int> previous{50, 51}, next = seam, merged{50, 51};
        previous.insert(previous.end(), seam.begin(), seam.end());
        next.insert(next.end(), {60, 61});
        merged.insert(merged.end(), seam.begin(), seam.end());
        merged.insert(merged.end(), {60, 61});
        EXPECT_EQ(spliceAtCommonRun(previous, next, 24, 4), merged);
        const std::optional<SplicePoint> point = findSplice(previous, next, 24, 4);
        ASSERT_TRUE(point);
        EXPECT_EQ(*point, (SplicePoint{previous.size(), seam.size(), seam.size()}));

        // The cut-off word at the end of previous still gives way to the whole one in next,
        // while the window holds four tokens of the seam's true run on both sides.
        if (2 * 24 - (length + 1) < 4) continue;
        std::vector<int> cut = previous;
        cut.push_back(70);
        EXPECT_EQ(spliceAtCommonRun(cut, next, 24, 4), merged);
    }
}

TEST(CommonRunSpliceTest, AJoinerSplicesEachWindowOnlyAgainstTheOneBefore) {
    using Tokens = std::vector<int>;
    struct Case {
        const char* name;
        std::vector<Tokens> windows;
        Tokens joined;
        std::set<std::size_t> silentSeams = {};  // windows whose audio shared with the one before holds no speech
    };
    const std::vector<Case> cases{
        {"one window", {{1, 2, 3}}, {1, 2, 3}},
        {"two windows at their seam", {{1, 2, 10, 11, 12, 13}, {10, 11, 12, 13, 5}}, {1, 2, 10, 11, 12, 13, 5}},
        {"three windows, each seam its own",
         {{1, 2, 10, 11, 12, 13}, {10, 11, 12, 13, 20, 21, 22, 23}, {20, 21, 22, 23, 6}},
         {1, 2, 10, 11, 12, 13, 20, 21, 22, 23, 6}},
        // The third window shares no audio with the first: its phrase is said again.
        {"a silent middle window", {{1, 2, 10, 11, 12, 13}, {}, {10, 11, 12, 13, 6}},
         {1, 2, 10, 11, 12, 13, 10, 11, 12, 13, 6}},
        {"a silent first window", {{}, {10, 11, 12, 13}, {10, 11, 12, 13, 6}}, {10, 11, 12, 13, 6}},
        {"a silent last window", {{1, 2}, {}}, {1, 2}},
        // The second window's run with the third lies in what it shares with the first.
        {"a short middle window", {{1, 2, 10, 11, 12, 13}, {10, 11, 12, 13, 14}, {11, 12, 13, 14, 7}},
         {1, 2, 10, 11, 12, 13, 14, 7}},
        // The middle window ends inside a word; the run with the third is the one it shares
        // with the first, which the third hears whole.
        {"a run the middle window shares with the first",
         {{1, 2, 10, 11, 12, 13, 9}, {10, 11, 12, 13, 14}, {10, 11, 12, 13, 8}}, {1, 2, 10, 11, 12, 13, 8}},
        // A run in what the middle window dropped at its first seam cuts nothing joined.
        {"a run in what the middle window dropped",
         {{1, 2, 10, 11, 12, 13}, {30, 31, 32, 33, 10, 11, 12, 13, 14}, {30, 31, 32, 33, 7}},
         {1, 2, 10, 11, 12, 13, 14, 30, 31, 32, 33, 7}},
        {"a word said twice at the seam", {{1, 2, 10, 11, 12, 12}, {10, 11, 12, 12, 5}}, {1, 2, 10, 11, 12, 12, 5}},
        {"a phrase said twice inside one window", {{1, 10, 11, 12, 13, 2, 10, 11, 12, 13, 3}, {10, 11, 12, 13, 3, 4}},
         {1, 10, 11, 12, 13, 2, 10, 11, 12, 13, 3, 4}},
        {"every window silent", {{}, {}, {}}, {}},
        {"only the last window silent", {{1, 2, 10, 11, 12, 13}, {10, 11, 12, 13, 5}, {}}, {1, 2, 10, 11, 12, 13, 5}},
        // A pause over the shared audio: what the next window has in common with the one before
        // was said again after it, with or without new words first.
        {"a phrase said again after a silent seam", {{1, 2, 10, 11, 12, 13}, {10, 11, 12, 13, 5}},
         {1, 2, 10, 11, 12, 13, 10, 11, 12, 13, 5}, {1}},
        {"new words and the phrase again after a silent seam", {{1, 2, 10, 11, 12, 13}, {30, 31, 32, 10, 11, 12, 13, 5}},
         {1, 2, 10, 11, 12, 13, 30, 31, 32, 10, 11, 12, 13, 5}, {1}},
        {"the same windows over a spoken seam", {{1, 2, 10, 11, 12, 13}, {30, 31, 32, 10, 11, 12, 13, 5}},
         {1, 2, 10, 11, 12, 13, 5}},
        {"a silent seam, then a spoken one",
         {{1, 2, 10, 11, 12, 13}, {10, 11, 12, 13, 20, 21, 22, 23}, {20, 21, 22, 23, 6}},
         {1, 2, 10, 11, 12, 13, 10, 11, 12, 13, 20, 21, 22, 23, 6}, {1}},
    };
    for (const Case& c : cases) {
        WindowTokenJoiner<int> joiner(24, 4);
        for (std::size_t k = 0; k < c.windows.size(); ++k) joiner.add(c.windows[k], !c.silentSeams.contains(k));
        EXPECT_EQ(joiner.tokens(), c.joined) << c.name;
    }
}

}  // namespace
}  // namespace coravox
