#include "text-normalisation/itn/en/date.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace textproc::itn::en::date {
namespace {

TEST(ItnDateTest, WritesSpokenDates) {
    const struct {
        const char* spoken;
        std::optional<std::string> written;
    } cases[] = {
        // Quarters.
        {"first quarter of twenty twenty", "Q1 2020"},
        {"third quarter of nineteen ninety", "Q3 1990"},
        {"Fourth Quarter Of two thousand and one", "Q4 2001"},
        {"second quarter of may", std::nullopt},
        // Eras: with two or more words the first is read as the hundreds.
        {"forty four b c", "4004BC"},  // as specified
        {"five hundred b c", "500BC"},
        {"seventeen seventy six a d", "1776AD"},
        {"fifty b c", "50BC"},
        {"fifty bc", "50BC"},
        {"nineteen AD", "19AD"},
        {"banana b c", std::nullopt},
        {"one sextillion b c", std::nullopt},  // no 64-bit year
        // Decades.
        {"nineties", "90s"},
        {"nineteen eighties", "1980s"},
        {"twenty twenties", "2020s"},
        {"twenty one twenties", "2120s"},
        {"ten sixties", "1060s"},
        {"the nineties", std::nullopt},
        // The day of the month.
        {"the first of may", "may 1"},
        {"the fourth of July twenty twenty", "July 4, 2020"},
        {"the tenth of june", "june 10"},
        {"The Twenty First of MAY", "MAY 21"},
        {"the hundredth of may", "may 100"},  // as specified: an ordinal day has no range check
        {"march zeroth", "march 0"},          // as specified
        {"the first of", std::nullopt},
        {"the first of monday", std::nullopt},
        {"the fourth of july twenty", std::nullopt},
        {"the fourth of may \u00fcnd", std::nullopt},
        // Month and year, ordinal day, cardinal day.
        {"January twenty twenty", "January 2020"},
        {"June nineteen ninety", "June 1990"},
        {"january first", "january 1"},
        {"march twenty first twenty twenty", "march 21, 2020"},
        {"march third twenty twenty four", "march 3, 2024"},
        {"march five", "march 5"},
        {"March five twenty twenty", "March 5, 2020"},
        {"january thirty", "january 30"},
        {"january thirty two", std::nullopt},  // only the second word is the day, and "two" is no year
        {"january forty", std::nullopt},
        {"january", std::nullopt},
        // A year alone.
        {"twenty twenty one", "2021"},
        {"twenty twenty", "2020"},
        {"twenty thirty", "2030"},
        {"nineteen ninety four and one", std::nullopt},  // "and one" is no part of a year
        {"two thousand and five and six", std::nullopt},
        // Said alone these are clock times far more often than medieval years.
        {"eleven thirty", std::nullopt},
        {"twelve fifty five", std::nullopt},
        {"thirteen ten", "1310"},
        {"twenty ten", "2010"},
        {"nineteen ninety", "1990"},
        {"nineteen ninety nine", "1999"},
        {"nineteen eighty four", "1984"},
        {"twenty oh five", "2005"},
        {"nineteen o five", "1905"},
        {"nineteen oh", std::nullopt},
        {"two thousand", "2000"},
        {"two thousand and nine", "2009"},
        {"one thousand nine hundred", "1900"},
        {"two thousand and", std::nullopt},
        {"nineteen hundred", std::nullopt},
        {"ten twenty", std::nullopt},
        {"five", std::nullopt},
        {"nineteen", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.spoken), c.written) << '"' << c.spoken << '"';
}

TEST(ItnDateTest, ReadsSpokenYears) {
    const struct {
        const char* spoken;
        std::optional<std::int64_t> year;
    } cases[] = {
        {"nineteen eighty four", 1984},
        {"twenty oh five", 2005},
        {"twenty twenty one", 2021},
        {"two thousand and nine", 2009},
        {"two thousand", 2000},
        {"one thousand", 1000},
        {"eleven hundred", 1100},  // the century step fails, the whole number is read
        {"nineteen hundred eighty four", 1984},
        {"twenty twenty", 2020},
        {"twenty one five", std::nullopt},
        {"nineteen ninety four and one", std::nullopt},
        {"twenty five and five", std::nullopt},
        {"five", std::nullopt},
        {"ten thousand", std::nullopt},
        {"nineteen oh", std::nullopt},
        {"two thousand and", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_year(c.spoken), c.year) << '"' << c.spoken << '"';
}

}  // namespace
}  // namespace textproc::itn::en::date
