#include "core/text/filler_remover.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>

#include "core/text/regex_cache.h"
#include "platform/text/text.h"

namespace velmar {
namespace {

using Fillers = std::vector<std::string>;

TEST(FillerRemover, Remove) {
    struct Row {
        Fillers fillers;
        const char* text;
        const char* expected;
    };
    const Row rows[] = {
        {{"jakoby"}, "Jakoby to nevím, jakoby, přesně.", "To nevím, přesně."},
        {{" jakoby\t"}, "Jakoby to nevím, jakoby, přesně.", "To nevím, přesně."},
        {{"jakoby"}, "to je JAKOBY hotové", "to je hotové"},
        {{"jakoby"}, "ehm to nevím", "ehm to nevím"},
        {{"ehm", "jakoby"}, "Ehm, jakoby to nevím.", "To nevím."},
        // The comma before a filler is not part of its match, but goes when the
        // filler ended the sentence.
        {{"ehm"}, "To nevím, ehm.", "To nevím."},
        {{"prostě"}, "Je to tak, prostě? Ano,prostě!", "Je to tak? Ano!"},
        {{"ehm"}, "ehm dobrý den", "dobrý den"},
        {{"ehm"}, "Ehm, dobrý den", "Dobrý den"},
        // Whole words only: not inside a longer word, not beside a digit.
        {{"jakoby"}, "jakobysme nejakoby", "jakobysme nejakoby"},
        {{"ehm"}, "3ehm a ehm3", "3ehm a ehm3"},
        {{"no prostě"}, "Je to, no prostě, hotové.", "Je to, hotové."},
        {{"a.b"}, "x a.b y axb z", "x y axb z"},
        {{"(ehm)"}, "tak (ehm) dál", "tak dál"},
        // A match starts after the space or comma before the filler: a break there
        // stays after a letter and goes after a comma.
        {{"jakoby"}, "Ahoj\njakoby\nsvěte", "Ahoj\n světe"},
        {{"jakoby"}, "Ahoj,\n\njakoby, světe", "Ahoj, světe"},
        {{"jakoby"}, "Konec jakoby\n.", "Konec."},
        // Blank fillers are dropped, but the text is still tidied.
        {{"", "  ", "\t"}, "  Ahoj ,  světe\t!  ", "Ahoj, světe!"},
        {{"jakoby"}, "jakoby", ""},
        {{"jakoby"}, "  ", ""},
        // Only spaces and tabs are collapsed and trimmed; line breaks stay.
        {{"ehm"}, "\nAhoj  \t světe\n", "\nAhoj světe\n"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(FillerRemover::remove(row.fillers, row.text), row.expected) << '"' << row.text << '"';
    }
}

TEST(FillerRemover, NothingToDoLeavesTheTextUntouched) {
    EXPECT_EQ(FillerRemover::remove({}, "  Ahoj ,  světe  "), "  Ahoj ,  světe  ");
    EXPECT_EQ(FillerRemover::remove({"jakoby"}, ""), "");
}

// The clean-up patterns run only where a cheap test says they may match;
// wherever the test says no, the pattern indeed finds nothing.
TEST(FillerRemover, CleanUpIsSkippedOnlyWhereItsPatternCannotMatch) {
    namespace text = platform::text;
    const char* pieces[] = {"a", "Ab", "ř", " ", "  ", "\t", "\n", "\u00A0", "\u2028", "\u0085", "\u000B", "\u3000",
                            ",", ";", ".", "!", "?", ":", "…", "jakoby", "x"};
    const std::string_view patterns[] = {"(?<!\\s)\\s++([,.;:!?])", "[,;]+([.!?…])", "[\\t ]{2,}"};
    std::mt19937 random(23);
    int changed = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        for (std::size_t k = 1 + random() % 8; k > 0; --k) text += pieces[random() % std::size(pieces)];
        // What the removal gives without any test before the clean-up.
        std::string expected = replacingRegex(text, "(?i)(?<!(?-i:[\\p{L}\\p{N}]))(?<!\\s\\s)\\s*+,?\\s*+jakoby(?!(?-i:[\\p{L}\\p{N}]))\\s*,?", " ");
        for (std::string_view pattern : patterns) {
            const std::string after = replacingRegex(expected, pattern, pattern == patterns[2] ? " " : "$1");
            changed += after != expected ? 1 : 0;
            expected = after;
        }
        expected = text::trimmingWhitespace(expected);
        if (text::isLowercase(text::firstGrapheme(expected)) && text::isUppercase(text::firstGrapheme(text))) {
            expected = text::capitalizedFirst(expected);
        }
        EXPECT_EQ(FillerRemover::remove({"jakoby"}, text), expected) << "‹" << text << "›";
    }
    EXPECT_GT(changed, 0);
}

}  // namespace
}  // namespace velmar
