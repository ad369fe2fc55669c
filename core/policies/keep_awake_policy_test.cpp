/*
 * Runs the keep-awake rules against a fixed moment, so no result depends on when the tests run.
 * The duration test ties the public list, the raw names, the titles and the limits together row by
 * row. The stop and status tests place the end time just before, at and after that moment, where
 * rounding and the order of the checks show.
 */
#include "core/policies/keep_awake_policy.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

using Duration = KeepAwakePolicy::Duration;
using StopReason = KeepAwakePolicy::StopReason;
using Date = KeepAwakePolicy::Date;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Far enough from the clock's epoch that subtracting ten minutes stays an ordinary time point.
const Date kNow = Date{} + std::chrono::hours(24 * 365 * 30);

TEST(KeepAwakePolicyTest, Durations) {
    struct Row {
        Duration duration;
        const char* raw;
        const char* title;
        std::optional<double> seconds;
    };
    // Rows must follow the order of allCases, since the loop pairs the two by index.
    const Row rows[] = {
        {Duration::oneHour, "oneHour", "1 hodina", 3600},
        {Duration::twoHours, "twoHours", "2 hodiny", 7200},
        {Duration::fourHours, "fourHours", "4 hodiny", 14400},
        {Duration::untilOff, "untilOff", "Dokud nevypnu", std::nullopt},
    };
    // ASSERT rather than EXPECT: with unequal counts the loop below could index past the end of
    // allCases.
    ASSERT_EQ(KeepAwakePolicy::allCases.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(KeepAwakePolicy::allCases[i], row.duration);
        EXPECT_EQ(rawValue(row.duration), row.raw);
        EXPECT_EQ(KeepAwakePolicy::id(row.duration), row.raw);
        EXPECT_EQ(KeepAwakePolicy::title(row.duration), row.title);
        EXPECT_EQ(KeepAwakePolicy::seconds(row.duration), row.seconds);
        EXPECT_EQ(fromRaw<Duration>(row.raw), row.duration);
    }
    // Raw names are case-sensitive, and "standard" is only a second enumerator name for twoHours,
    // so it has no raw form to read back.
    EXPECT_EQ(fromRaw<Duration>("OneHour"), std::nullopt);
    EXPECT_EQ(fromRaw<Duration>("standard"), std::nullopt);
    EXPECT_EQ(Duration::standard, Duration::twoHours);
}

TEST(KeepAwakePolicyTest, Messages) {
    EXPECT_EQ(KeepAwakePolicy::message(StopReason::expired), "Čas vypršel, počítač zase může spát");
    // The 15 is spelled out here while the code inserts lowBatteryPercent, so changing the
    // constant makes this line fail until the expected text follows.
    EXPECT_EQ(KeepAwakePolicy::message(StopReason::lowBattery), "Baterie pod 15 %, počítač zase může spát");
}

TEST(KeepAwakePolicyTest, StopReason) {
    struct Row {
        const char* name;
        std::optional<Date> until;
        std::optional<int> battery;
        std::optional<StopReason> expected;
    };
    // Covers both edges: an end equal to now has expired but one a millisecond ahead has not, and
    // 15 % stops while 16 % does not. A future end does not shield against a low battery, and
    // without an end or a level there is nothing to stop for.
    const Row rows[] = {
        {"past end beats low battery", kNow - seconds(1), 10, StopReason::expired},
        {"end exactly now", kNow, 80, StopReason::expired},
        {"end just ahead", kNow + milliseconds(1), std::nullopt, std::nullopt},
        {"no end, 15 %", std::nullopt, 15, StopReason::lowBattery},
        {"no end, 0 %", std::nullopt, 0, StopReason::lowBattery},
        {"no end, 16 %", std::nullopt, 16, std::nullopt},
        {"future end, 15 %", kNow + seconds(60), 15, StopReason::lowBattery},
        {"no end, no battery", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(KeepAwakePolicy::stopReason(kNow, row.until, row.battery), row.expected)
            << row.name;
    }
}

TEST(KeepAwakePolicyTest, Status) {
    struct Row {
        std::optional<Date> until;
        const char* expected;
    };
    // Partial minutes round up, so 90 seconds reads "2 min". An end that is now or already past is
    // held at "1 min". Rounding comes before the split into hours: 3841 seconds is 64.02 minutes,
    // hence 65 and "1 h 5 min", and 2 h 59 min 30 s carries over to "3 h". Hours are not turned
    // into days, so 25 stays 25.
    const Row rows[] = {
        {std::nullopt, "Bez limitu"},
        {kNow + seconds(90), "2 min"},
        {kNow + seconds(60), "1 min"},
        {kNow + milliseconds(1), "1 min"},
        {kNow, "1 min"},
        {kNow - seconds(600), "1 min"},
        {kNow + seconds(12 * 60), "12 min"},
        {kNow + seconds(59 * 60), "59 min"},
        {kNow + seconds(59 * 60 + 1), "1 h"},
        {kNow + seconds(2 * 3600), "2 h"},
        {kNow + seconds(3600 + 5 * 60), "1 h 5 min"},
        {kNow + seconds(3600 + 4 * 60 + 1), "1 h 5 min"},
        {kNow + seconds(2 * 3600 + 59 * 60 + 30), "3 h"},
        {kNow + seconds(25 * 3600), "25 h"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(KeepAwakePolicy::status(kNow, row.until), row.expected) << row.expected;
    }
}

}  // namespace
}  // namespace velmar
