/*
 * Checks the abbreviation table, the joining of dotted initials and the cutting of text that the
 * joining relies on. The expected expansions are written out again here instead of being read from
 * the table, so changing or removing an entry in one place alone makes a row fail. std::nullopt
 * marks text that parse must leave unread.
 */
#include "text-normalisation/tn/en/whitelist.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace textproc::tn::en::whitelist {
namespace {

// The initials rows fix where the rule stops. Extra or leading dots do no harm, since empty pieces
// are dropped: "U..S.." still gives "US". A lone "A.", a lowercase letter, a two-letter piece, a
// digit or a non-ASCII capital refuses the whole text, and "U S" fails for want of a dot.
TEST(WhitelistTest, ParseExpandsAbbreviationsAndJoinsInitials) {
    const struct {
        const char* text;
        std::optional<std::string> spoken;
    } cases[] = {
        // Every abbreviation, written exactly.
        {"Dr.", "doctor"},
        {"Dr", "doctor"},
        {"Mrs.", "misses"},
        {"Mrs", "misses"},
        {"Mr.", "mister"},
        {"Mr", "mister"},
        {"Ms.", "miss"},
        {"Ms", "miss"},
        {"St.", "saint"},
        {"St", "saint"},
        {"Prof.", "professor"},
        {"Jr.", "junior"},
        {"Sr.", "senior"},
        {"Gen.", "general"},
        {"Gov.", "governor"},
        {"Sgt.", "sergeant"},
        {"Capt.", "captain"},
        {"Lt.", "lieutenant"},
        {"Rev.", "reverend"},
        {"tv", "TV"},
        {"401(k)", "four oh one k"},
        {"e.g.", "for example"},
        {"i.e.", "that is"},
        {"etc.", "et cetera"},
        {"vs.", "versus"},
        {"vs", "versus"},
        {"ft.", "feet"},
        {"in.", "inches"},
        {"oz.", "ounces"},
        {"lb.", "pounds"},
        {"lbs.", "pounds"},
        {"Ave.", "avenue"},
        {"Blvd.", "boulevard"},
        {"Dept.", "department"},
        {"Inc.", "incorporated"},
        {"Corp.", "corporation"},
        {"Ltd.", "limited"},
        {"Co.", "company"},
        {"No.", "number"},
        {"approx.", "approximately"},
        {"ssn", "SSN"},
        // Keys are trimmed of white space but matched case-sensitively.
        {"  Dr.\t", "doctor"},
        {"\u00A0tv\u3000", "TV"},
        {"dr.", std::nullopt},
        {"DR.", std::nullopt},
        {"TV", std::nullopt},
        {"SSN", std::nullopt},
        {"Dr. Smith", std::nullopt},
        // Dotted capital initials.
        {"U.S.A.", "USA"},
        {"U.S", "US"},
        {"U. S.", "US"},
        {"U..S..", "US"},
        {".U.K", "UK"},
        {"A.", std::nullopt},
        {"U.s.", std::nullopt},
        {"AB.CD", std::nullopt},
        {"U.S.1", std::nullopt},
        {"É.U.", std::nullopt},
        {"U S", std::nullopt},
        {"...", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    // The quotes in the message make leading and trailing blanks visible when a row fails.
    for (const auto& c : cases) EXPECT_EQ(parse(c.text), c.spoken) << "text: \"" << c.text << "\"";
}

// A tab is not a separator: "a\tb.c" gives "a\tb" and "c". Text made only of dots and spaces gives
// an empty list, as the empty text does.
TEST(WhitelistTest, SplitDotSpaceDropsEmptyPieces) {
    const struct {
        const char* text;
        // These views and those returned for c.text point into string literals, so both sides
        // remain valid during the comparison.
        std::vector<std::string_view> pieces;
    } cases[] = {
        {"U.S.A.", {"U", "S", "A"}},
        {" a. .b  c.", {"a", "b", "c"}},
        {"a\tb.c", {"a\tb", "c"}},
        {"..  ..", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_dot_space(c.text), c.pieces) << "text: \"" << c.text << "\"";
}

}  // namespace
}  // namespace textproc::tn::en::whitelist
