/*
 * Pins down how a list of history entries is searched, split into days and shown page by page. The
 * entries are built in memory at fixed Prague times, and the current time is passed in where a
 * title needs it, so results do not depend on the day or zone of the machine. Search and day
 * grouping get whole vectors, while paging works on plain counts, plus an id when a row appears.
 * The caller holds the visible count and passes it into each call.
 */
#include "app/workspace/rules/history_list_rules.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace velmar::workspace {
namespace {

using Time = std::chrono::system_clock::time_point;

const QTimeZone prague("Europe/Prague");

// Reads the numbers as Prague wall time and converts them to an instant: 10:00 on 5 December 2026
// becomes 09:00 UTC.
Time at(int year, int month, int day, int hour, int minute) {
    const QDateTime local(QDate(year, month, day), QTime(hour, minute), prague);
    return Time(std::chrono::milliseconds(local.toMSecsSinceEpoch()));
}

// Each entry gets its own random id, so entries with equal text and time can still be told apart,
// as the paging test needs.
HistoryEntry entry(std::string text, Time createdAt = at(2026, 12, 5, 10, 0)) {
    HistoryEntry e;
    e.id = platform::Uuid::random();
    e.text = std::move(text);
    e.createdAt = createdAt;
    e.outcome = "success";
    return e;
}

// `count` entries a minute apart, newest first, all on 5 December 2026.
std::vector<HistoryEntry> entries(std::size_t count) {
    std::vector<HistoryEntry> out;
    // Index 0 is 20:00 and index 29 is 19:31. Up to 1201 entries stay on the same day, the last
    // one at 0:00.
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(entry("diktát " + std::to_string(i), at(2026, 12, 5, 20, 0) - std::chrono::minutes(i)));
    return out;
}

// Both sides are folded, so "šíř" finds "sir" just as "schuzka" finds "Schůzka". An empty search
// matches, but a single space is a real search: it needs a space in the text.
TEST(HistorySearch, MatchesIgnoringCaseAndDiacriticsButNotBlanks) {
    struct Case {
        std::string text, search;
        bool matches;
    } cases[] = {
        {"cokoli", "", true},
        {"Dnes prší", "dnes", true},
        {"DNES ráno", "dnes", true},
        {"Schůzka zítra", "schuzka", true},
        {"sir", "šíř", true},
        {"Příliš žluťoučký kůň", "ZLUTOUCKY", true},
        {"jedno", " ", false},
        {"dvě slova", " ", true},
        {"Praha", "brno", false},
        {"ab", "abc", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(historyTextMatches(c.text, c.search), c.matches) << c.text << " / '" << c.search << "'";
}

TEST(HistorySearch, KeepsTheStoreOrder) {
    // All four share the default time, so only their position can give the order. Sorting by text
    // would move "dnes A" ahead of "Dnes C".
    const std::vector<HistoryEntry> all = {entry("Dnes C"), entry("včera"), entry("dnes A"), entry("DNES B")};
    const std::vector<HistoryEntry> found = filteredHistory(all, "dnes");
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].text, "Dnes C");
    EXPECT_EQ(found[1].text, "dnes A");
    EXPECT_EQ(found[2].text, "DNES B");
    EXPECT_TRUE(filteredHistory(all, "nic").empty());
}

TEST(HistoryDays, GroupsByLocalDayLatestFirst) {
    // The store's order is not trusted inside a day; 23:59 and 00:01 are two days.
    const HistoryEntry lateEvening = entry("a", at(2026, 12, 4, 23, 59));
    // In UTC this is 23:01 on 4 December, and the late evening entry is 22:59 on the same day.
    // Grouping by UTC days would put the two together.
    const HistoryEntry afterMidnight = entry("b", at(2026, 12, 5, 0, 1));
    const HistoryEntry morning = entry("c", at(2026, 12, 5, 9, 0));
    const HistoryEntry older = entry("d", at(2026, 11, 30, 12, 0));
    const std::vector<HistoryEntry> filtered = {afterMidnight, morning, lateEvening, older};

    const std::vector<HistoryDaySection> sections = daySections(filtered, 24, prague);
    ASSERT_EQ(sections.size(), 3u);
    // A section's day is local midnight as an instant, so it can be compared with at(..., 0, 0).
    EXPECT_EQ(sections[0].day, at(2026, 12, 5, 0, 0));
    ASSERT_EQ(sections[0].entries.size(), 2u);
    EXPECT_EQ(sections[0].entries[0].text, "c");
    EXPECT_EQ(sections[0].entries[1].text, "b");
    EXPECT_EQ(sections[1].day, at(2026, 12, 4, 0, 0));
    EXPECT_EQ(sections[2].day, at(2026, 11, 30, 0, 0));
    EXPECT_TRUE(daySections({}, 24, prague).empty());
}

TEST(HistoryDays, ShowsOnlyTheVisiblePartAndADayKeepsItsSection) {
    std::vector<HistoryEntry> filtered;
    for (int i = 0; i < 3; ++i) filtered.push_back(entry("dnes", at(2026, 12, 5, 12 - i, 0)));
    for (int i = 0; i < 3; ++i) filtered.push_back(entry("včera", at(2026, 12, 4, 12 - i, 0)));

    // The limit counts entries, not sections: 4 takes three from 5 December and one from 4
    // December. Raising it to 6 fills up that second section instead of opening another one.
    std::vector<HistoryDaySection> sections = daySections(filtered, 4, prague);
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[1].entries.size(), 1u);
    sections = daySections(filtered, 6, prague);
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[1].day, at(2026, 12, 4, 0, 0));
    EXPECT_EQ(sections[1].entries.size(), 3u);
    // A limit above the number of entries simply shows them all.
    EXPECT_EQ(daySections(filtered, 100, prague).size(), 2u);
}

// Only today and yesterday get a word. Other days are written out with the year, even when it is
// the current one, as 1 January 2026 shows.
TEST(HistoryDays, Titles) {
    const Time now = at(2026, 12, 7, 8, 0);
    struct Case {
        Time day;
        std::string title;
    } cases[] = {
        {at(2026, 12, 7, 0, 0), "DNES"},
        {at(2026, 12, 6, 0, 0), "VČERA"},
        {at(2026, 12, 5, 0, 0), "5. PROSINCE 2026"},
        {at(2026, 1, 1, 0, 0), "1. LEDNA 2026"},
        {at(2025, 3, 21, 0, 0), "21. BŘEZNA 2025"},
    };
    for (const Case& c : cases) EXPECT_EQ(dayTitle(c.day, now, prague), c.title);
    // Across a year end, yesterday is still yesterday.
    EXPECT_EQ(dayTitle(at(2026, 12, 31, 0, 0), at(2027, 1, 1, 0, 30), prague), "VČERA");
}

// The hour has no leading zero, the minutes do.
TEST(HistoryDays, TimeOfDayIsCzechTwentyFourHour) {
    EXPECT_EQ(timeOfDayText(at(2026, 12, 5, 9, 5), prague), "9:05");
    EXPECT_EQ(timeOfDayText(at(2026, 12, 5, 14, 30), prague), "14:30");
    EXPECT_EQ(timeOfDayText(at(2026, 12, 5, 0, 1), prague), "0:01");
}

// The expected counts follow a page of 24 capped by the matches. Clamp also lifts a smaller count
// to a page, so 10 of 11 becomes 11, and loading more from 48 of 60 stops at 60 instead of 72.
TEST(HistoryPaging, Transitions) {
    struct Case {
        const char* moment;
        std::size_t visible, matching, expected;
    } cases[] = {
        {"reset", 0, 10, 10},      {"reset", 48, 60, 24},     {"reset", 24, 0, 0},
        {"clamp", 24, 31, 24},     {"clamp", 10, 11, 11},     {"clamp", 48, 59, 48},
        {"clamp", 30, 29, 29},     {"clamp", 0, 5, 5},        {"more", 24, 25, 25},
        {"more", 24, 60, 48},      {"more", 48, 60, 60},      {"more", 60, 60, 60},
    };
    for (const Case& c : cases) {
        const std::string moment = c.moment;
        // Reset takes no visible count, so that column only labels its cases. A moment other than
        // "reset" or "clamp" runs loadMore.
        const std::size_t got = moment == "reset"   ? HistoryPaging::reset(c.matching)
                                : moment == "clamp" ? HistoryPaging::clamp(c.visible, c.matching)
                                                    : HistoryPaging::loadMore(c.visible, c.matching);
        EXPECT_EQ(got, c.expected) << moment << " " << c.visible << "/" << c.matching;
    }
}

TEST(HistoryPaging, LoadMoreRowShowsWhileMatchesRemain) {
    // Exactly 24 matches fill the first page and leave nothing to load; the 25th is what brings
    // the row up.
    std::size_t visible = HistoryPaging::reset(24);
    EXPECT_FALSE(HistoryPaging::showsLoadMore(visible, 24));
    visible = HistoryPaging::reset(25);
    EXPECT_TRUE(HistoryPaging::showsLoadMore(visible, 25));
    visible = HistoryPaging::loadMore(visible, 25);
    EXPECT_FALSE(HistoryPaging::showsLoadMore(visible, 25));
}

TEST(HistoryPaging, OnlyTheOldestShownRowLoadsMore) {
    const std::vector<HistoryEntry> filtered = entries(30);
    EXPECT_TRUE(HistoryPaging::loadsMoreOnAppear(24, filtered, filtered[23].id));
    // Index 22 is shown but is not the last row; 24 and 29 match but are not shown yet.
    for (std::size_t i : {0u, 22u, 24u, 29u})
        EXPECT_FALSE(HistoryPaging::loadsMoreOnAppear(24, filtered, filtered[i].id)) << i;
    // Everything shown: the last row loads nothing.
    EXPECT_FALSE(HistoryPaging::loadsMoreOnAppear(30, filtered, filtered[29].id));
    // With nothing visible there is no last row, and visible - 1 would wrap round in an unsigned
    // count.
    EXPECT_FALSE(HistoryPaging::loadsMoreOnAppear(0, {}, platform::Uuid::random()));
}

}  // namespace
}  // namespace velmar::workspace
