/*
 * Exercises the per-day usage figures from recording through merging and reading to the JSON form.
 * Instants are given in UTC and read in Prague, so that several cases sit close to a local
 * midnight or on a daylight-saving change. Some tests fill `days` directly to set up figures
 * without going through `add`.
 */
#include "core/records/usage_summary.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/records/testing/test_dates.h"

namespace velmar {
namespace {

using nlohmann::json;
using testing::utc;

// Built on first use and shared by the tests, which only read it.
const LocalCalendar& prague() {
    static const LocalCalendar calendar = LocalCalendar::forZone("Europe/Prague");
    return calendar;
}

TEST(UsageSummaryTest, KeysAreLocalDays) {
    EXPECT_EQ(UsageSummary::key(utc(2025, 3, 7, 8, 15), prague()), "2025-03-07");
    // 23:30 UTC is already the next day in Prague.
    EXPECT_EQ(UsageSummary::key(utc(2025, 3, 6, 23, 30), prague()), "2025-03-07");
    // The same instant as above falls on another day in GMT, so the key depends on the calendar
    // passed in.
    EXPECT_EQ(UsageSummary::key(utc(2025, 3, 6, 23, 30), LocalCalendar::forZone("GMT")), "2025-03-06");
    EXPECT_EQ(UsageSummary::key(utc(2025, 1, 2, 12), prague()), "2025-01-02");
}

TEST(UsageSummaryTest, AddRefusesEmptyAndUnmeasuredDictations) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        int64_t words;
        double seconds;
    };
    // Each case spoils just one figure, and the map must stay empty: a refused dictation may not
    // even leave a day of zeros behind.
    for (const Case& c : {Case{0, 2.5}, Case{-3, 2.5}, Case{5, 0}, Case{5, -1}, Case{5, inf}, Case{5, nan}}) {
        UsageSummary summary;
        summary.add(c.words, c.seconds, utc(2025, 3, 7, 9), prague());
        EXPECT_TRUE(summary.days.empty()) << c.words << " words, " << c.seconds << " s";
    }
}

TEST(UsageSummaryTest, AddAccumulatesPerLocalDayAcrossADaylightSavingChange) {
    UsageSummary summary;
    summary.add(5, 2.5, utc(2025, 3, 7, 9), prague());
    EXPECT_EQ(summary.days.at("2025-03-07"), (UsageDay{5, 2.5, 1}));
    summary.add(5, 2.5, utc(2025, 3, 7, 10), prague());
    // Words and seconds add up, and each call counts as one session.
    EXPECT_EQ(summary.days.at("2025-03-07"), (UsageDay{10, 5.0, 2}));

    // The short day of the spring change: 00:30 and 23:30 local are one day; a minute after
    // local midnight is the next.
    UsageSummary spring;
    spring.add(10, 4, utc(2025, 3, 29, 23, 30), prague());  // 00:30 CET on the 30th
    spring.add(20, 6, utc(2025, 3, 30, 21, 30), prague());  // 23:30 CEST on the 30th
    spring.add(30, 8, utc(2025, 3, 30, 22, 1), prague());   // 00:01 CEST on the 31st
    // 10 + 20 words and 4 + 6 seconds: the two instants are 22 hours apart and share a key, while
    // the third, 31 minutes after the second, does not.
    EXPECT_EQ(spring.days.at("2025-03-30"), (UsageDay{30, 10, 2}));
    EXPECT_EQ(spring.days.at("2025-03-31"), (UsageDay{30, 8, 1}));

    // The long day of the autumn change, the repeated hour included.
    UsageSummary autumn;
    autumn.add(1, 1, utc(2025, 10, 25, 22, 0), prague());  // 00:00 CEST on the 26th
    autumn.add(1, 1, utc(2025, 10, 26, 0, 30), prague());  // 02:30 CEST
    autumn.add(1, 1, utc(2025, 10, 26, 1, 30), prague());  // 02:30 CET
    autumn.add(1, 1, utc(2025, 10, 26, 22, 59), prague()); // 23:59 CET
    // The first and last instants are 24 hours and 59 minutes apart, yet fall on one local day
    // because it lasts 25 hours.
    EXPECT_EQ(autumn.days.size(), 1u);
    EXPECT_EQ(autumn.days.at("2025-10-26").sessions, 4);
    EXPECT_EQ(autumn.totalWords(), 4);
}

TEST(UsageSummaryTest, MergeTakesTheLargerFigureOfEachField) {
    UsageSummary summary;
    summary.days["2025-03-07"] = {80, 30.0, 3};
    // The larger words come from the report, the larger seconds and sessions from the local day.
    summary.merge("2025-03-07", 100, 10, 2);
    EXPECT_EQ(summary.days.at("2025-03-07"), (UsageDay{100, 30.0, 3}));
    // Repeating the report must change nothing, since the same day may be merged many times.
    summary.merge("2025-03-07", 100, 10, 2);
    EXPECT_EQ(summary.days.at("2025-03-07"), (UsageDay{100, 30.0, 3}));

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        int64_t words;
        double seconds;
        int64_t sessions;
        bool taken;
    };
    // Negative and non-finite figures are refused as a whole row. Zero seconds pass, and so does
    // -0.0, because it does not compare as less than zero.
    const Row rows[] = {{-1, 10, 1, false}, {10, -1, 1, false}, {10, 10, -1, false}, {10, nan, 1, false},
                        {10, inf, 1, false}, {10, 0, 1, true},  {10, -0.0, 1, true}};
    for (const Row& row : rows) {
        UsageSummary fresh;
        fresh.merge("2025-03-08", row.words, row.seconds, row.sessions);
        EXPECT_EQ(fresh.days.count("2025-03-08"), row.taken ? 1u : 0u) << row.words << " " << row.seconds;
    }

    // The key is not checked for being a date; it is stored as it comes.
    summary.merge("not a date", 1, 1, 1);
    EXPECT_EQ(summary.days.at("not a date"), (UsageDay{1, 1, 1}));
}

TEST(UsageSummaryTest, WeekIsTheRollingSevenLocalDays) {
    const UsageSummary empty;
    const auto week = empty.week(utc(2025, 3, 7, 10), prague());
    // Stops the test here on a wrong size, since front() and back() need a non-empty vector.
    ASSERT_EQ(week.size(), 7u);
    for (const auto& day : week) EXPECT_EQ(day.usage, UsageDay{});
    EXPECT_EQ(week.back().date, utc(2025, 3, 6, 23));  // midnight of 7 March in Prague
    // Midnight of 1 March in Prague, six days before the 7th.
    EXPECT_EQ(week.front().date, utc(2025, 2, 28, 23));

    // Across the spring change every entry is still a local midnight.
    UsageSummary summary;
    summary.add(7, 1, utc(2025, 3, 30, 10), prague());
    summary.add(9, 1, utc(2025, 4, 1, 10), prague());
    // The window runs from 27 March to 2 April, with the 23-hour day at index 3.
    const auto spring = summary.week(utc(2025, 4, 2, 10), prague());
    ASSERT_EQ(spring.size(), 7u);
    const char* keys[] = {"2025-03-27", "2025-03-28", "2025-03-29", "2025-03-30", "2025-03-31", "2025-04-01",
                          "2025-04-02"};
    for (std::size_t i = 0; i < spring.size(); ++i) {
        EXPECT_EQ(UsageSummary::key(spring[i].date, prague()), keys[i]);
        // A step of a fixed 24 hours would leave the entries on one side of the change an hour off
        // midnight.
        EXPECT_EQ(prague().startOfDay(spring[i].date), spring[i].date);
    }
    EXPECT_EQ(spring[3].usage.words, 7);
    EXPECT_EQ(spring[5].usage.words, 9);
    EXPECT_EQ(spring[2].date, utc(2025, 3, 28, 23));  // CET midnight
    EXPECT_EQ(spring[4].date, utc(2025, 3, 30, 22));  // CEST midnight
}

TEST(UsageSummaryTest, WordsPerMinuteOverTheWeek) {
    const auto today = utc(2025, 3, 7, 10);
    struct Case {
        const char* name;
        UsageSummary summary;
        std::optional<int64_t> expected;
    };
    // The window is 1 to 7 March. 300 words in 120 s give 150; 1 word in 120 s gives 0.5, which
    // rounds to 1; with zero seconds there is no rate; and 28 February falls just outside, leaving
    // 10 words in 60 s.
    const Case cases[] = {
        {"300 words in 120 s", {{{"2025-03-07", {200, 60, 1}}, {"2025-03-02", {100, 60, 1}}}}, 150},
        {"a half rounds up", {{{"2025-03-05", {1, 120, 1}}}}, 1},
        {"no seconds", {{{"2025-03-05", {10, 0, 1}}}}, std::nullopt},
        {"older days do not count", {{{"2025-02-28", {500, 60, 1}}, {"2025-03-01", {10, 60, 1}}}}, 10},
    };
    for (const Case& c : cases) EXPECT_EQ(c.summary.wordsPerMinute(today, prague()), c.expected) << c.name;
    EXPECT_EQ(wordsPerMinute(5, 120), 3);  // 2.5 rounds away from zero
}

TEST(UsageSummaryTest, Streak) {
    // Noon on 31 March in Prague, the day after the spring change, so a step back crosses it.
    const auto today = utc(2025, 3, 31, 10);
    auto withDays = [](std::initializer_list<const char*> keys) {
        UsageSummary summary;
        for (const char* key : keys) summary.days[key] = {10, 5, 1};
        return summary;
    };
    struct Case {
        const char* name;
        UsageSummary summary;
        int64_t expected;
    };
    // In the first case the missing 29th stops the count at 2. In the third, both the 31st and the
    // 30th are empty, and since only one empty day is forgiven the older days do not count.
    const Case cases[] = {
        {"today, yesterday and three days ago", withDays({"2025-03-31", "2025-03-30", "2025-03-28"}), 2},
        {"not yet today: yesterday and the day before", withDays({"2025-03-30", "2025-03-29"}), 2},
        {"nothing today or yesterday", withDays({"2025-03-29", "2025-03-28"}), 0},
        {"across the spring change", withDays({"2025-03-31", "2025-03-30", "2025-03-29", "2025-03-28"}), 4},
    };
    for (const Case& c : cases) EXPECT_EQ(c.summary.streak(today, prague()), c.expected) << c.name;

    UsageSummary zeroSessions = withDays({"2025-03-30"});
    // Words without sessions do not make a day of dictation, so counting starts at the 30th and
    // gives 1.
    zeroSessions.days["2025-03-31"] = {5, 1, 0};
    EXPECT_EQ(zeroSessions.streak(today, prague()), 1);
}

TEST(UsageSummaryTest, JsonForm) {
    UsageSummary summary;
    summary.days["2025-03-07"] = {412, 95.5, 6};
    const json j = summary;
    // The library's default object type sorts its keys, so the order here is alphabetical and not
    // that of to_json.
    EXPECT_EQ(j.dump(), R"({"days":{"2025-03-07":{"seconds":95.5,"sessions":6,"words":412}}})");
    EXPECT_EQ(json::parse(j.dump()).get<UsageSummary>(), summary);
    EXPECT_EQ(json::parse(R"({"days":{}})").get<UsageSummary>(), UsageSummary{});

    // In turn: a missing member, a fractional count, a number given as text, an array in place of
    // the object, and no "days" at all. The fraction must be refused and not cut down to 412.
    const char* const broken[] = {
        R"({"days":{"2025-03-07":{"words":412,"seconds":95.5}}})",
        R"({"days":{"2025-03-07":{"words":412.5,"seconds":95.5,"sessions":6}}})",
        R"({"days":{"2025-03-07":{"words":412,"seconds":"95","sessions":6}}})",
        R"({"days":[]})",
        R"({})",
    };
    for (const char* text : broken) EXPECT_THROW(json::parse(text).get<UsageSummary>(), json::exception) << text;
}

}  // namespace
}  // namespace velmar
