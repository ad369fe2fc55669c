/*
 * Pins down the figures, the duration wording and the full Czech context text of the weekly
 * receipt, mostly for one Prague week that contains the autumn clock change. The figure tests feed
 * usage days and history entries separately, because words and seconds come from the former and
 * the top applications from the latter. The context tests hand a Stats value and entries to one
 * call and compare the text it returns, whole or from the day heading on. The limit test first
 * renders the untrimmed text, then measures it to find the exact size at which the first day drops
 * out.
 */
#include "core/records/week_receipt.h"

#include <gtest/gtest.h>

#include "core/records/testing/test_dates.h"
#include "platform/text/text.h"

namespace velmar {
namespace {

using testing::utc;
using WeekReceipt::App;
using WeekReceipt::Entry;
using WeekReceipt::Stats;
using WeekReceipt::Summary;

// The calendar is built on the first call and then shared by reference, so the zone is looked up
// once for the whole run.
const LocalCalendar& prague() {
    static const LocalCalendar calendar = LocalCalendar::forZone("Europe/Prague");
    return calendar;
}

// The week of Monday 20 October 2025 in Prague; it ends with the autumn change on Sunday.
const auto kWeekStart = utc(2025, 10, 19, 22);  // Monday 00:00 CEST
// The period lasts 169 hours, not 168, because Sunday has 25 hours. Adding seven times 24 hours to
// the start would end it at 23:00 CET on Sunday and lose the last hour.
const auto kWeekEnd = utc(2025, 10, 26, 23);    // the next Monday 00:00 CET

// Counts user-visible characters instead of bytes: ‹ý› and ‹😀› are one each here, though they take
// two and four bytes in UTF-8. Using size() would put the computed limit too high.
std::size_t characters(std::string_view text) { return platform::text::graphemeCount(text); }

TEST(WeekReceiptStatsTest, UsageDaysOfTheLocalDaysInThePeriod) {
    std::map<std::string, UsageDay> days;
    // The first and last keys are the days just outside the week. The 27th starts exactly at the
    // period end, which is exclusive, so three days of 100 words and 30 seconds remain: 300 and
    // 90.
    for (const char* key : {"2025-10-19", "2025-10-20", "2025-10-23", "2025-10-26", "2025-10-27"}) {
        days[key] = {100, 30, 4};
    }
    const Stats stats = WeekReceipt::stats(days, {}, kWeekStart, kWeekEnd, prague());
    EXPECT_EQ(stats.words, 300);
    EXPECT_EQ(stats.seconds, 90);
    EXPECT_TRUE(stats.topApps.empty());

    const Stats outside = WeekReceipt::stats({{"2025-10-12", {5, 5, 1}}}, {}, kWeekStart, kWeekEnd, prague());
    EXPECT_EQ(outside, Stats{});

    // The short spring week: every local day from Monday to Sunday once.
    std::map<std::string, UsageDay> spring;
    // Nine days are offered, 23 to 31 March, and the seven from the 24th to the 30th count, giving
    // 70 words. The period is only 167 hours long, so stepping through it in fixed 24-hour strides
    // would drift off the local midnights.
    for (int day = 23; day <= 31; ++day) spring["2025-03-" + std::to_string(day)] = {10, 1, 1};
    EXPECT_EQ(WeekReceipt::stats(spring, {}, utc(2025, 3, 23, 23), utc(2025, 3, 30, 22), prague()).words, 70);
}

TEST(WeekReceiptStatsTest, TopApplications) {
    // Slack gets 3 + 2 words, which needs the line break in ‹čtyři\npět› to separate words. A
    // missing name and one of spaces alone form no application. Names compare byte for byte in
    // App, so the merged Café line has to carry the spelling of the expected literal.
    const std::vector<Entry> entries = {
        {kWeekStart, "Slack", "jedna dva tři"},                          // at the start: counted
        {kWeekEnd, "Slack", "mimo období"},                              // at the end: not counted
        {kWeekStart + std::chrono::hours(1), " Slack\t", "čtyři\npět"},  // the same app, trimmed
        {kWeekStart + std::chrono::hours(2), std::nullopt, "bez aplikace"},
        {kWeekStart + std::chrono::hours(3), "   ", "jen mezery"},
        {kWeekStart + std::chrono::hours(4), "Café", "a b c"},
        {kWeekStart + std::chrono::hours(5), "Cafe\u0301", "d"},         // canonically the same
        {kWeekStart + std::chrono::hours(6), "Mail", "x y z w"},
        {kWeekStart + std::chrono::hours(7), "Notes", "jedno"},
        {kWeekStart + std::chrono::hours(8), "Terminal", "  "},
    };
    const Stats stats = WeekReceipt::stats({}, entries, kWeekStart, kWeekEnd, prague());
    // Slack 5, Café 4, Mail 4 (equal: by name), Notes 1 and Terminal 0 dropped.
    EXPECT_EQ(stats.topApps, (std::vector<App>{{"Slack", 5}, {"Café", 4}, {"Mail", 4}}));
}

TEST(WeekReceiptStatsTest, DerivedFigures) {
    // Without seconds there is no rate to give, yet the saving still works: 120 words at 40 a
    // minute are 3 minutes of typing, less 0. The slow case has 10 words in 10 minutes, so typing
    // would take 0.25 minutes and the difference of -9.75 is raised to 0.
    const Stats noTime{120, 0, {}};
    EXPECT_FALSE(noTime.wordsPerMinute());
    EXPECT_DOUBLE_EQ(noTime.savedMinutes(), 3.0);
    const Stats slow{10, 600, {}};
    EXPECT_EQ(slow.wordsPerMinute(), 1);
    EXPECT_EQ(slow.savedMinutes(), 0);  // slower than typing: nothing saved
    EXPECT_EQ(Stats::typingWPM, 40.0);
}

TEST(WeekReceiptTest, Duration) {
    struct Case {
        double minutes;
        const char* text;
    };
    // Rounding to whole minutes has to come before the split into hours: 59.5 becomes 60 and then
    // ‹1 h 0 min›, where the reverse order would print ‹60 min›. Hours are not folded into days,
    // so 1500 minutes read as 25 h.
    const Case cases[] = {{0, "0 min"},          {45, "45 min"},       {59.4, "59 min"},
                          {59.5, "1 h 0 min"},   {60, "1 h 0 min"},    {125, "2 h 5 min"},
                          {1500.2, "25 h 0 min"}};
    for (const Case& c : cases) EXPECT_EQ(WeekReceipt::duration(c.minutes), c.text) << c.minutes;
}

TEST(WeekReceiptContextTest, TheWholeText) {
    // The entries are deliberately out of order. Two of them show 2:30 on the Sunday clock an hour
    // apart, so sorting by wall time could not tell them apart; sorting by instant puts ‹První›
    // ahead.
    const std::vector<Entry> entries = {
        {utc(2025, 10, 26, 1, 30), "Slack", " Ahoj týme \n"},         // 02:30 CET, the second 02:30
        {utc(2025, 10, 26, 23, 0), "Slack", "příští týden"},          // the period end: left out
        {utc(2025, 10, 20, 6, 0), "Mail", "Zpráva pro Petra"},
        {utc(2025, 10, 22, 9, 0), "Notes", " \n "},                   // blank: no line, but an app
        {utc(2025, 10, 26, 0, 30), std::nullopt, "První"},            // 02:30 CEST, the first 02:30
    };
    // The totals are 1234 words in 620 seconds. That is 119.4 words a minute, printed as 119, and
    // 30.85 minutes of typing less 10.33 of dictating, or 20.5, printed as 21.
    const std::map<std::string, UsageDay> days = {{"2025-10-20", {1200, 600, 20}}, {"2025-10-26", {34, 20, 2}}};
    const Stats stats = WeekReceipt::stats(days, entries, kWeekStart, kWeekEnd, prague());
    const Summary summary{"Týden nad synchronizací", {"Synchronizace historie", "Oprava diktování"},
                          {"testy", "dokumentace"}};
    const std::string text = WeekReceipt::context("20.–26. října", stats, summary, entries, kWeekStart, kWeekEnd,
                                                  120000, prague());
    EXPECT_EQ(text,
              "Toto je můj pracovní přehled za 20.–26. října, nadiktovaný v aplikaci Velmar.\n"
              "Shrň, na čem jsem pracoval, co je hotové, co zůstalo otevřené, a navrhni další kroky.\n"
              "\n"
              "## Čísla\n"
              "- Nadiktováno: 1\u00a0234 slov (tempo 119 slov/min)\n"
              "- Ušetřeno oproti psaní: 21 min\n"
              "- Nejvíc: Mail 3 · Slack 2 · Notes 0 slov\n"
              "\n"
              "## Souhrn (AI)\n"
              "Týden nad synchronizací\n"
              "- Synchronizace historie\n"
              "- Oprava diktování\n"
              "- Otevřené: testy; dokumentace\n"
              "\n"
              "## Diktáty podle dnů\n"
              "### Pondělí 20. 10.\n"
              "[Mail 8:00] Zpráva pro Petra\n"
              "### Neděle 26. 10.\n"
              "[2:30] První\n"
              "[Slack 2:30] Ahoj týme");
}

// Each part without data disappears: no seconds, no rate; no applications, no ‹Nejvíc› line; a
// summary with a title but neither topics nor open items, no summary section. The day section
// stays and says that it is empty.
TEST(WeekReceiptContextTest, NoEntriesAndAnEmptySummary) {
    const Stats stats{120, 0, {}};
    const Summary titleOnly{"Jen nadpis", {}, {}};
    const std::string text =
        WeekReceipt::context("tento týden", stats, titleOnly, {}, kWeekStart, kWeekEnd, 120000, prague());
    EXPECT_EQ(text,
              "Toto je můj pracovní přehled za tento týden, nadiktovaný v aplikaci Velmar.\n"
              "Shrň, na čem jsem pracoval, co je hotové, co zůstalo otevřené, a navrhni další kroky.\n"
              "\n"
              "## Čísla\n"
              "- Nadiktováno: 120 slov\n"
              "- Ušetřeno oproti psaní: 3 min\n"
              "\n"
              "## Diktáty podle dnů\n"
              "(V tomto období nejsou v historii na tomto počítači žádné diktáty.)");
}

TEST(WeekReceiptContextTest, OutOfOrderEntriesGiveOneBlockPerDay) {
    std::vector<Entry> entries;
    for (int day : {24, 20, 22, 20, 24, 22}) entries.push_back({utc(2025, 10, day, 10), std::nullopt, "text"});
    const std::string text = WeekReceipt::context("týden", {}, std::nullopt, entries, kWeekStart, kWeekEnd, 120000,
                                                  prague());
    // If the heading were missing, find would return npos and substr would throw, so the test
    // cannot pass by comparing the wrong part.
    const std::string days = text.substr(text.find("## Diktáty podle dnů"));
    EXPECT_EQ(days,
              "## Diktáty podle dnů\n"
              "### Pondělí 20. 10.\n[12:00] text\n[12:00] text\n"
              "### Středa 22. 10.\n[12:00] text\n[12:00] text\n"
              "### Pátek 24. 10.\n[12:00] text\n[12:00] text");
}

TEST(WeekReceiptContextTest, FittingToTheLimitDropsTheOldestDays) {
    std::vector<Entry> entries;
    for (int day = 20; day <= 26; ++day) {
        entries.push_back({utc(2025, 10, day, 8), "Slack", "Dlouhý diktát číslo " + std::to_string(day) + " 😀"});
    }
    auto contextWithLimit = [&](int64_t limit) {
        return WeekReceipt::context("týden", {}, std::nullopt, entries, kWeekStart, kWeekEnd, limit, prague());
    };
    const std::string whole = contextWithLimit(120000);
    ASSERT_EQ(whole.find("vynechány"), std::string::npos);

    // The size the fitting counts: the header, each block plus 2, and 40.
    const std::string header = whole.substr(0, whole.find("\n\n## Diktáty podle dnů"));
    const std::string blocks = whole.substr(whole.find("### "));
    std::vector<std::string> blockTexts;
    // Each search starts at a block's own heading and looks for a line break before the next one,
    // so the heading itself is not found again. The break belongs to neither block, and the last
    // block runs to the end.
    for (std::size_t start = 0; start < blocks.size();) {
        std::size_t next = blocks.find("\n### ", start);
        blockTexts.push_back(blocks.substr(start, next == std::string::npos ? next : next - start));
        start = next == std::string::npos ? blocks.size() : next + 1;
    }
    ASSERT_EQ(blockTexts.size(), 7u);
    int64_t size = static_cast<int64_t>(characters(header)) + 40;
    for (const std::string& block : blockTexts) size += static_cast<int64_t>(characters(block)) + 2;

    // The limit is inclusive: a text of exactly this size stays whole, and one character less
    // costs Monday.
    EXPECT_EQ(contextWithLimit(size), whole);
    const std::string oneDropped = contextWithLimit(size - 1);
    EXPECT_NE(oneDropped.find("## Diktáty podle dnů\n(Kvůli délce vynechány nejstarší dny: 1.)\n### Úterý 21. 10."),
              std::string::npos)
        << oneDropped;
    EXPECT_EQ(oneDropped.find("Pondělí"), std::string::npos);

    // A limit below the header keeps only the newest day.
    const std::string tiny = contextWithLimit(10);
    EXPECT_EQ(tiny.substr(tiny.find("## Diktáty podle dnů")),
              "## Diktáty podle dnů\n(Kvůli délce vynechány nejstarší dny: 6.)\n" + blockTexts.back());
}

}  // namespace
}  // namespace velmar
