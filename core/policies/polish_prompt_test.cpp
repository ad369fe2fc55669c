/*
 * Guards the wording of the polish prompt at its ends and at both dashes, then checks how a
 * style's instructions are joined to it. The exact size catches small edits that the searches
 * would miss.
 */
#include "core/policies/polish_prompt.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace velmar {
namespace {

TEST(PolishPrompt, BaseIsTwoLinesWithTheirDashes) {
    const std::string_view base = PolishPrompt::base;
    EXPECT_EQ(base.size(), 742u);
    EXPECT_EQ(std::count(base.begin(), base.end(), '\n'), 1);
    EXPECT_TRUE(base.starts_with("Jsi korektor českého diktátu."));
    EXPECT_TRUE(base.ends_with("vrať ho beze změny."));
    // The two dashes look alike in an editor, so they are written as escapes and each is looked up
    // together with its neighbouring words.
    EXPECT_NE(base.find("upravený text \u2013 bez"), std::string_view::npos);
    EXPECT_NE(base.find("Dlouhou pomlčku (\u2014)"), std::string_view::npos);
}

TEST(PolishPrompt, InstructionsForAStyle) {
    const std::string base(PolishPrompt::base);
    struct Row {
        std::string instructions;
        std::string tail;
    };
    // Trimming works at the ends only: the ideographic space U+3000 goes, while the line feed
    // between the two sentences stays. Blank instructions leave an empty tail.
    const Row rows[] = {
        {"", ""},
        {" \n\t", ""},
        {"\n  Vykej.\nDěkuj. \u3000\n", "Vykej.\nDěkuj."},
        {DictationStyle::clean().instructions, DictationStyle::clean().instructions},
    };
    for (const Row& row : rows) {
        const DictationStyle style{"mine", "Můj", row.instructions, false};
        EXPECT_EQ(PolishPrompt::instructions(style), base + "\n\nStyl úpravy: " + row.tail);
    }
    // The direct style adds no text, yet the label is still written.
    EXPECT_EQ(PolishPrompt::instructions(DictationStyle::direct()), base + "\n\nStyl úpravy: ");
}

}  // namespace
}  // namespace velmar
