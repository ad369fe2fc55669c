/*
 * Runs a table of spoken texts through parse and compares each result with the expected mark, or
 * with none where the text has to be declined.
 */
#include "text-normalisation/itn/en/punctuation.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace textproc::itn::en::punctuation {
namespace {

TEST(ItnPunctuationTest, WritesNamedMarks) {
    const struct {
        const char* spoken;
        // An empty optional marks a text that must be declined, which differs from a mark that is
        // an empty string.
        std::optional<std::string> mark;
    } cases[] = {
        {"question mark", "?"},
        {"Question Mark", "?"},
        {"  EXCLAMATION POINT \n", "!"},
        {"exclamation mark", "!"},
        {"forward slash", "/"},
        {"slash", "/"},
        {"back slash", "\\"},
        {"double quote", "\""},
        {"single quote", "'"},
        {"left parenthesis", "("},
        {"close bracket", "]"},
        {"open brace", "{"},
        {"right brace", "}"},
        {"dot", "."},
        {"period", "."},
        {"ellipsis", "..."},
        {"semicolon", ";"},
        {"dash", "-"},
        {"at sign", "@"},
        {"pipe", "|"},
        {"underscore", "_"},
        {"tilde", "~"},
        // Only the whole text, word for word.
        {"question marks", std::nullopt},
        {"question  mark", std::nullopt},
        {"a question mark", std::nullopt},
        {"at", std::nullopt},
        {"?", std::nullopt},
        {"", std::nullopt},
    };
    // A failed expectation does not stop the loop, so one run reports each bad row, and the quoted
    // text shows any outer white space in it.
    for (const auto& c : cases) EXPECT_EQ(parse(c.spoken), c.mark) << '"' << c.spoken << '"';
}

}  // namespace
}  // namespace textproc::itn::en::punctuation
