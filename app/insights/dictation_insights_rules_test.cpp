/*
 * Checks the arithmetic and the Czech wording behind the dictation insights, with no QML and no
 * running clock. Days keyed by local date, a fixed moment and the Prague calendar go into
 * dictationFigures, and history entries go into topApplications; minutes and speeds of that kind
 * then go into the figures and texts of the two cards. Expected values are written out by hand,
 * largely in case tables walked by a loop. The tests share a constant calendar and moment and
 * change neither, so their order does not matter.
 */
#include "app/insights/dictation_insights_rules.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <map>

#include <gtest/gtest.h>

namespace velmar::insights {
namespace {

using namespace std::chrono;
using Date = UsageSummary::Date;

// A UTC moment.
Date at(int year, unsigned month, unsigned day, int hour, int minute) {
    // The parameter year hides the chrono type of that name, hence the qualified
    // std::chrono::year. The result is UTC, so a Prague time is passed one hour earlier in winter
    // and two in summer.
    return Date(sys_days(std::chrono::year(year) / month / day)) + hours(hour) + minutes(minute);
}

UsageSummary summaryOf(const std::map<std::string, UsageDay>& days) {
    UsageSummary summary;
    summary.days = days;
    return summary;
}

const LocalCalendar& prague() {
    static const LocalCalendar calendar = LocalCalendar::forZone("Europe/Prague");
    return calendar;
}

// 2026-01-15 12:00 in Prague (winter time, UTC+1).
const Date kMidJanuary = at(2026, 1, 15, 11, 0);

// Typing is taken at 40 words a minute: 400 words would take 10 minutes, 300 seconds of dictation
// are 5, and 400 words in those 5 minutes make a speed of 80.
TEST(DictationFiguresTest, TheRollingWeekAndItsFiguresAtAMomentInPrague) {
    struct Case {
        const char* name;
        Date now;
        std::map<std::string, UsageDay> days;
        int64_t weekWords;
        // Absent unless dictating was quicker than typing: 400 words in 600 seconds give 10
        // minutes against 10, so there is no pair.
        std::optional<WeekMinutes> minutes;
        // Absent without dictation seconds, as there is nothing to divide by; seconds without
        // words still give a speed of 0.
        std::optional<int64_t> speed;
        int64_t totalWords;
    };
    // The autumn case stands at 23:30 on 31 October in Prague, so its week runs from 25 to 31
    // October. 24 October and 1 November stay out of the week, yet the total takes them in: 400 +
    // 1000 + 7 = 1407.
    const std::vector<Case> cases = {
        {"no days at all", kMidJanuary, {}, 0, std::nullopt, std::nullopt, 0},
        {"typing slower", kMidJanuary, {{"2026-01-15", {400, 300, 3}}}, 400, WeekMinutes{10, 5}, 80, 400},
        {"typing as fast as dictation", kMidJanuary, {{"2026-01-15", {400, 600, 3}}}, 400, std::nullopt, 40, 400},
        {"words without seconds", kMidJanuary, {{"2026-01-15", {40, 0, 1}}}, 40, WeekMinutes{1, 0}, std::nullopt, 40},
        {"seconds without words", kMidJanuary, {{"2026-01-15", {0, 90, 1}}}, 0, std::nullopt, 0, 0},
        {"eight days ago only", kMidJanuary, {{"2026-01-07", {500, 100, 2}}}, 0, std::nullopt, std::nullopt, 500},
        {"the sixth day before today counts, the seventh does not", kMidJanuary,
         {{"2026-01-09", {400, 300, 1}}, {"2026-01-08", {1000, 10, 1}}}, 400, WeekMinutes{10, 5}, 80, 1400},
        {"the days of the week add up", kMidJanuary,
         {{"2026-01-09", {100, 60, 1}}, {"2026-01-12", {150, 60, 1}}, {"2026-01-15", {150, 180, 1}}}, 400,
         WeekMinutes{10, 5}, 80, 400},
        // 00:30 on 2 April in Prague is still 1 April in UTC: the local day is the one that counts.
        {"just after local midnight", at(2026, 4, 1, 22, 30),
         {{"2026-04-02", {400, 300, 1}}, {"2026-03-26", {1000, 10, 1}}}, 400, WeekMinutes{10, 5}, 80, 1400},
        // The clocks went forward on 29 March: that day had 23 hours, so six times 24 hours back
        // from the start of 4 April lands on 28 March, which is outside the week.
        {"the week over the spring change", at(2026, 4, 3, 22, 10),
         {{"2026-03-29", {400, 300, 1}}, {"2026-03-28", {1000, 10, 1}}}, 400, WeekMinutes{10, 5}, 80, 1400},
        {"the week over the autumn change", at(2026, 10, 31, 22, 30),
         {{"2026-10-25", {400, 300, 1}}, {"2026-10-24", {1000, 10, 1}}, {"2026-11-01", {7, 1, 1}}}, 400,
         WeekMinutes{10, 5}, 80, 1407},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DictationFigures figures = dictationFigures(summaryOf(c.days), {}, c.now, prague());
        // Days without a record still take a slot, so the week has seven entries even for an empty
        // summary.
        ASSERT_EQ(figures.week.size(), 7u);
        EXPECT_EQ(figures.weekWords, c.weekWords);
        EXPECT_EQ(figures.weekMinutes, c.minutes);
        EXPECT_EQ(figures.wordsPerMinute, c.speed);
        EXPECT_EQ(figures.totalWords, c.totalWords);
        EXPECT_TRUE(figures.topApplications.empty());
    }
}

TEST(DictationFiguresTest, TheWeekIsSevenLocalDaysOldestFirstAcrossTheSpringChange) {
    const Week week = summaryOf({}).week(at(2026, 4, 3, 22, 10), prague());
    std::vector<std::string> keys;
    for (const auto& day : week) {
        // The key has to be read in the calendar that made the dates: midnight on 4 April in
        // Prague is 22:00 on 3 April in UTC, so a UTC key would name the day before.
        keys.push_back(UsageSummary::key(day.date, prague()));
        EXPECT_EQ(day.date, prague().startOfDay(day.date));
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"2026-03-29", "2026-03-30", "2026-03-31", "2026-04-01", "2026-04-02",
                                              "2026-04-03", "2026-04-04"}));
    // Midnight of the day the clocks went forward was still winter time.
    EXPECT_EQ(week.front().date, at(2026, 3, 28, 23, 0));
    // From the first midnight to the last there are 143 hours, one short of six full days, because
    // 29 March had 23.
    EXPECT_EQ(week.back().date, at(2026, 4, 3, 22, 0));
}

// 120 words in 60 seconds: typing takes 3 minutes at the default speed and 1.2 minutes at 100
// words a minute. At 120 it takes 1 minute, which saves nothing and gives no pair.
TEST(DictationFiguresTest, WeekMinutesComparesWithTypingAtTheGivenSpeed) {
    Week week = summaryOf({{"2026-01-15", {120, 60, 1}}}).week(kMidJanuary, prague());
    EXPECT_EQ(weekMinutes(week), (WeekMinutes{3, 1}));
    EXPECT_EQ(weekMinutes(week, 120), std::nullopt);
    EXPECT_EQ(weekMinutes(week, 100), (WeekMinutes{1.2, 1}));
    // The last slot is today, 15 January, where the recorded seconds sit. With a NaN there the
    // result has to be absent, not a pair that carries the NaN on to the cards.
    week.back().usage.seconds = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(weekMinutes(week), std::nullopt);
}

HistoryEntry entry(std::optional<std::string> name, std::optional<std::string> bundle, std::string text) {
    HistoryEntry e;
    e.text = std::move(text);
    e.outcome = "success";
    e.applicationName = std::move(name);
    e.applicationBundleID = std::move(bundle);
    return e;
}

// Entries are taken newest first. Words are summed per exact name, the names are ordered by their
// sums, and the cut after four comes last; cutting earlier could drop a name that a later entry
// lifts up.
TEST(DictationFiguresTest, TopApplicationsCountWordsPerNameOverTheWholeHistory) {
    using Entries = std::vector<HistoryEntry>;
    using Apps = std::vector<TopApplication>;
    const std::optional<std::string> none;
    struct Case {
        const char* name;
        Entries entries;
        Apps expected;
    };
    // The four Mail entries have one word each, which gives 4. The first bundle identifier is
    // empty and passed over, so org.mail.old from the second entry stands and the older one
    // changes nothing. Among the ties Pátá also has 2 words but was met last, so it falls to the
    // cut.
    const std::vector<Case> cases = {
        {"empty history", {}, {}},
        {"an empty text still lists its application; no or empty names are skipped",
         {entry("Editor", none, "dvě  slova"), entry("Editor", none, ""), entry("", none, "tři další slova"),
          entry(none, none, "a ještě")},
         {{"Editor", none, 2}}},
        {"only empty texts give 0 words", {entry("Notes", none, " \n ")}, {{"Notes", none, 0}}},
        {"the newest non-empty bundle identifier wins",
         {entry("Mail", std::string(""), "a"), entry("Mail", std::string("org.mail.old"), "b"),
          entry("Mail", std::string("org.mail.older"), "c"), entry("Mail", none, "d")},
         {{"Mail", std::string("org.mail.old"), 4}}},
        {"six applications: the four largest, largest first",
         {entry("A", none, "1"), entry("B", none, "1 2 3 4 5 6"), entry("C", none, "1 2 3"),
          entry("D", none, "1 2 3 4 5"), entry("E", none, "1 2"), entry("F", none, "1 2 3 4")},
         {{"B", none, 6}, {"D", none, 5}, {"F", none, 4}, {"C", none, 3}}},
        {"words of one name add up across its entries",
         {entry("A", none, "1 2 3"), entry("B", none, "1 2 3 4"), entry("A", none, "4 5")},
         {{"A", none, 5}, {"B", none, 4}}},
        {"names differ by case", {entry("mail", none, "a b"), entry("Mail", none, "a")},
         {{"mail", none, 2}, {"Mail", none, 1}}},
        // Equal counts stay in the order their names were first met (the newest entry first),
        // also where the cut after four falls among them.
        {"ties",
         {entry("Nové", none, "a b"), entry("Starší", none, "a b"), entry("Velké", none, "a b c"),
          entry("Třetí", none, "a b"), entry("Pátá", none, "a b"), entry("Nové", none, "")},
         {{"Velké", none, 3}, {"Nové", none, 2}, {"Starší", none, 2}, {"Třetí", none, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(topApplications(c.entries), c.expected);
    }
}

TEST(DictationFiguresTest, TheFiguresTakeTheTopApplicationsFromTheHistory) {
    const DictationFigures figures =
        dictationFigures(summaryOf({}), {entry("Editor", std::string("org.example.editor"), "ahoj světe")},
                         kMidJanuary, prague());
    EXPECT_EQ(figures.topApplications, (std::vector<TopApplication>{{"Editor", std::string("org.example.editor"), 2}}));
}

// Zed and Alpha both have 5, and Zed stays ahead because it was given first, although Alpha sorts
// first by name. A plain std::sort would not promise that.
TEST(DictationFiguresTest, TopAppsOrderIsAStableSortByCountLargestFirst) {
    using Pairs = std::vector<std::pair<std::string, int64_t>>;
    struct Case {
        const char* name;
        Pairs given;
        Pairs expected;
    };
    const Case cases[] = {
        {"empty", {}, {}},
        {"one pair", {{"Mail", 3}}, {{"Mail", 3}}},
        {"ties keep the given order",
         {{"Zed", 5}, {"Notes", 9}, {"Alpha", 5}, {"Mail", 12}},
         {{"Mail", 12}, {"Notes", 9}, {"Zed", 5}, {"Alpha", 5}}},
        {"zero and negative below every positive",
         {{"a", 0}, {"b", -4}, {"c", 1}, {"d", -1}, {"e", 0}},
         {{"c", 1}, {"a", 0}, {"e", 0}, {"d", -1}, {"b", -4}}},
        {"the name never decides", {{"b", 2}, {"a", 2}, {"c", 2}}, {{"b", 2}, {"a", 2}, {"c", 2}}},
    };
    for (const Case& c : cases) {
        Pairs pairs = c.given;
        topAppsOrder(pairs);
        EXPECT_EQ(pairs, c.expected) << c.name;
    }
}

TEST(DictationFiguresTest, WordsAreRunsBetweenUnicodeWhiteSpace) {
    const std::vector<std::pair<std::string, int64_t>> cases = {
        {"", 0},
        {"   ", 0},
        {"jedno", 1},
        {"dvě  slova", 2},
        {"  okraje  ", 1},
        {"řádek\nza\r\nřádkem\ttab", 4},
        {"no\u00A0break\u2028line\u2029para\u3000ideo\u2009thin\u0085next", 7},
        // A zero-width space and punctuation are no white space.
        {"spojené\u200Bslovo , tečka.", 3},
        {"emoji 😀 mezi", 3},
    };
    for (const auto& [text, words] : cases) EXPECT_EQ(countWords(text), words) << text;
}

// Minutes are rounded first and split into hours afterwards, which is why 59.5 reads 1 h 0 min and
// not 60 min. The short text drops the rest of the hour without rounding up, so 150 minutes read 2
// h.
TEST(DictationFiguresTest, DurationTexts) {
    struct Case {
        double minutes;
        const char* longText;
        const char* shortText;
    };
    const std::vector<Case> cases = {
        {0, "0 min", "0 min"},
        {0.4, "0 min", "0 min"},
        {0.5, "1 min", "1 min"},
        {7, "7 min", "7 min"},
        {59.4, "59 min", "59 min"},
        {59.5, "1 h 0 min", "1 h"},
        {60, "1 h 0 min", "1 h"},
        {65, "1 h 5 min", "1 h"},
        {119.4, "1 h 59 min", "1 h"},
        {125.6, "2 h 6 min", "2 h"},
        {150, "2 h 30 min", "2 h"},
        {1500, "25 h 0 min", "25 h"},
        {-3, "-3 min", "0 min"},
        {std::numeric_limits<double>::quiet_NaN(), "0 min", "0 min"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minutes);
        EXPECT_EQ(durationText(c.minutes).toStdString(), c.longText);
        EXPECT_EQ(shortDurationText(c.minutes).toStdString(), c.shortText);
    }
}

// The saving is typing less dictation: 100 - 15 = 85 minutes, split into 1 h and 25 min. The
// ring's arc shows dictation's share of the typing time, here 0.15, so a larger saving gives a
// shorter arc.
TEST(TimeSavedCardTest, FiguresOfTheCard) {
    struct Case {
        const char* name;
        int64_t weekWords;
        std::optional<WeekMinutes> minutes;
        // Follows the week's words and not the minutes: 400 words without a pair are data with
        // nothing saved.
        bool hasData;
        int64_t shown;
        int64_t hours;
        int64_t figureMinutes;
        bool bars;
        double barFraction;
        double track;
        // With a pair, the share is held between 0.05 and 0.88. With data but no pair it is 0, and
        // without data a fixed 0.05.
        double progress;
        const char* ring;
    };
    const std::vector<Case> cases = {
        {"no dictation this week", 0, std::nullopt, false, 0, 0, 0, false, 0, 0.18, 0.05, "0 min"},
        {"dictation no faster than typing", 400, std::nullopt, true, 0, 0, 0, false, 0, 0.82, 0, "0 min"},
        {"half the typing time", 400, WeekMinutes{10, 5}, true, 5, 0, 5, true, 0.5, 0.82, 0.5, "5 min"},
        {"over an hour saved", 4000, WeekMinutes{100, 15}, true, 85, 1, 25, true, 0.15, 0.82, 0.15, "1 h"},
        {"words without seconds", 40, WeekMinutes{1, 0}, true, 1, 0, 1, true, 0, 0.82, 0.05, "1 min"},
        {"59.5 minutes saved", 2380, WeekMinutes{59.5, 0}, true, 60, 1, 0, true, 0, 0.82, 0.05, "1 h"},
        {"little saved: the arc stops at 0.88", 4000, WeekMinutes{100, 95}, true, 5, 0, 5, true, 0.95, 0.82, 0.88,
         "5 min"},
        {"almost all saved: the arc keeps its minimum", 4000, WeekMinutes{100, 3}, true, 97, 1, 37, true, 0.03, 0.82,
         0.05, "1 h"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TimeSaved card = timeSaved(c.weekWords, c.minutes);
        EXPECT_EQ(card.hasData, c.hasData);
        EXPECT_EQ(card.shownMinutes, c.shown);
        EXPECT_EQ(card.figureHours, c.hours);
        EXPECT_EQ(card.figureMinutes, c.figureMinutes);
        EXPECT_EQ(card.showsBars, c.bars);
        EXPECT_DOUBLE_EQ(card.dictationBarFraction, c.barFraction);
        EXPECT_DOUBLE_EQ(card.ringTrack, c.track);
        EXPECT_DOUBLE_EQ(card.ringProgress, c.progress);
        // The ring's text is built from the unrounded saving, yet 59.5 must read 1 h there just as
        // in the figure, where 60 shown minutes split into 1 and 0.
        EXPECT_EQ(shortDurationText(card.savedMinutes).toStdString(), c.ring);
        EXPECT_EQ(card.typingMinutes, c.minutes ? c.minutes->typingMinutes : 0);
        EXPECT_EQ(card.dictationMinutes, c.minutes ? c.minutes->dictationMinutes : 0);
    }
}

TEST(TimeSavedCardTest, BarsRingAndLabelRules) {
    // Width 200: a stub never under 8 points or 4 %, the typing bar always full.
    const std::vector<std::tuple<double, double, double>> widths = {
        {200, 1, 200}, {200, 0.5, 100}, {200, 0, 8}, {200, 0.01, 8}, {400, 0, 16}, {400, 0.03, 16},
        {400, 2, 400}, {200, std::numeric_limits<double>::quiet_NaN(), 200}, {0, 0.5, 8},
    };
    // At width 400 the 4 % floor is 16, so a fraction of 0.03, which would be 12, is lifted to 16.
    // At width 0 the 8 points remain. Fractions over 1 and NaN fill the bar.
    for (const auto& [available, fraction, width] : widths)
        EXPECT_DOUBLE_EQ(filledBarWidth(available, fraction), width) << available << " " << fraction;

    // The share stops at 1 when dictation took longer than typing, and a typing time of 0 gives 0
    // in place of a division by it.
    EXPECT_DOUBLE_EQ(dictationBarFraction(10, 5), 0.5);
    EXPECT_DOUBLE_EQ(dictationBarFraction(10, 20), 1);
    EXPECT_DOUBLE_EQ(dictationBarFraction(0, 5), 0);
    // Without data the minutes are ignored, as 5 of 10 would give 0.5.
    EXPECT_DOUBLE_EQ(ringProgress(false, 10, 5), 0.05);
    EXPECT_DOUBLE_EQ(ringProgress(true, 0, 0), 0);

    EXPECT_EQ(timeSavedAccessibleLabel(false, 0).toStdString(), "Ušetřený čas zatím čeká na data");
    EXPECT_EQ(timeSavedAccessibleLabel(true, 0).toStdString(), "Ušetřený čas 0 min");
    EXPECT_EQ(timeSavedAccessibleLabel(true, 85).toStdString(), "Ušetřený čas 1 h");
}

// The headline divides the speed by 40 and keeps one decimal: 140 / 40 = 3.5. The gauge divides by
// 180 and is left uncapped, so 1234 gives about 6.86; the capping belongs to gaugeFillTrim.
TEST(SpeedCardTest, TextsAndGaugeOfTheCard) {
    const char* first = "První diktát ukáže tempo.";
    const char* firstDetail = "Po pár větách uvidíte, jak rychle mluvíte oproti psaní.";
    const char* ratioDetail = "než psaní rychlostí 40 slov za minutu.";
    struct Case {
        std::optional<int64_t> speed;
        std::optional<WeekMinutes> minutes;
        const char* number;
        double progress;
        const char* headline;
        const char* explanation;
        // Depends on the dictation minutes being above zero before rounding: 0.3 gives a line that
        // reads 0 min, while 0 or no pair gives an empty text.
        const char* weekLine;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, "—", 0, first, firstDetail, ""},
        {0, std::nullopt, "0", 0, first, firstDetail, ""},
        {20, WeekMinutes{10, 20.0 / 20}, "20", 20.0 / 180, "≈ 0.5× rychlejší", ratioDetail,
         "Diktování tento týden zabralo 1 min."},
        {40, std::nullopt, "40", 40.0 / 180, "≈ 1.0× rychlejší", ratioDetail, ""},
        {90, WeekMinutes{10, 0.3}, "90", 0.5, "≈ 2.2× rychlejší", ratioDetail, "Diktování tento týden zabralo 0 min."},
        {140, WeekMinutes{200, 59.5}, "140", 140.0 / 180, "≈ 3.5× rychlejší", ratioDetail,
         "Diktování tento týden zabralo 1 h 0 min."},
        {180, WeekMinutes{500, 125.4}, "180", 1, "≈ 4.5× rychlejší", ratioDetail,
         "Diktování tento týden zabralo 2 h 5 min."},
        {1234, WeekMinutes{10, 0}, "1234", 1234.0 / 180, "≈ 30.9× rychlejší", ratioDetail, ""},
        // An exact tie rounds as printf does, to the even digit.
        {10, std::nullopt, "10", 10.0 / 180, "≈ 0.2× rychlejší", ratioDetail, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        const SpeedFigures speed = speedFigures(c.speed, c.minutes);
        EXPECT_EQ(speed.number.toStdString(), c.number);
        EXPECT_DOUBLE_EQ(speed.gaugeProgress, c.progress);
        EXPECT_EQ(speed.hasRatio, c.speed && *c.speed > 0);
        EXPECT_EQ(speed.headline.toStdString(), c.headline);
        EXPECT_EQ(speed.explanation.toStdString(), c.explanation);
        EXPECT_EQ(speed.weekLine.toStdString(), c.weekLine);
    }
}

// Progress is held between 0 and 1 and then halved, as a full gauge is half of a closed outline.
// NaN counts as 0.
TEST(SpeedCardTest, TheFillCoversHalfTheOutlineAtMost) {
    const std::vector<std::pair<double, double>> cases = {
        {0, 0}, {-0.5, 0}, {0.5, 0.25}, {1, 0.5}, {6.8, 0.5}, {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& [progress, trim] : cases) EXPECT_DOUBLE_EQ(gaugeFillTrim(progress), trim) << progress;
}

}  // namespace
}  // namespace velmar::insights
