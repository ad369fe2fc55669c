/*
 * Checks cutting and joining separately: one table compares whole token lists written as a single
 * string, the other appends one piece to a given text and compares the result.
 */
#include "text-normalisation/pretokenizer.h"

#include <gtest/gtest.h>

namespace textproc {
namespace {

// The pre-tokens written as "|"-joined texts, a leading "_" marking a space separator.
std::string shown(std::string_view text) {
    std::string out;
    for (const Pretoken& token : pretokenize(text)) {
        if (!out.empty()) out += '|';
        // Marking the separator inside the string lets one comparison cover both fields: "a ... b"
        // reads "a|_.|.|.|_b", where the first dot alone carries the space.
        out += (token.separator == " " ? "_" : "") + token.text;
    }
    return out;
}

TEST(PretokenizerTest, PeelsEdgesAndSplitsInside) {
    const struct {
        const char* text;
        const char* tokens;
    } cases[] = {
        {"Hello, world!", "Hello|,|_world|!"},
        {"(5)", "(|5|)"},
        {"don't", "don|'|t"},
        {"Hi!How", "Hi|!|How"},
        {"...", ".|.|."},
        {"a ... b", "a|_.|.|.|_b"},
        {"3.5 1,000 10:30 e-mail a/b", "3.5|_1,000|_10:30|_e-mail|_a/b"},
        {"x\u00a7y \u2013z", "x|\u00a7|y|_\u2013|z"},
        {"  a\t\u3000b  ", "a|_b"},
        {"\"(a)b\"", "\"|(|a|)|b|\""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(c.text), c.tokens) << c.text;
}

TEST(PretokenizerTest, JoiningSpacesAfterClosingMarks) {
    const struct {
        const char* out;
        const char* separator;
        const char* piece;
        const char* joined;
    } cases[] = {
        {"Hi!", "", "How", "Hi! How"},
        {"(a)", "", "b", "(a) b"},
        {"x\u2013", "", "5", "x\u2013 5"},
        {"Hi!", "", ",", "Hi!,"},
        {"a.", "", "b", "a.b"},
        {"Hello", "", ",", "Hello,"},
        {"Hello,", " ", "world", "Hello, world"},
        {"", "", "a", "a"},
        {"why?", "", "\u00e9", "why?\u00e9"},
    };
    for (const auto& c : cases) {
        // The function appends in place, so every row starts from its own copy.
        std::string out = c.out;
        append_with_spacing(out, c.separator, c.piece);
        EXPECT_EQ(out, c.joined) << c.out << " + " << c.piece;
    }
}

}  // namespace
}  // namespace textproc
