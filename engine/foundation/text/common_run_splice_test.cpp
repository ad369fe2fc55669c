#include "engine/foundation/text/common_run_splice.h"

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

}  // namespace
}  // namespace coravox
