#include "text-normalisation/tn/en/address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace textproc::tn::en::address {
namespace {

TEST(AddressTest, ParseSpeaksStreetAddresses) {
    const struct {
        const char* text;
        std::optional<std::string> spoken;
    } cases[] = {
        {"123 Main St", "one twenty three Main Street"},
        {"123 N Main St", "one twenty three North Main Street"},
        {"42 E 5th Ave", "forty two East fifth Avenue"},
        {"305 Oak Blvd", "three zero five Oak Boulevard"},
        {"1600 Pennsylvania Ave", "sixteen hundred Pennsylvania Avenue"},
        {"2005 Elm Way", "two thousand five Elm Way"},
        {"7 Rose Ln", "seven Rose Lane"},
        {"1000 NW 21st Ter", "one thousand Northwest twenty first Terrace"},
        {"  9 Old Mill Rd\t", "nine Old Mill Road"},
        {"123 Main St, Springfield, IL 62704",
         "one twenty three Main Street, Springfield, Illinois six two seven zero four"},
        {"10 Ocean Dr,Miami,FL 33139", "ten Ocean Drive, Miami, Florida three three one three nine"},
        {"5 Bay Ct, Concord, NH", "five Bay Court, Concord, New Hampshire"},
        // The address ends at the state and ZIP code; text after it, or that is no place (only
        // exactly five digits are a ZIP code, the District of Columbia is no state, state codes are
        // case-sensitive) leaves the span to the sentence.
        {"5 Bay Ct, DC 200011", std::nullopt},
        {"123 Main St, il", std::nullopt},
        {"123 Main St, Springfield, IL 62704 and then", std::nullopt},
        {"123 Main St, and since then", std::nullopt},
        {"123 Main St, Springfield IL", "one twenty three Main Street, Springfield Illinois"},
        // A suffix is written with a capital.
        {"5 miles the other way", std::nullopt},
        {"2 patients saw the dr", std::nullopt},
        {"123 Main ST", "one twenty three Main Street"},         // suffixes are case-insensitive
        // A direction is only looked for right after the house number, in capitals.
        {"123 n Main St", "one twenty three n Main Street"},
        {"123 Main N St", "one twenty three Main N Street"},
        // A street suffix ends the street even as its first word.
        {"12 St, Boston", "twelve Street, Boston"},
        {"4294967295 Main St",
         "forty two million nine hundred forty nine thousand six hundred seventy two ninety five Main Street"},
        {"123 Main St.", std::nullopt},
        {"123 Main Street", std::nullopt},
        {"123 Main St NW", std::nullopt},
        {"123, Main St", std::nullopt},
        {"123 Main, St", std::nullopt},
        {"123A Main St", std::nullopt},
        {"-123 Main St", std::nullopt},
        {"4294967296 Main St", std::nullopt},
        {"123", std::nullopt},
        {"123 Main St, Springfield,", std::nullopt},
        {"123 Main St, Zürich", "one twenty three Main Street, Zürich"},
        {"123 Main St, Malmö", std::nullopt},  // the last character must be an ASCII letter or digit
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.text), c.spoken) << '"' << c.text << '"';
}

}  // namespace
}  // namespace textproc::tn::en::address
