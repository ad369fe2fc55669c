/*
 * Checks how spoken English clock times turn into written ones, and which phrases are refused. One
 * broad table drives parse with whole texts, a second gives format_time bare numbers, and the
 * shorter tests cover impossible fields, parse_clock and very large hours. The tests share no
 * state, so they can run in any order. The split between the two readers matters to the callers:
 * normalize hands parse the whole text, while normalize_sentence_with_options offers parse_clock
 * one span at a time.
 */
#include "text-normalisation/itn/en/time.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace textproc::itn::en::time {
namespace {

// An hour reached by "to" steps back by one and wraps at one: "ten to five" is 60 - 10 = 50 in
// hour 4, but "ten to one" is "12:50", not "0:50". A bare hour and minutes such as "ten thirty" is
// refused from ten upwards, yet "ten thirty a m" and "ten oh five" are read, so changing one of
// these rows usually affects its neighbours.
TEST(ItnTimeTest, ParseWritesClockTimes) {
    const struct {
        const char* text;
        // std::nullopt means that no time was read, which is a different result from an empty
        // string.
        std::optional<std::string> written;
    } cases[] = {
        // Periods, spoken and in capitals.
        {"seven in the morning", "7:00 a.m."},
        {"seven thirty in the afternoon", "7:30 p.m."},
        {"seven in the evening", "7:00 p.m."},
        {"five P M", "5:00 P.M."},
        {"five p m", "5:00 p.m."},
        {"five P m", "5:00 p.m."},
        {"five AM", "5:00 A.M."},
        {"five am", "5:00 a.m."},
        {"five  p m", "5:00 p.m."},
        {"in the morning", std::nullopt},
        // Zones keep the input's casing, spaces dropped.
        {"five P M E S T", "5:00 P.M. EST"},
        {"five thirty p m e s t", "5:30 p.m. est"},
        {"five pm est", "5:00 p.m. est"},
        {"seven G M T", "7:00 GMT"},
        {"quarter to five p m G M T", "4:45 p.m. GMT"},
        {"six pst", "6:00 pst"},
        {"eight c s t", "8:00 cst"},
        {"nine Mst", "9:00 Mst"},
        {"fivegmt", "5:00 gmt"},  // no word boundary before the zone, as specified
        {"gmt", std::nullopt},
        // quarter past, half past, o'clock.
        {"quarter past twelve", "12:15"},
        {"quarter past quarter past two", "2:15"},
        {"quarter past thirty", "30:15"},  // the hour is not range-checked, as specified
        {"quarter past zero", "0:15"},
        {"quarter past", std::nullopt},
        {"quarter past noon", std::nullopt},
        {"half past two a m", "2:30 a.m."},
        {"half past eleven", "11:30"},
        {"twelve o'clock", "12:00"},
        {"twelve oclock", "12:00"},
        {"three o'clock o'clock", "3:00"},
        {"three oclock o'clock", "3:00"},
        {"three o'clock oclock", std::nullopt},
        {"o'clock", std::nullopt},
        // quarter to, and minutes to.
        {"quarter to one", "12:45"},
        {"quarter to seven", "6:45"},
        {"quarter to quarter to seven", "6:45"},
        {"ten to five", "4:50"},
        {"ten to one", "12:50"},
        {"twenty minutes to six", "5:40"},
        {"five mins to six", "5:55"},
        {"one minute to twelve", "11:59"},
        {"ten min to thirty", "29:50"},  // the hour is not range-checked, as specified
        {"ten to", std::nullopt},
        {"ten to five to six", std::nullopt},
        {"ten to noon", std::nullopt},
        {"meet ten to five p m", "meet 4:50 p.m."},
        {"Meet Her ten to five P M", "Meet Her 4:50 P.M."},
        {"\u0130ZM\u0130R\u00A0ten to five p m", "\u0130ZM\u0130R 4:50 p.m."},
        {"meet ten minutes to five p m", "meet 4:50 p.m."},
        {"meet ten to five", std::nullopt},
        {"meet ten to thirty p m", std::nullopt},
        {"meet ninety to five p m", std::nullopt},
        {"ten to five in the evening", "4:50 p.m."},
        // Hour and minutes.
        {"five thirty", "5:30"},
        {"five\u00A0thirty", "5:30"},
        {"  five thirty\t", "5:30"},
        {"FIVE Thirty", "5:30"},
        {"ten oh five", "10:05"},
        {"nine o nine", "9:09"},
        {"five forty five", "5:45"},
        {"five fifty nine", "5:59"},
        {"five twenty ten", std::nullopt},
        {"five one two", std::nullopt},
        {"one two", std::nullopt},  // minutes below ten need "oh"
        {"three four", std::nullopt},
        {"five zero", std::nullopt},
        {"five ten", "5:10"},
        {"five oh", std::nullopt},
        {"five oh twelve", std::nullopt},
        {"five sixty", std::nullopt},
        {"five fifty nine p m", "5:59 p.m."},
        {"ten thirty", std::nullopt},
        {"twelve fifteen", std::nullopt},
        {"ten thirty a m", "10:30 a.m."},
        {"eleven forty e s t", "11:40 est"},
        {"twelve oh nine", "12:09"},
        {"five", std::nullopt},
        {"thirteen p m", "13:00 p.m."},
        {"twenty four p m", std::nullopt},
        {"twenty four g m t", std::nullopt},
        {"twenty five p m", std::nullopt},
        {"zero p m", std::nullopt},
        {"thirteen thirty", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    // EXPECT_EQ lets the loop go on after a failing row, and the quotes make empty and blank
    // inputs visible in the message.
    for (const auto& c : cases) EXPECT_EQ(parse(c.text), c.written) << '"' << c.text << '"';
}

// Only the minutes are padded: 9 and 5 give "9:05", while hour 123 passes through unchecked.
TEST(ItnTimeTest, FormatTimePadsTheMinutesAndAppends) {
    const struct {
        std::int64_t hour;
        std::int64_t minutes;
        // An empty period or zone adds no space of its own, so a zone alone still follows the
        // minutes after one space.
        const char* period;
        const char* zone;
        const char* written;
    } cases[] = {
        {5, 30, "", "", "5:30"},
        {7, 0, "a.m.", "", "7:00 a.m."},
        {4, 45, "p.m.", "GMT", "4:45 p.m. GMT"},
        {9, 5, "", "est", "9:05 est"},
        {10, 5, "", "", "10:05"},
        {0, 15, "", "", "0:15"},
        {123, 7, "", "", "123:07"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_time(c.hour, c.minutes, c.period, c.zone), c.written) << c.written;
    }
}

// A count before "to" outside 1..59, or hour zero after it, gives no time rather than
// "5:-10", "4:60" or "-1:45".
TEST(ItnTimeTest, MinutesToNeverWriteImpossibleClockFields) {
    // Each count is taken from 60: seventy would leave -10, sixty 0 and zero a full 60. Hour zero
    // would step back to -1, and the last row shows that a period does not rescue it.
    const char* const cases[] = {
        "seventy to six", "sixty to five", "zero to five", "a hundred to five",
        "ten to zero",    "quarter to zero", "quarter to zero p m",
    };
    for (const char* text : cases) EXPECT_EQ(parse(text), std::nullopt) << text;
}

// If parse_clock took "meet" too, a sentence span would swallow words that other rules should
// read.
TEST(ItnTimeTest, ClockTakesOnlyTheTimeItself) {
    EXPECT_EQ(parse_clock("ten to five p m"), "4:50 p.m.");
    EXPECT_EQ(parse_clock("five thirty"), "5:30");
    EXPECT_EQ(parse_clock("meet ten to five p m"), std::nullopt);
    EXPECT_EQ(parse("meet ten to five p m"), "meet 4:50 p.m.");
}

TEST(ItnTimeTest, HoursPastSixtyFourBitsAreNoTime) {
    // Nine quintillion is still below the signed 64-bit limit of 9223372036854775807.
    EXPECT_EQ(parse("quarter past nine quintillion"), "9000000000000000000:15");
    // Ten quintillion would fit an unsigned 64-bit integer, so this row pins the signed limit.
    EXPECT_EQ(parse("quarter past ten quintillion"), std::nullopt);
    // 10^21 exceeds 64 bits with or without a sign, and this row takes the "half past" wording.
    EXPECT_EQ(parse("half past one sextillion"), std::nullopt);
}

}  // namespace
}  // namespace textproc::itn::en::time
