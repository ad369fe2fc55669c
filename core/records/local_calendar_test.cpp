/*
 * Checks local days, their starts and day steps against instants written in UTC, mostly in Prague,
 * where winter time is UTC+1 and summer time UTC+2. A second zone beside it shows that the answer
 * depends on the calendar and not on the instant alone.
 */
#include "core/records/local_calendar.h"

#include <gtest/gtest.h>

#include "core/records/testing/test_dates.h"

namespace velmar {
namespace {

using testing::utc;
using Day = LocalCalendar::Day;

TEST(LocalCalendarTest, DaysFollowTheZoneNotUtc) {
    const LocalCalendar prague = LocalCalendar::forZone("Europe/Prague");
    const LocalCalendar gmt = LocalCalendar::forZone("GMT");
    const auto lateEvening = utc(2025, 3, 6, 23, 30);  // 00:30 in Prague
    EXPECT_EQ(prague.dayOf(lateEvening), (Day{2025, 3, 7}));
    EXPECT_EQ(gmt.dayOf(lateEvening), (Day{2025, 3, 6}));
    // 22:30 UTC is 23:30 on the 6th in Prague, so one hour parts two Prague days but stays inside
    // one GMT day.
    EXPECT_FALSE(prague.isSameDay(lateEvening, utc(2025, 3, 6, 22, 30)));
    EXPECT_TRUE(gmt.isSameDay(lateEvening, utc(2025, 3, 6, 22, 30)));
}

TEST(LocalCalendarTest, StartOfDayAndDayStepsAcrossDaylightSavingChanges) {
    const LocalCalendar prague = LocalCalendar::forZone("Europe/Prague");
    struct Case {
        const char* name;
        std::chrono::system_clock::time_point date;
        std::chrono::system_clock::time_point start;      // local midnight of its day
        std::chrono::system_clock::time_point nextStart;  // local midnight of the next day
    };
    // Midnight is 23:00 UTC in winter and 22:00 UTC in summer, so the spring day runs from 23:00
    // to 22:00, which is 23 hours.
    const Case cases[] = {
        {"spring forward: a day of 23 hours", utc(2025, 3, 30, 12), utc(2025, 3, 29, 23), utc(2025, 3, 30, 22)},
        {"fall back: a day of 25 hours", utc(2025, 10, 26, 12), utc(2025, 10, 25, 22), utc(2025, 10, 26, 23)},
        {"the repeated hour", utc(2025, 10, 26, 1, 30), utc(2025, 10, 25, 22), utc(2025, 10, 26, 23)},
        {"winter", utc(2025, 1, 15, 6), utc(2025, 1, 14, 23), utc(2025, 1, 15, 23)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(prague.startOfDay(c.date), c.start) << c.name;
        EXPECT_EQ(prague.addingDays(c.start, 1), c.nextStart) << c.name;
        // Going back must undo the step forward; subtracting a fixed 24 hours would miss by one on
        // the change days.
        EXPECT_EQ(prague.addingDays(c.nextStart, -1), c.start) << c.name;
    }
    // Stepping keeps the wall time: noon stays noon across the change.
    EXPECT_EQ(prague.addingDays(utc(2025, 3, 29, 11), 1), utc(2025, 3, 30, 10));
}

TEST(LocalCalendarTest, CopiesKeepTheirZone) {
    LocalCalendar calendar = LocalCalendar::forZone("America/New_York");
    const LocalCalendar copy = calendar;
    calendar = LocalCalendar::forZone("Asia/Tokyo");
    // 02:00 UTC on 1 June is 22:00 on 31 May in New York and 11:00 on 1 June in Tokyo, so a zone
    // shared between the copies would show.
    const auto instant = utc(2025, 6, 1, 2);
    EXPECT_EQ(copy.dayOf(instant), (Day{2025, 5, 31}));
    EXPECT_EQ(calendar.dayOf(instant), (Day{2025, 6, 1}));
}

TEST(LocalCalendarTest, FarOutOfRangeStepsGiveNothing) {
    const LocalCalendar calendar = LocalCalendar::forZone("Europe/Prague");
    // 2^40 does not fit the int32 that ICU takes, so the step is refused before any calendar work.
    EXPECT_FALSE(calendar.addingDays(utc(2025, 1, 1), int64_t{1} << 40));
}

}  // namespace
}  // namespace velmar
