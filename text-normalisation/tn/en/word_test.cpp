/*
 * Checks which mixed tokens are spoken and which are refused, with one table of inputs and
 * expected words. Refused rows expect std::nullopt, not an echo of the input, so a plain word such
 * as "abc" counts as unread.
 */
#include "text-normalisation/tn/en/word.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace textproc::tn::en::word {
namespace {

// The place of "#" matters: "#1" is "number one", but "A#1" is "A hash one" and "#x" is "hash x".
// Case decides for tokens without a symbol, so "abc12" is read and "ABC123" is not.
TEST(WordTest, ParseSpeaksMixedTokens) {
    const struct {
        const char* text;
        // One unnamed character spoils a token that would otherwise pass, as the comma does in
        // "a1,2". The byte in "#\xFF" can never occur in valid UTF-8, so that row covers malformed
        // input after a good symbol.
        std::optional<std::string> spoken;
    } cases[] = {
        {"Q&A", "Q and A"},
        {"R&D", "R and D"},
        {"A#", "A hash"},
        {"#1", "number one"},
        {"A#1", "A hash one"},
        {"#", "hash"},
        {"#x", "hash x"},
        {"x^2", "x circumflex two"},
        {"abc12", "abc one two"},
        {"mp3", "mp three"},
        {"50%", "five zero percent"},  // digits one by one, as specified
        {"\u00A92024", "copyright two zero two four"},
        {"\u2122", "trademark"},
        {" a+b ", "a plus b"},
        {"iPhone15x", "iPhone one five x"},
        {"C++", "C plus plus"},
        // Every symbol has its name.
        {"$", "dollar"},
        {"*", "asterisk"},
        {"/", "slash"},
        {"=", "equal sign"},
        {"@", "at"},
        {"_", "underscore"},
        {"|", "vertical bar"},
        {"~", "tilde"},
        {"\u00A3", "pound"},
        {"\u00A5", "yen"},
        {"\u00A7", "section"},
        {"\u00AE", "registered trademark"},
        {"20\u00B0", "two zero degree"},
        {"\u00BA", "degree"},
        {"\u20A9", "won"},
        {"\u20AC", "euro"},
        // Not the rule's.
        {"e-mail", std::nullopt},
        {"COVID19", std::nullopt},
        {"ABC123", std::nullopt},
        {"4K", std::nullopt},
        {"abc", std::nullopt},
        {"123", std::nullopt},
        {"a b", std::nullopt},
        {"a\u00A0#", std::nullopt},
        {"and/or", std::nullopt},
        {"AND/OR", std::nullopt},
        {"And/Or", std::nullopt},
        {"caf\u00E9", std::nullopt},
        {"don't", std::nullopt},
        {"1.5", std::nullopt},
        {"a1,2", std::nullopt},
        {"a1:", std::nullopt},
        {"#\xFF", std::nullopt},
        {"", std::nullopt},
        {" \t ", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.text), c.spoken) << "text: \"" << c.text << "\"";
}

}  // namespace
}  // namespace textproc::tn::en::word
