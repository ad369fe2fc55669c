/*
 * Pins the prompts by length, line count and key phrases, so that an accidental edit or a swapped
 * look-alike character shows up; an intended change of wording needs new numbers here.
 */
#include "speech/polish/corrector_prompt.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/text/text.h"

namespace velmar {
namespace {

TEST(CorrectorPrompt, InstructionsHaveTheirExactLengthAndLines) {
    // Graphemes and bytes differ because accented letters and dashes take several bytes in UTF-8.
    EXPECT_EQ(platform::text::graphemeCount(CorrectorPrompt::instructions), 998u);
    EXPECT_EQ(CorrectorPrompt::instructions.size(), 1107u);
    EXPECT_EQ(std::count(CorrectorPrompt::instructions.begin(), CorrectorPrompt::instructions.end(), '\n'), 3);
    EXPECT_TRUE(CorrectorPrompt::instructions.starts_with("Jsi korektor českého diktátu. "));
    EXPECT_TRUE(CorrectorPrompt::instructions.ends_with("Prázdný nebo nesmyslný text vrať beze změny."));
    // The dashes are written as escapes because en dash, em dash and hyphen are hard to tell apart
    // in source.
    EXPECT_NE(CorrectorPrompt::instructions.find("opravený text \u2013 bez"), std::string_view::npos);
    EXPECT_NE(CorrectorPrompt::instructions.find("Dlouhou pomlčku (\u2014)"), std::string_view::npos);
    EXPECT_NE(CorrectorPrompt::instructions.find("spojovník (-)."), std::string_view::npos);

    const std::string_view continuation = CorrectorPrompt::continuationInstructions;
    EXPECT_EQ(platform::text::graphemeCount(continuation), 1224u);
    // 266 bytes more than the plain instructions: the line feed and the fifth line.
    EXPECT_EQ(continuation.size(), 1373u);
    EXPECT_EQ(std::count(continuation.begin(), continuation.end(), '\n'), 4);
    EXPECT_TRUE(continuation.starts_with(std::string(CorrectorPrompt::instructions) + "\nDostaneš dvě části. "));
    EXPECT_NE(continuation.find("\u201eOpravený začátek\u201c"), std::string_view::npos);
    EXPECT_TRUE(continuation.ends_with("Vrať pouze opravené pokračování."));
}

TEST(CorrectorPrompt, ContinuationCarriesBothHeadingsUntrimmed) {
    EXPECT_EQ(CorrectorPrompt::continuation("Dobrý den, posílám zprávu.", "a pak dál"),
              "Opravený začátek:\nDobrý den, posílám zprávu.\n\nPokračování:\na pak dál");
    // Three line feeds meet when the prefix is empty, one from the heading and two from the
    // separator; the spaces around the tail stay.
    EXPECT_EQ(CorrectorPrompt::continuation("", " tail "), "Opravený začátek:\n\n\nPokračování:\n tail ");
}

}  // namespace
}  // namespace velmar
