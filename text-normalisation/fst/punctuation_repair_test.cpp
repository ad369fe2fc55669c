/*
 * Runs the spacing repair over a table of rows and compares the whole returned string for each.
 * The rows go through its three steps: gluing six marks to the word before them, aligning each
 * mark with a counterpart in the input, and collapsing runs of spaces.
 */
#include "text-normalisation/fst/punctuation_repair.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace textproc::fst {
namespace {

// `text` is the string to repair and `input` only supplies the spacing to copy, so swapping the
// two tests something else.
struct RepairCase {
    const char* name;
    std::string text;
    std::string input;
    std::string expected;
};

TEST(PunctuationRepairTest, RepairPunctuationSpacing) {
    // For example, "x :y" is first glued to "x:y"; the colon in "x: y" has a space on its right,
    // so one is added after the output's colon.
    const std::vector<RepairCase> cases = {
        {"sentence marks glued", "a , b .", "a, b.", "a, b."},
        {"glued without a counterpart in the input", "yes ! really ? so ; then : ok", "x",
         "yes! really? so; then: ok"},
        {"space added after a mark", "x :y", "x: y", "x: y"},
        {"space added before a mark", "a(b", "a (b", "a (b"},
        {"spaces added on both sides", "a-b", "a - b", "a - b"},
        {"parentheses aligned", "wait ( really ) now", "Wait (really) now", "wait (really) now"},
        {"mark at the start has no left side", "( a )", "(a)", "(a)"},
        {"every occurrence aligned", "f ( x ) + g ( y )", "f(x) + g(y)", "f(x) + g(y)"},
        {"non-ASCII neighbours", "café ( bar )", "café(bar)", "café(bar)"},
        {"output mark without counterpart tries the next input mark", "a - b", "x-y a -b", "a -b"},
        {"no input occurrence matches", "a - b", "x-y c-d", "a - b"},
        {"mark only in the output", "a ( b", "a b", "a ( b"},
        {"mark only in the input", "a b", "a-b", "a b"},
        {"tab in the input is not a space", "a ( b", "a\t(b", "a(b"},
        {"line breaks in the input are not spaces", "x - y", "x\n-\ny", "x-y"},
        {"back-quotes read as a double quote", "say \" hi''", "say ``hi''", "say \"hi''"},
        {"back-quotes kept when the output has them", "say `` hi''", "say ``hi''", "say ``hi''"},
        {"each glue pass is one left-to-right pass", "a  .", "a b", "a ."},
        {"space runs collapsed, ends kept", "  a   b  ", "a b", " a b "},
        {"empty text", "", "a.", ""},
    };
    // A failing row prints its name and the loop goes on to the next one.
    for (const RepairCase& c : cases)
        EXPECT_EQ(repair_punctuation_spacing(c.text, c.input), c.expected) << c.name;
}

}  // namespace
}  // namespace textproc::fst
