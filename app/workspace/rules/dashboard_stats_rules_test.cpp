/*
 * Runs each statistics rule over a small table of cases, chosen mostly around the points where a
 * rule changes: rounding, floors, caps and plural forms. Weeks are built by windowOf and dates are
 * read in one fixed zone, so the results do not depend on where the tests run.
 */
#include "app/workspace/rules/dashboard_stats_rules.h"

#include <chrono>
#include <cmath>

#include <QDate>

#include <gtest/gtest.h>

namespace velmar::workspace {
namespace {

using namespace std::chrono;

// Shared by the helpers and the date tests in place of the machine's own time zone.
const LocalCalendar prague = LocalCalendar::forZone("Europe/Prague");

// Noon in Prague of that day.
UsageSummary::Date noon(year_month_day day) { return sys_days{day} + hours(11); }

// Gives the listed usage to consecutive days from 22 December 2026, each stamped with its midnight
// in Prague.
UsageWeek windowOf(std::vector<UsageDay> usage) {
    UsageWeek week;
    // 11:00 UTC is noon in Prague only in winter time, which holds for the December and January
    // dates used here.
    auto date = noon(2026y / 12 / 22);
    for (const auto& day : usage) {
        week.push_back({prague.startOfDay(date), day});
        // Adding 24 hours to a noon lands well inside the next day, so no day is skipped or
        // repeated.
        date += days(1);
    }
    return week;
}

TEST(WeeklyMinutes, TypingAtFortyAndSpeechInMinutes) {
    struct Case {
        const char* name;
        // A UsageDay starts with words, then seconds: {40, 600, 1} means 40 / 40 = 1 minute of
        // typing and 600 / 60 = 10 minutes of speech.
        std::vector<UsageDay> days;
        std::optional<WeeklyMinutes> expected;
    };
    // The first case must add up its days: 0 + 100 + 300 words and 0 + 100 + 200 seconds. The next
    // three each lack words, seconds or both.
    const Case cases[] = {
        {"400 words in 300 s", {{0, 0, 0}, {100, 100, 1}, {300, 200, 2}}, WeeklyMinutes{10, 5}},
        {"no usage", {{}, {}, {}, {}, {}, {}, {}}, std::nullopt},
        {"words without seconds", {{120, 0, 1}}, std::nullopt},
        {"seconds without words", {{0, 30, 1}}, std::nullopt},
        {"slower than typing", {{40, 600, 1}}, WeeklyMinutes{1, 10}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(weeklyMinutes(windowOf(c.days)), c.expected) << c.name;
    }
}

TEST(WeeklyMinutes, SavedLineNeverGoesBelowZero) {
    struct Case {
        WeeklyMinutes minutes;
        const char* line;
    };
    // 150 − 15 leaves 135 minutes, shown as 2 h 15 min; 1 − 10 would be negative and shows as 0.
    const Case cases[] = {
        {{10, 5}, "≈ 5 min ušetřeno týdně"},
        {{1, 10}, "≈ 0 min ušetřeno týdně"},
        {{150, 15}, "≈ 2 h 15 min ušetřeno týdně"},
    };
    for (const auto& c : cases) EXPECT_EQ(savedLine(c.minutes).toStdString(), c.line);
}

TEST(FormatMinutes, MinutesUnderAnHourThenHoursAndMinutes) {
    struct Case {
        double minutes;
        const char* text;
    };
    // 59.4 and 59.5 sit on either side of the step to hours, 0.49 and 0.5 on either side of the
    // first minute. 1439.6 rounds to 1440 and stays in hours, as there is no unit for days.
    const Case cases[] = {
        {0, "0 min"},        {45, "45 min"},       {59.4, "59 min"},       {59.5, "1 h 0 min"},
        {60, "1 h 0 min"},   {135, "2 h 15 min"},  {0.5, "1 min"},         {0.49, "0 min"},
        {-3, "0 min"},       {-0.5, "0 min"},      {1439.6, "24 h 0 min"}, {12345, "205 h 45 min"},
        {NAN, "0 min"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatMinutes(c.minutes).toStdString(), c.text) << c.minutes;
}

TEST(GaugeProgress, OneHundredEightyWordsAMinuteFillsIt) {
    struct Case {
        std::optional<int64_t> wpm;
        double progress;
    };
    // 90 is half of 180; 1234 shows that a faster speed stays at a full gauge.
    const Case cases[] = {{std::nullopt, 0}, {0, 0}, {80, 80.0 / 180}, {90, 0.5}, {180, 1}, {1234, 1}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(gaugeProgress(c.wpm), c.progress);
}

TEST(DayBars, HeightsFollowThePeakWithAFloor) {
    struct Case {
        const char* name;
        int64_t words, peak;
        bool shown;
        double height;
    };
    // One word out of 1000 would be only 0.066 high and gets the floor of 8, which keeps it
    // distinct from a day without words at 4.
    const Case cases[] = {
        {"busiest day", 1000, 1000, true, 66},
        {"half the peak", 500, 1000, true, 33},
        {"one word of a 1000 peak", 1, 1000, true, 8},
        {"no words", 0, 1000, true, 4},
        {"before the reveal", 1000, 1000, false, 4},
        {"no words before the reveal", 0, 1, false, 4},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(barHeight(c.words, c.peak, c.shown), c.height) << c.name;
}

TEST(DayBars, WeekWordsPeakAndDelays) {
    // Only the last of the seven days has words, so its 250 are both the sum and the peak.
    const auto onlyToday = windowOf({{}, {}, {}, {}, {}, {}, {250, 60, 3}});
    EXPECT_EQ(weekWords(onlyToday), 250);
    EXPECT_EQ(peakWords(onlyToday), 250);
    EXPECT_DOUBLE_EQ(barHeight(onlyToday[6].usage.words, peakWords(onlyToday), true), 66);
    for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(barHeight(onlyToday[i].usage.words, peakWords(onlyToday), true), 4);

    const auto empty = windowOf({{}, {}, {}, {}, {}, {}, {}});
    EXPECT_EQ(weekWords(empty), 0);
    // The peak stays 1 although the sum is 0, which keeps the division in the bar height defined.
    EXPECT_EQ(peakWords(empty), 1);

    EXPECT_EQ(barDelayMs(0), 0);
    EXPECT_EQ(barDelayMs(1), 70);
    // The seventh bar waits 6 × 70 = 420 ms.
    EXPECT_EQ(barDelayMs(6), 420);
}

TEST(StatsFormats, CzechGroupingForWordsPlainDigitsForSpeed) {
    // CLDR's Czech grouping separator is the no-break space.
    const QString nbsp(QChar(0x00A0));
    struct Case {
        int64_t value;
        QString czech, plain;
    };
    // 999 is the last value without a separator; 1234567 needs two.
    const Case cases[] = {
        {0, "0", "0"},
        {1, "1", "1"},
        {999, "999", "999"},
        {1234, "1" + nbsp + "234", "1234"},
        {12345, "12" + nbsp + "345", "12345"},
        {1234567, "1" + nbsp + "234" + nbsp + "567", "1234567"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(czechInteger(c.value), c.czech) << c.value;
        EXPECT_EQ(plainInteger(c.value), c.plain) << c.value;
    }
}

TEST(StatsFormats, NarrowCzechWeekdayOfTheLocalDay) {
    struct Case {
        UsageSummary::Date date;
        const char* letter;
    };
    // Pondělí and pátek share the letter P, so the letter alone does not identify a day.
    const Case cases[] = {
        {noon(2026y / 12 / 28), "P"},  // pondělí
        {noon(2026y / 12 / 29), "Ú"},  // úterý
        {noon(2026y / 12 / 31), "Č"},  // čtvrtek
        {noon(2027y / 1 / 3), "N"},    // neděle
        // 23:30 UTC on a Sunday is already Monday in Prague.
        {sys_days{2027y / 1 / 3} + hours(23) + minutes(30), "P"},
    };
    for (const auto& c : cases) EXPECT_EQ(narrowCzechWeekday(c.date, prague).toStdString(), c.letter);
}

TEST(StatsFormats, BarLabelEndsInPlainCountAndSlov) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const auto date = noon(2026y / 12 / 28);
    // The prefix comes from the same Qt call as the label, so the test does not depend on how Qt's
    // locale data writes a short date.
    const QString prefix = english.toString(QDate(2026, 12, 28), QLocale::ShortFormat) + ": ";
    struct Case {
        int64_t words;
        QString suffix;
    };
    // Czech uses "slovo" for 1, "slova" for 2 to 4 and "slov" otherwise; 22 takes "slov" although
    // it ends in 2. 12345 must stay ungrouped.
    const Case cases[] = {{1, "1 slovo"}, {3, "3 slova"}, {12345, "12345 slov"}, {0, "0 slov"}, {22, "22 slov"}};
    for (const auto& c : cases) EXPECT_EQ(barAccessibleLabel(date, c.words, prague, english), prefix + c.suffix);
}

TEST(GaugeArcGeometry, RadiusCentreAndSweep) {
    struct Case {
        const char* name;
        QRectF rect;
        double progress;
        QPointF centre;
        double radius, end;
    };
    // In the narrow frame the width decides: 100 / 2 − 8 = 42 against 200 − 16 = 184. In the tiny
    // one 10 / 2 − 8 is negative, so the radius becomes 1.
    const Case cases[] = {
        {"strip frame, 80 wpm", {0, 0, 250, 112}, 80.0 / 180, {125, 104}, 96, 180 + 80},
        {"empty", {0, 0, 250, 112}, 0, {125, 104}, 96, 180},
        {"below empty", {0, 0, 250, 112}, -0.3, {125, 104}, 96, 180},
        {"half reaches the top", {0, 0, 250, 112}, 0.5, {125, 104}, 96, 270},
        {"full", {0, 0, 250, 112}, 1, {125, 104}, 96, 360},
        {"over full", {0, 0, 250, 112}, 1.7, {125, 104}, 96, 360},
        {"narrow frame limits by width", {10, 20, 100, 200}, 0.25, {60, 212}, 42, 225},
        {"tiny frame keeps radius 1", {0, 0, 10, 10}, 0.5, {5, 2}, 1, 270},
    };
    for (const auto& c : cases) {
        const auto arc = gaugeArc(c.rect, c.progress);
        EXPECT_EQ(arc.centre, c.centre) << c.name;
        EXPECT_DOUBLE_EQ(arc.radius, c.radius) << c.name;
        EXPECT_DOUBLE_EQ(arc.startDegrees, 180) << c.name;
        EXPECT_DOUBLE_EQ(arc.endDegrees, c.end) << c.name;
    }
}

TEST(GaugeArcGeometry, ValueArcUsesShownAndClamps) {
    struct Case {
        std::optional<double> shown;
        double progress, drawn;
    };
    // A shown value of 0.4 wins over a progress of 0.8, and the clamp applies to whichever of the
    // two is used.
    const Case cases[] = {{std::nullopt, 0.8, 0.8}, {0.4, 0.8, 0.4}, {std::nullopt, 1.6, 1},
                          {-0.2, 0.5, 0},          {1.2, 0.5, 1},   {std::nullopt, -1, 0}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(gaugeValueProgress(c.shown, c.progress), c.drawn);
}

TEST(CountUpRules, StartingNumber) {
    struct Case {
        int64_t value;
        bool fromZero;
        int64_t start;
    };
    // 12345 / 6 is 2057 in whole numbers, so the start is 10288. Small values such as 30 would
    // fall below 0 and start at 0.
    const Case cases[] = {
        {30, false, 0},      {239, false, 199},   {240, false, 200}, {1000, false, 834},
        {1200, false, 1000}, {12345, false, 10288}, {120, false, 80}, {120, true, 0},
        {0, false, 0},       {-5, false, 0},      {40, false, 0},    {12345, true, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(countUpStart(c.value, c.fromZero), c.start) << c.value;
}

TEST(CountUpRules, ShownIntegerTruncatesTowardsZero) {
    struct Case {
        std::optional<double> shown;
        int64_t value, n;
    };
    // 999.9 tells truncating from rounding, and −2.7 tells it from rounding down, which would give
    // −3.
    const Case cases[] = {{std::nullopt, 1200, 1200}, {1000, 1200, 1000}, {999.9, 1200, 999}, {-2.7, 5, -2}};
    for (const auto& c : cases) EXPECT_EQ(countUpShown(c.shown, c.value), c.n);
}

}  // namespace
}  // namespace velmar::workspace
