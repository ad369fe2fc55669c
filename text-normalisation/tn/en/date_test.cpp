/*
 * Runs tables of written dates and years through `parse` and `verbalize_year` and compares the
 * words that come back. In the `parse` table a row holds either the expected words or
 * `std::nullopt`, which means the text must be refused. Near misses stand beside the forms they
 * resemble, so a change that widens one form shows up as a refused row that now speaks. The year
 * table tests number reading by itself, without any date around it. The rows share no state and
 * their order does not matter.
 */
#include "text-normalisation/tn/en/date.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace textproc::tn::en::date {
namespace {

// Several rows only make sense in pairs. "12/25/2020" reads month first, while "25/12/2020"
// cannot, so 25 becomes the day and the wording turns to "the twenty fifth of december".
// "05-01-2020" fits both ways and is expected month first, as May. "2000s" is a decade but a bare
// "2000" is refused, as are "1900" and "2100", although 1990 and 2005 are read. A comma after the
// day is carried into the spoken text, and without one none is added. 4294967296 is one past the
// largest unsigned 32-bit value, so those rows catch a number that wraps round to 0.
TEST(DateTest, ParseSpeaksEveryDateForm) {
    const struct {
        const char* text;
        std::optional<std::string> spoken;
    } cases[] = {
        // Decades.
        {"1990s", "nineteen nineties"},
        {"1990 s", "nineteen nineties"},
        {"2000s", "two thousands"},
        {"1900s", "nineteen hundreds"},
        {"2010s", "twenty tens"},
        {"1000s", "one thousands"},  // as specified
        {"'1990s", "nineteen nineties"},
        {"'80s", "eighties"},
        {"'90s", "nineties"},
        {"90s", "nineties"},
        {"10s", "tens"},
        {"00s", std::nullopt},
        {"1995s", std::nullopt},
        {"1995 s", std::nullopt},
        {"0990s", std::nullopt},
        {"199s", std::nullopt},
        {"''90s", std::nullopt},
        {"2,000s", std::nullopt},
        // Month-name dates.
        {"January 5, 2020", "january fifth, twenty twenty"},
        {"  January 5, 2020 \t", "january fifth, twenty twenty"},
        {"Jan. 5th 2020", "january fifth twenty twenty"},
        {"January 5 2020.", "january fifth twenty twenty"},
        {"5 January 2020", "the fifth of january twenty twenty"},
        {"5 Jan", "the fifth of january"},
        {"5-Jan-2020", "the fifth of january twenty twenty"},
        {"SEPT. 9", "september ninth"},
        {"May 31st", "may thirty first"},
        {"JUNE 22nd, 1941", "june twenty second, nineteen forty one"},
        // The suffix need not fit the number, but it may not be mixed.
        {"January 1th", "january first"},
        {"January 1stth", std::nullopt},
        {"January 5thth", "january fifth"},
        {"January 1thst", "january first"},
        {"January 5TH", std::nullopt},
        {"January 0", std::nullopt},
        {"January 32", std::nullopt},
        {"Janu 5", std::nullopt},
        {"January 5 20", std::nullopt},
        {"January 5 2020 AD", std::nullopt},
        {"January", std::nullopt},
        // The article form.
        {"the 5 January", "the fifth of january"},
        {"the 5 January 2020", "the fifth of january twenty twenty"},
        {"the January 5", std::nullopt},
        {"the 5th of January", std::nullopt},
        {"The 5 January", std::nullopt},  // as specified: only a lower-case "the " opens the form
        // Numeric dates.
        {"2020-01-05", "january fifth twenty twenty"},
        {"2020/1/5", "january fifth twenty twenty"},
        {"2020.01.05", "january fifth twenty twenty"},
        {"2020-13-05", std::nullopt},
        {"2020-01-32", std::nullopt},
        {"12/25/2020", "december twenty fifth twenty twenty"},
        {"25/12/2020", "the twenty fifth of december twenty twenty"},
        {"31/12/20", "the thirty first of december twenty"},
        {"05-01-2020", "may first twenty twenty"},
        {"1/2/05", "january second zero five"},
        {"Jan/05/2020", "january fifth twenty twenty"},
        {"Jan/32/2020", std::nullopt},
        {"13/13/2020", std::nullopt},
        {"32/12/2020", std::nullopt},
        {"12/0/2020", std::nullopt},
        {"13/0/2020", std::nullopt},
        {"0/5/2020", std::nullopt},
        {"12/25/202", std::nullopt},
        {"12/25/2020/1", std::nullopt},
        {"1/ 2/2020", std::nullopt},
        {"4294967296/1/2020", std::nullopt},
        // Quarters.
        {"1Q2020", "the first quarter of twenty twenty"},
        // as specified: a two-digit quarter year is read as the number, not as 20xx
        {"3Q21", "the third quarter of twenty one"},
        {"4q21", "the fourth quarter of twenty one"},
        {"2 Q 2020", "the second quarter of twenty twenty"},
        {"5Q2020", std::nullopt},
        {"0Q2020", std::nullopt},
        {"1Q202", std::nullopt},
        {"Q1 2020", std::nullopt},
        // Era years.
        {"44 bc", "forty four BC"},
        {"500 B.C.", "five hundred BC"},
        {"2020 a.d", "twenty twenty AD"},
        {"44  BC", "forty four BC"},
        {"44 BCE", std::nullopt},
        {"1,000 BC", std::nullopt},
        {"4294967296 BC", std::nullopt},
        {"BC", std::nullopt},
        // Bare years.
        {"1990", "nineteen ninety"},
        {"1066", "ten sixty six"},
        {"2005", "two thousand five"},
        {"2099", "twenty ninety nine"},
        {"2000", std::nullopt},
        {"1900", std::nullopt},
        {"2100", std::nullopt},
        {"0999", std::nullopt},
        {"999", std::nullopt},
        {"", std::nullopt},
        {" \u3000", std::nullopt},
    };
    // `EXPECT_EQ` does not stop the test, so one run reports each failing row. The quotes in the
    // message make blank and space-padded inputs visible. An empty string is not equal to
    // `std::nullopt`, so a refusal must return no value at all.
    for (const auto& c : cases) EXPECT_EQ(parse(c.text), c.spoken) << '"' << c.text << '"';
}

// The rows sit where the reading changes. 1905 is said as 19 and 05, giving "nineteen oh five",
// but 2005 is "two thousand five", and 2010 returns to pairs as "twenty ten". Whole thousands stay
// whole, as in 12000, while 2100 is counted in hundreds.
TEST(DateTest, VerbalizeYearReadsNumbersAsYears) {
    const struct {
        // The last row is the largest value this type holds: it is said as 42949672 followed by
        // 95, so the part before the last two digits must be able to run into millions.
        std::uint32_t year;
        // Not optional, unlike in the table above, since each number here has a reading, 0
        // included.
        const char* spoken;
    } cases[] = {
        {0, "zero"},
        {7, "seven"},
        {99, "ninety nine"},
        {100, "one hundred"},
        {305, "three oh five"},
        {345, "three forty five"},
        {500, "five hundred"},
        {1000, "one thousand"},
        {1066, "ten sixty six"},
        {1100, "eleven hundred"},
        {1900, "nineteen hundred"},
        {1905, "nineteen oh five"},
        {1990, "nineteen ninety"},
        {2000, "two thousand"},
        {2005, "two thousand five"},
        {2010, "twenty ten"},
        {2023, "twenty twenty three"},
        {2100, "twenty one hundred"},
        {2105, "twenty one oh five"},
        {10005, "one hundred oh five"},
        {12000, "twelve thousand"},
        {4294967295u, "forty two million nine hundred forty nine thousand six hundred seventy two ninety five"},
    };
    for (const auto& c : cases) EXPECT_EQ(verbalize_year(c.year), c.spoken) << c.year;
}

}  // namespace
}  // namespace textproc::tn::en::date
