#include "core/text/calendar_day.h"

#include <gtest/gtest.h>

#include "platform/json/json_date.h"

namespace velmar {
namespace {

// Saturday 29 March 2025, 23:30 UTC: 00:30 on Sunday in Prague, an hour and a
// half before the clocks go forward.
const auto kInstant = platform::dateFromSecondsSince1970(1743291000);

TEST(CalendarDay, FieldsInTheZone) {
    EXPECT_EQ(CalendarDay::of(kInstant, "Europe/Prague"), (CalendarDay{2025, 3, 30, 0, 30, 1}));
    EXPECT_EQ(CalendarDay::of(kInstant, "UTC"), (CalendarDay{2025, 3, 29, 23, 30, 7}));
    EXPECT_EQ(CalendarDay::of(kInstant, "Asia/Tokyo"), (CalendarDay{2025, 3, 30, 8, 30, 1}));
    // An unknown zone reads as GMT.
    EXPECT_EQ(CalendarDay::of(kInstant, "Mars/Olympus"), CalendarDay::of(kInstant, "UTC"));
}

TEST(CalendarDay, DayOffsetsKeepTheWallClock) {
    // Across the change to summer time the wall time stays 0:30.
    EXPECT_EQ(CalendarDay::of(kInstant, "Europe/Prague", 1), (CalendarDay{2025, 3, 31, 0, 30, 2}));
    EXPECT_EQ(CalendarDay::of(kInstant, "Europe/Prague", -30), (CalendarDay{2025, 2, 28, 0, 30, 6}));
    EXPECT_EQ(CalendarDay::of(kInstant, "Europe/Prague", 366), (CalendarDay{2026, 3, 31, 0, 30, 3}));
    EXPECT_EQ(CalendarDay::of(kInstant, "Europe/Prague", int64_t{1} << 40), std::nullopt);
}

TEST(CalendarDay, HostZoneIsNamed) { EXPECT_FALSE(CalendarDay::hostTimeZoneID().empty()); }

}  // namespace
}  // namespace velmar
