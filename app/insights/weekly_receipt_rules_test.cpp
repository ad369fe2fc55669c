/*
 * Checks the receipt rules with fixed moments and hand-built account states, so no real clock,
 * account or clipboard is involved. Most tests are tables: each row names a situation, and the
 * loop below compares the function's result with the expected value and prints the row's name on
 * failure. The helpers build UTC moments, overviews and states in which a single condition can be
 * varied. Expected local times are written in UTC, which keeps them independent of the calendar
 * under test.
 */
#include "app/insights/weekly_receipt_rules.h"

#include <chrono>

#include <QStringList>

#include <gtest/gtest.h>

#include "platform/desktop/testing/fake_pasteboard.h"

namespace velmar::insights {
namespace {

using namespace std::chrono;
using Date = ReceiptDate;
using Scope = std::optional<std::optional<std::string>>;

// A UTC moment.
Date utc(int y, unsigned m, unsigned d, int hour, int minute = 0, int second = 0) {
    return Date(sys_days(year(y) / month(m) / day(d))) + hours(hour) + minutes(minute) + seconds(second);
}

// Built once on first use and shared by the tests, which only read it.
const LocalCalendar& prague() {
    static const LocalCalendar calendar = LocalCalendar::forZone("Europe/Prague");
    return calendar;
}

// Goes through kReceiptPeriods, so the expected lists also fix the order of the switch. The raw
// values are what choosePeriod() gets back from QML.
TEST(WeeklyReceiptRulesTest, PeriodsKeepTheirOrderLabelsAndRawValues) {
    QStringList labels, raws;
    for (const ReceiptPeriod period : kReceiptPeriods) {
        labels << periodLabel(period);
        raws << periodRaw(period);
        EXPECT_EQ(periodFromRaw(periodRaw(period)), period);
    }
    EXPECT_EQ(labels, (QStringList{"Tento týden", "Minulý týden", "30 dní"}));
    EXPECT_EQ(raws, (QStringList{"thisWeek", "lastWeek", "month"}));
    EXPECT_EQ(periodFromRaw("week"), std::nullopt);
}

// Follows one range through the key, heading, date text and label, the same chain refresh() and
// copyContext() use. The moments are chosen around a clock change and the turn of a year, where
// fixed day lengths or plain week counting would give other results.
TEST(WeeklyReceiptRulesTest, RangeKeyHeadingAndDatesAtFixedMomentsInPrague) {
    struct Case {
        const char* name;
        Date now;
        ReceiptPeriod period;
        Date from;
        Date to;
        std::optional<std::string> weekKey;
        QString heading;
        QString dateRange;
        QString contextLabel;
    };
    // Wednesday 14 January 2026, 10:00 in Prague (UTC+1).
    const Date january = utc(2026, 1, 14, 9);
    // Monday 30 March 2026, 09:00 in Prague, the morning after the clocks went forward (UTC+2).
    const Date afterSpring = utc(2026, 3, 30, 7);
    // Friday 1 January 2027, 12:00 in Prague: ISO week 53 of 2026.
    const Date newYear = utc(2027, 1, 1, 11);
    // Wednesday 31 December 2025: its week is ISO week 1 of 2026.
    const Date newYearsEve = utc(2025, 12, 31, 11);
    // Local midnight in Prague is 23:00 UTC of the day before in winter and 22:00 in summer.
    // Monday 12 January therefore appears as 11 January 23:00, and Monday 30 March as 29 March
    // 22:00.
    const Case cases[] = {
        {"this week", january, ReceiptPeriod::thisWeek, utc(2026, 1, 11, 23), january, "2026-01-12",
         "TÝDENNÍ ÚČTENKA · TÝDEN 3", "12. 1. – 14. 1.", "týden 12. 1. – 14. 1."},
        // The range ends on Sunday, the last second before this week's Monday.
        {"last week", january, ReceiptPeriod::lastWeek, utc(2026, 1, 4, 23), utc(2026, 1, 11, 23), "2026-01-05",
         "TÝDENNÍ ÚČTENKA · TÝDEN 2", "5. 1. – 11. 1.", "týden 5. 1. – 11. 1."},
        // From the start of today 30 days back.
        {"30 days", january, ReceiptPeriod::month, utc(2025, 12, 14, 23), january, std::nullopt,
         "ÚČTENKA · 30 DNÍ", "15. 12. – 14. 1.", "posledních 30 dní (15. 12. – 14. 1.)"},
        // Seven calendar days back from a summer-time Monday is a winter-time Monday: 167 hours.
        {"the week of the spring change", afterSpring, ReceiptPeriod::lastWeek, utc(2026, 3, 22, 23),
         utc(2026, 3, 29, 22), "2026-03-23", "TÝDENNÍ ÚČTENKA · TÝDEN 13", "23. 3. – 29. 3.",
         "týden 23. 3. – 29. 3."},
        {"this week after the spring change", afterSpring, ReceiptPeriod::thisWeek, utc(2026, 3, 29, 22), afterSpring,
         "2026-03-30", "TÝDENNÍ ÚČTENKA · TÝDEN 14", "30. 3. – 30. 3.", "týden 30. 3. – 30. 3."},
        {"30 days over the spring change", afterSpring, ReceiptPeriod::month, utc(2026, 2, 27, 23), afterSpring,
         std::nullopt, "ÚČTENKA · 30 DNÍ", "28. 2. – 30. 3.", "posledních 30 dní (28. 2. – 30. 3.)"},
        {"the week over the new year", newYear, ReceiptPeriod::thisWeek, utc(2026, 12, 27, 23), newYear, "2026-12-28",
         "TÝDENNÍ ÚČTENKA · TÝDEN 53", "28. 12. – 1. 1.", "týden 28. 12. – 1. 1."},
        {"the week before the new year", newYear, ReceiptPeriod::lastWeek, utc(2026, 12, 20, 23),
         utc(2026, 12, 27, 23), "2026-12-21", "TÝDENNÍ ÚČTENKA · TÝDEN 52", "21. 12. – 27. 12.",
         "týden 21. 12. – 27. 12."},
        {"30 days back over the new year", newYear, ReceiptPeriod::month, utc(2026, 12, 1, 23), newYear, std::nullopt,
         "ÚČTENKA · 30 DNÍ", "2. 12. – 1. 1.", "posledních 30 dní (2. 12. – 1. 1.)"},
        {"a December week that is week 1", newYearsEve, ReceiptPeriod::thisWeek, utc(2025, 12, 28, 23), newYearsEve,
         "2025-12-29", "TÝDENNÍ ÚČTENKA · TÝDEN 1", "29. 12. – 31. 12.", "týden 29. 12. – 31. 12."},
    };
    for (const Case& c : cases) {
        // The later calls take this computed range, not the row's expected one, so a wrong range
        // shows up in the texts as well.
        const ReceiptRange range = receiptRange(c.period, c.now, prague());
        EXPECT_EQ(range.from, c.from) << c.name;
        EXPECT_EQ(range.to, c.to) << c.name;
        EXPECT_EQ(range.weekStart.has_value(), c.weekKey.has_value()) << c.name;
        // The 30 days have no week start, so the value is read only when present; for a week it
        // must equal the range's start.
        if (range.weekStart) {
            EXPECT_EQ(*range.weekStart, range.from) << c.name;
        }
        EXPECT_EQ(receiptWeekKey(range, prague()), c.weekKey) << c.name;
        EXPECT_EQ(receiptHeading(c.period, range.from, prague()), c.heading) << c.name;
        const QString dates = receiptDateRange(range.from, range.to, prague());
        EXPECT_EQ(dates, c.dateRange) << c.name;
        EXPECT_EQ(contextPeriodLabel(c.period, dates), c.contextLabel) << c.name;
    }
}

TEST(WeeklyReceiptRulesTest, TheWeekFollowsTheCalendarsZone) {
    // Sunday 23:30 in UTC is already Monday in Prague.
    const Date now = utc(2026, 10, 25, 23, 30);
    // Prague is at UTC+1 again after that morning's clock change, so the moment is Monday 00:30
    // there and a new week has begun.
    EXPECT_EQ(receiptWeekKey(receiptRange(ReceiptPeriod::thisWeek, now, prague()), prague()), "2026-10-26");
    const LocalCalendar london = LocalCalendar::forZone("Europe/London");
    // London is back at UTC+0, so it is still Sunday 23:30 and the week is the one that began on
    // 19 October.
    EXPECT_EQ(receiptWeekKey(receiptRange(ReceiptPeriod::thisWeek, now, london), london), "2026-10-19");
}

// A negative count leaves the list absent, while 0 makes it present but empty. receiptSummary()
// has to handle both, and they take different paths: the absent list skips the loop, the empty one
// enters it and adds nothing.
WeeklyOverview overviewWith(bool eligible, int topics, int open, std::optional<std::string> title = "Týden") {
    WeeklyOverview overview;
    overview.eligible = eligible;
    overview.title = std::move(title);
    if (topics >= 0) {
        overview.workedOn.emplace();
        for (int i = 1; i <= topics; ++i)
            overview.workedOn->push_back({"téma " + std::to_string(i), "podrobnosti " + std::to_string(i)});
    }
    if (open >= 0) {
        overview.openItems.emplace();
        for (int i = 1; i <= open; ++i) overview.openItems->push_back("úkol " + std::to_string(i));
    }
    return overview;
}

TEST(WeeklyReceiptRulesTest, ThePaperSummaryComesFromAnEligibleOverviewWithTopicsOrOpenItems) {
    using Summary = WeekReceipt::Summary;
    struct Case {
        const char* name;
        std::optional<WeeklyOverview> overview;
        std::optional<Summary> expected;
    };
    // The row with five topics and four open items shows the limits: topics 4 and 5 and open items
    // 3 and 4 are left out, and the order is kept. The details that overviewWith() adds to each
    // topic do not reach the summary.
    const Case cases[] = {
        {"no overview", std::nullopt, std::nullopt},
        {"ineligible", overviewWith(false, 2, 1), std::nullopt},
        {"nothing in either list", overviewWith(true, 0, 0), std::nullopt},
        {"both lists absent", overviewWith(true, -1, -1), std::nullopt},
        {"five topics and four open items", overviewWith(true, 5, 4),
         Summary{"Týden", {"téma 1", "téma 2", "téma 3"}, {"úkol 1", "úkol 2"}}},
        {"open items alone, without a title", overviewWith(true, -1, 1, std::nullopt),
         Summary{std::nullopt, {}, {"úkol 1"}}},
        {"topics alone", overviewWith(true, 1, 0), Summary{"Týden", {"téma 1"}, {}}},
    };
    for (const Case& c : cases) EXPECT_EQ(receiptSummary(c.overview), c.expected) << c.name;
}

// An empty printed week stands for a receipt that has not been printed yet; appear() passes it
// when no value is stored.
TEST(WeeklyReceiptRulesTest, TheWeekPrintsByItselfOnceForEachNewWeek) {
    EXPECT_TRUE(shouldAutoPrint("2026-01-05", ""));
    EXPECT_TRUE(shouldAutoPrint("2026-01-12", "2026-01-05"));
    EXPECT_FALSE(shouldAutoPrint("2026-01-05", "2026-01-05"));
    EXPECT_FALSE(shouldAutoPrint(std::nullopt, ""));
}

constexpr const char* kWeek = "2026-01-05";
const Scope kNotLoaded;
// The inner optional is spelled out on purpose: std::nullopt would empty the outer one and mean a
// scope not loaded, the same as kNotLoaded.
const Scope kOff = std::optional<std::string>();
const Scope kAll = std::optional<std::string>("all");

// Without words the week gets no entry in counts at all. That differs from a count of 0, which
// would show the threshold line.
OverviewState stateWith(Scope scope, std::optional<int64_t> words = std::nullopt) {
    OverviewState state;
    state.scope = std::move(scope);
    if (words) state.counts[kWeek] = WeekWordCount{kWeek, *words, 10};
    return state;
}

// Rows often meet more than one condition, so that they test the order of the checks and not only
// the checks themselves.
TEST(WeeklyReceiptRulesTest, ThePanelShowsTheFirstLineThatApplies) {
    using Kind = SummaryPanelKind;
    // The expected numbers are grouped with a no-break space, so a plain space in these strings
    // would make the comparison fail.
    const QString nbsp = QString(QChar(0x00A0));
    struct Case {
        const char* name;
        ReceiptPeriod period;
        std::optional<std::string> weekKey;
        OverviewState state;
        std::optional<WeeklyOverview> overview;
        bool hasSummary;
        SummaryPanel expected;
    };
    // 9000 words are over the default of 8000, so the threshold line cannot be what these states
    // show.
    OverviewState busyAndFailed = stateWith(kAll, 9000);
    busyAndFailed.busyWeeks.insert(kWeek);
    busyAndFailed.errors[kWeek] = "server";
    OverviewState failed = stateWith(kAll, 9000);
    failed.errors[kWeek] = "server";
    // Errors are kept under a key, and only the shown week's key counts. With 100 words the panel
    // must go on to the threshold line instead of the failure.
    OverviewState failedElsewhere = stateWith(kAll, 100);
    failedElsewhere.errors["2025-12-29"] = "server";
    failedElsewhere.errors["scope"] = "server";
    WeeklyOverview ineligible = overviewWith(false, -1, -1);
    ineligible.needed = 12000;
    const SummaryPanel offer{Kind::offer, kSummaryOfferText, "Zapnout souhrn týdne"};
    const SummaryPanel writing{Kind::writing, "Píšu souhrn týdne…", ""};
    const SummaryPanel failure{Kind::failure, kSummaryFailureText, "Zkusit znovu"};
    // In the first row the scope is off, so the offer would appear if the period were not checked
    // first. The row with a summary has just 100 words, so the threshold line would appear if
    // hasSummary did not come before it. The pair 7999 and 8000 fixes the limit: the line
    // disappears at exactly 8000.
    const Case cases[] = {
        {"the 30 days show nothing, even with the summary off", ReceiptPeriod::month, std::nullopt, stateWith(kOff),
         std::nullopt, false, {}},
        {"the summary off: the offer", ReceiptPeriod::lastWeek, kWeek, stateWith(kOff, 100), std::nullopt, false, offer},
        {"a scope still loading offers nothing", ReceiptPeriod::lastWeek, kWeek, stateWith(kNotLoaded), std::nullopt,
         false, {}},
        {"loading scope, short week: the threshold", ReceiptPeriod::thisWeek, kWeek, stateWith(kNotLoaded, 7999),
         std::nullopt, false,
         {Kind::threshold, "Souhrn týdne vznikne od 8" + nbsp + "000 slov (teď 7" + nbsp + "999).", ""}},
        {"busy wins over a stored error", ReceiptPeriod::lastWeek, kWeek, busyAndFailed, std::nullopt, false, writing},
        {"a stored error: the failure", ReceiptPeriod::lastWeek, kWeek, failed, std::nullopt, false, failure},
        {"errors of other keys do not count", ReceiptPeriod::lastWeek, kWeek, failedElsewhere, std::nullopt, false,
         {Kind::threshold, "Souhrn týdne vznikne od 8" + nbsp + "000 slov (teď 100).", ""}},
        {"a summary on the receipt: nothing", ReceiptPeriod::lastWeek, kWeek, stateWith(kAll, 100),
         overviewWith(true, 1, 0), true, {}},
        {"no word count yet: nothing", ReceiptPeriod::lastWeek, kWeek, stateWith(kAll), std::nullopt, false, {}},
        {"8000 words: nothing", ReceiptPeriod::lastWeek, kWeek, stateWith(kAll, 8000), std::nullopt, false, {}},
        {"the overview's own threshold", ReceiptPeriod::lastWeek, kWeek, stateWith(kAll, 9000), ineligible, false,
         {Kind::threshold, "Souhrn týdne vznikne od 12" + nbsp + "000 slov (teď 9" + nbsp + "000).", ""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(summaryPanel(c.period, c.weekKey, c.state, c.overview, c.hasSummary), c.expected) << c.name;
}

TEST(WeeklyReceiptRulesTest, TheSummaryStartsByItselfOnlyForAnUntouchedWeekOfEnoughWords) {
    struct Case {
        const char* name;
        std::optional<std::string> weekKey;
        OverviewState state;
        bool starts;
    };
    // An ineligible overview is used because it gives the paper no summary, yet still has to stop
    // another automatic request.
    OverviewState stored = stateWith(kAll, 9000);
    stored.overviews[kWeek] = overviewWith(false, -1, -1);
    OverviewState busy = stateWith(kAll, 9000);
    busy.busyWeeks.insert(kWeek);
    OverviewState failed = stateWith(kAll, 9000);
    failed.errors[kWeek] = "server";
    OverviewState otherWeekStored = stateWith(kAll, 8000);
    otherWeekStored.overviews["2025-12-29"] = overviewWith(true, 1, 1);
    // Rows that refuse for a reason other than the count have 9000 words, so the condition named
    // in the row is the only one that can stop the start. The starting rows use exactly 8000, the
    // lowest count that is enough.
    const Case cases[] = {
        {"8000 words with the scope all", kWeek, stateWith(kAll, 8000), true},
        {"another week's overview does not count", kWeek, otherWeekStored, true},
        {"7999 words", kWeek, stateWith(kAll, 7999), false},
        {"scope not loaded", kWeek, stateWith(kNotLoaded, 9000), false},
        {"scope off", kWeek, stateWith(kOff, 9000), false},
        {"another scope", kWeek, stateWith(Scope(std::optional<std::string>("some")), 9000), false},
        {"no week", std::nullopt, stateWith(kAll, 9000), false},
        {"an overview is stored (even ineligible)", kWeek, stored, false},
        {"busy", kWeek, busy, false},
        {"failed before", kWeek, failed, false},
        {"no count", kWeek, stateWith(kAll), false},
    };
    for (const Case& c : cases) EXPECT_EQ(shouldEnsureOverview(c.weekKey, c.state), c.starts) << c.name;
}

// copyContext() shows its confirmation on the strength of this check, so each way a write can go
// wrong has to give false.
TEST(WeeklyReceiptRulesTest, ThePasteboardHoldsTheTextOnlyWhenItReadsBackUnchanged) {
    const std::string text = "Týden 5. 1. – 11. 1.\nNadiktováno: 8 000 slov";
    platform::FakePasteboard written;
    written.setString(text);
    EXPECT_TRUE(pasteboardHoldsText(written, text));
    // Both lines compare texts that agree up to the end of the shorter one, so they pass only if
    // the length is compared too.
    EXPECT_FALSE(pasteboardHoldsText(written, text + "!"));
    EXPECT_FALSE(pasteboardHoldsText(written, text.substr(0, 5)));

    platform::FakePasteboard empty;
    EXPECT_FALSE(pasteboardHoldsText(empty, text));

    platform::FakePasteboard failing;
    failing.userCopiesText("dřívější obsah");
    // Repeats the steps of copyContext(), clearing and then writing, with a write that fails while
    // there was earlier content.
    failing.setStringFails = true;
    failing.clearContents();
    failing.setString(text);
    EXPECT_FALSE(pasteboardHoldsText(failing, text));

    platform::FakePasteboard unreadable;
    unreadable.setString(text);
    // The write itself goes through; only reading it back fails, and that alone must prevent the
    // confirmation.
    unreadable.makeUnreadable(0, std::string(platform::FakePasteboard::plainTextType));
    EXPECT_FALSE(pasteboardHoldsText(unreadable, text));

    // Someone else took the clipboard right after the write.
    platform::FakePasteboard taken;
    taken.setString(text);
    taken.userCopiesText("cizí text");
    EXPECT_FALSE(pasteboardHoldsText(taken, text));
}

}  // namespace
}  // namespace velmar::insights
