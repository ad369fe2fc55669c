#include "core/text/filler_remover.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace velmar
