#include "core/text/correction_diff.h"

#include <ostream>

#include <gtest/gtest.h>

namespace velmar {
namespace CorrectionDiff {

// Readable failures.
void PrintTo(const Change& change, std::ostream* out) {
    const char* kinds[] = {"replace", "delete", "insert"};
    *out << kinds[static_cast<int>(change.kind)] << " ‹" << change.original << "› → ‹" << change.edited << "›";
}

}  // namespace CorrectionDiff

namespace {

using Change = CorrectionDiff::Change;
using Kind = CorrectionDiff::Change::Kind;

TEST(CorrectionDiff, WordsKeepDatesAndInnerPunctuationTogether) {
    struct Case {
        std::string text;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        {"Sejdeme se 16. 10. 2026 v 9:30.", {"Sejdeme", "se", "16. 10. 2026", "v", "9:30."}},
        {"Ahoj, jak se máš?", {"Ahoj", "jak", "se", "máš"}},
        {"přijď 16. října", {"přijď", "16. října"}},
        {"e-mail 5,5 a.m.", {"e-mail", "5,5", "a.m."}},
        {"verze 1.2 je", {"verze", "1.2", "je"}},  // a date needs a period after its second number
        {"16.10.2026 a 16.10. a 16.října", {"16.10.2026", "a", "16.10.", "a", "16.října"}},
        {"1. prosince", {"1. prosince"}},
        // Month names are case-sensitive: a capitalised one is a word of its own.
        {"16. Října", {"16.", "Října"}},
        // One whitespace character of any kind may stand inside a date.
        {"16.\u00a010.\n2026", {"16.\u00a010.\n2026"}},
        {"16.  10.", {"16.", "10."}},  // but not two
        {"123. 10.", {"123.", "10."}},
        {"rock’n’roll it's A/B 9:30, 10:00", {"rock’n’roll", "it's", "A/B", "9:30", "10:00"}},
        {"konec...", {"konec."}},
        {"a -- b — c 👍 #d", {"a", "b", "c", "d"}},
        {"  \n ", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CorrectionDiff::words(c.text), c.tokens) << c.text;
    }
}

TEST(CorrectionDiff, ChangesBetweenAlignedTokens) {
    struct Case {
        std::string original;
        std::string edited;
        std::vector<Change> changes;
    };
    const Case cases[] = {
        {"", "", {}},
        {"ahoj , světe", "ahoj, světe", {}},  // only the text between tokens differs
        {"", "a b", {{Kind::insert, "", "a b"}}},
        {"a b", "", {{Kind::delete_, "a b", ""}}},
        {"a X c", "a Y c", {{Kind::replace, "X", "Y"}}},
        // A tie goes to the insertion side, so the two ‹a› are the aligned pair.
        {"a b", "b a", {{Kind::insert, "", "b"}, {Kind::delete_, "b", ""}}},
        {"no tak jo pošli to", "tak pošli to", {{Kind::delete_, "no", ""}, {Kind::delete_, "jo", ""}}},
        {"jedu do nového jičína", "jedu do Nového Jičína", {{Kind::replace, "nového jičína", "Nového Jičína"}}},
        {"konec", "konec.", {{Kind::replace, "konec", "konec."}}},
        {"Sejdeme se 16. 10. 2026.", "Sejdeme se 16.10.2026.", {{Kind::replace, "16. 10. 2026", "16.10.2026"}}},
        {"přijď v 9:30 na mítink",
         "přijď v 9.30 na meeting",
         {{Kind::replace, "9:30", "9.30"}, {Kind::replace, "mítink", "meeting"}}},
        {"To je všechno no.", "To je všechno.", {{Kind::replace, "všechno no.", "všechno."}}},
        {"a b c", "x a y c z",
         {{Kind::insert, "", "x"}, {Kind::replace, "b", "y"}, {Kind::insert, "", "z"}}},
        {"pošli to Petrovi", "pošli to prosím hned Petrovi", {{Kind::insert, "", "prosím hned"}}},
        // Canonically equivalent spellings are the same token: the Kelvin and
        // Ångström signs are letters that compose to ‹K› and ‹Å›.
        {"10 K a 5 Å", "10 \u212A a 5 \u212B", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CorrectionDiff::changes(c.original, c.edited), c.changes)
            << "‹" << c.original << "› → ‹" << c.edited << "›";
    }
}

TEST(CorrectionDiff, ChangesKeepTheOriginalSpellingOfTokens) {
    // Equality is canonical, but the reported text is the text as written.
    EXPECT_EQ(CorrectionDiff::changes("\u212A jede", "K letí"),
              (std::vector<Change>{{Kind::replace, "jede", "letí"}}));
    EXPECT_EQ(CorrectionDiff::changes("\u212A", "pes"), (std::vector<Change>{{Kind::replace, "\u212A", "pes"}}));
    // Combining marks are no letters: a decomposed word falls apart into its
    // letter runs, so only composed text keeps ‹kůň› one token.
    EXPECT_EQ(CorrectionDiff::words("ku\u030An\u030C"), (std::vector<std::string>{"ku", "n"}));
}

TEST(CorrectionDiff, LongTextsAlignCompletely) {
    std::string original, edited;
    for (int i = 0; i < 400; ++i) {
        original += "slovo" + std::to_string(i) + " ";
        edited += (i == 200 ? std::string("jiné") : "slovo" + std::to_string(i)) + " ";
    }
    EXPECT_EQ(CorrectionDiff::changes(original, edited),
              (std::vector<Change>{{Kind::replace, "slovo200", "jiné"}}));
}

}  // namespace
}  // namespace velmar
