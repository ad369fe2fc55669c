/*
 * Checks the dashboard's statistics twice: first the figures as DashboardStats computes them from
 * a real UsageStore in a temporary folder, then the QML strip that draws them. Nothing runs by
 * itself: store jobs wait in queues until they are run, animation time moves only when a test
 * steps it, and today is a fixed date. A test usually runs the queues so that the store has
 * loaded, records words on chosen days, and then reads either the object's getters or the named
 * items on screen. The view tests build on the same fixture and add a harness that loads the
 * strip.
 */
#include <chrono>
#include <memory>

#include <QCoreApplication>
#include <QImage>
#include <QQuickItem>

#include <gtest/gtest.h>

#include "app/stores/testing/usage_store_jobs.h"
#include "app/support/testing/manual_animation_driver.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/workspace/stats/dashboard_stats.h"
#include "app/workspace/workspace_qml_types.h"
#include "tests/support/temp_dir.h"

namespace velmar::workspace {
namespace {

using namespace std::chrono;

// Monday 28 December 2026, noon UTC: the window runs from Tuesday 22 to today.
const UsageSummary::Date kToday = sys_days{2026y / 12 / 28} + hours(12);

// Whole steps of 24 hours from noon UTC land on noon of each earlier day, so a record never sits
// near a day boundary. daysAgo(6) is 22 December, the oldest day of the window.
UsageSummary::Date daysAgo(int days) { return kToday - hours(24 * days); }


class DashboardStatsTest : public ::testing::Test {
protected:
    // The store gets queues instead of threads, so its load stays pending until a test calls
    // loaded(). The statistics get the fixed date as their clock and a US locale, which is why the
    // labels read "12/28/26" whatever the machine's own settings are.
    void SetUp() override {
        store = std::make_unique<UsageStore>(temp.path() / "Tavrin", LocalCalendar::forZone("UTC"), queues.background(),
                                             queues.main());
        stats = std::make_unique<DashboardStats>(*store, LocalCalendar::forZone("UTC"), [] { return kToday; },
                                                 QLocale(QLocale::English, QLocale::UnitedStates));
    }
    // Lets pending waits and animations run out and empties the store's queues while the objects
    // they refer to still exist; the members are destroyed only afterwards.
    void TearDown() override {
        later(3000);
        queues.runAll();
    }
    void loaded() { queues.runAll(); }
    // Moves animation time in frames of at most 16 ms and delivers pending events before each
    // frame. The last step takes the remainder, so the sum is exact: 120 is seven steps of 16 and
    // one of 8.
    void later(int milliseconds) {
        for (int done = 0; done < milliseconds; done += 16) {
            QCoreApplication::processEvents();
            clock.step(std::min(16, milliseconds - done));
        }
    }
    // Asks for the list anew on every call, so it shows the present state. Index 0 is the oldest
    // day and 6 is today; a day n days ago is at 6 - n.
    QVariantMap bar(int index) const { return stats->bars().at(index).toMap(); }

    // The order of the members matters. The application object comes first and so outlives
    // everything that needs it, and the store precedes the statistics, which keep a reference to
    // it.
    testing::OffscreenGuiApplication app;
    testing::ManualAnimationDriver clock;
    testsupport::TempDir temp;
    storestest::UsageStoreJobs queues;
    std::unique_ptr<UsageStore> store;
    std::unique_ptr<DashboardStats> stats;
};

// The week holds 100 + 300 = 400 words in 100 + 200 = 300 seconds, which makes 80 words a minute,
// and the gauge is full at 180. The record from 30 days ago adds its 5000 words to the total
// alone; its 100 seconds would otherwise change the speed.
TEST_F(DashboardStatsTest, FiguresOfTheWindowAndTheTotal) {
    loaded();
    store->record(5000, 100, daysAgo(30));  // outside the window: counts only in the total
    store->record(100, 100, daysAgo(3));
    store->record(300, 200, kToday);
    queues.runAll();
    EXPECT_EQ(stats->totalWords(), 5400);
    EXPECT_EQ(stats->weekWordsText(), "400 slov");
    ASSERT_TRUE(stats->hasSpeed());
    EXPECT_EQ(stats->wordsPerMinute(), 80);
    EXPECT_DOUBLE_EQ(stats->gaugeProgress(), 80.0 / 180);
    ASSERT_TRUE(stats->hasSaving());
    EXPECT_EQ(stats->savedText(), "≈ 5 min ušetřeno týdně");
    ASSERT_EQ(stats->bars().size(), 7);
    // Today is a Monday, "pondělí", and the window opens on a Tuesday, "úterý".
    EXPECT_EQ(bar(6)["weekday"].toString(), "P");
    EXPECT_EQ(bar(0)["weekday"].toString(), "Ú");
    EXPECT_EQ(bar(6)["label"].toString(), "12/28/26: 300 slov");
    EXPECT_EQ(bar(3)["words"].toLongLong(), 100);
    EXPECT_EQ(bar(0)["delay"].toInt(), 0);
    EXPECT_EQ(bar(6)["delay"].toInt(), 420);
}

// Three heights are told apart: 4 for a day without words, and for every day before the reveal, 66
// for the busiest day, and at least 8 for a day with any words, so that one word beside 1000 still
// stands out from none.
TEST_F(DashboardStatsTest, BarsGrowOnceAfterTheRevealWait) {
    loaded();
    store->record(1000, 100, kToday);
    store->record(1, 1, daysAgo(1));
    for (int i = 0; i < 7; ++i) EXPECT_DOUBLE_EQ(bar(i)["height"].toDouble(), 4) << i;
    stats->revealBars();
    // 120 ms is short of the 150 ms wait; the next 80 bring it to 200, past its end.
    later(120);
    EXPECT_FALSE(stats->barsShown());
    EXPECT_DOUBLE_EQ(bar(6)["height"].toDouble(), 4);
    later(80);
    EXPECT_TRUE(stats->barsShown());
    EXPECT_DOUBLE_EQ(bar(6)["height"].toDouble(), 66);
    EXPECT_DOUBLE_EQ(bar(5)["height"].toDouble(), 8);  // 1 word of a 1000 peak
    EXPECT_TRUE(bar(5)["filled"].toBool());
    EXPECT_DOUBLE_EQ(bar(4)["height"].toDouble(), 4);
    EXPECT_FALSE(bar(4)["filled"].toBool());
    stats->revealBars();  // already shown: stays
    EXPECT_TRUE(stats->barsShown());
}

// Without recorded seconds there is nothing to divide by, so speed and saving are absent rather
// than zero, while the gauge falls back to 0.
TEST_F(DashboardStatsTest, EmptyAndSecondlessWindows) {
    loaded();
    EXPECT_FALSE(stats->hasSpeed());
    EXPECT_FALSE(stats->hasSaving());
    EXPECT_DOUBLE_EQ(stats->gaugeProgress(), 0);
    EXPECT_EQ(stats->weekWordsText(), "0 slov");
    // A cloud day with words but no seconds: no speed and no saving, but the words count.
    store->mergeCloudRows({{"2026-12-27", 1, 0, 1}});
    EXPECT_EQ(stats->weekWordsText(), "1 slovo");
    EXPECT_FALSE(stats->hasSpeed());
    EXPECT_FALSE(stats->hasSaving());
    // 27 December is yesterday, hence bar 5. Only the label's end is compared, which leaves the
    // date format to the first test.
    EXPECT_TRUE(bar(5)["label"].toString().endsWith(": 1 slovo"));
}

// --- The strip on screen ---------------------------------------------------------------------

class DashboardStatsViewTest : public DashboardStatsTest {
protected:
    // The page is given time to finish its animations first, then the base class does the same for
    // the store. The harness belongs to this class, so it is destroyed before the statistics its
    // page is bound to.
    void TearDown() override {
        later(3000);
        harness.settle();
        DashboardStatsTest::TearDown();
    }
    // Loads a new strip on each call, bound to the fixture's statistics by plain pointer, so the
    // fixture keeps ownership. Reduced motion is off unless a test asks for it.
    QQuickItem* show(bool reduceMotion = false) {
        QQuickItem* root = harness.load(workspaceComponentUrl("DashboardStatsStrip.qml"),
                                        {{"stats", QVariant::fromValue<QObject*>(stats.get())},
                                         {"reduceMotion", reduceMotion}},
                                        {860, 270});
        harness.settle();
        return root;
    }
    QString countUpText(const QString& objectName) {
        return harness.find(objectName)->property("shownText").toString();
    }

    testing::QmlViewHarness harness;
};

// The week sums to 4700 words, and with 7645 older ones the total is 12345. Each word takes half a
// second, 2350 seconds in all, so the speed is 120 words a minute.
TEST_F(DashboardStatsViewTest, FullWeek) {
    loaded();
    const int64_t words[7] = {820, 0, 1430, 260, 0, 990, 1200};
    // Index 0 goes to the day six days ago. Days with 0 words get no record at all, which leaves
    // their bars empty.
    for (int i = 0; i < 7; ++i)
        if (words[i] > 0) store->record(words[i], words[i] * 0.5, daysAgo(6 - i));
    store->record(7645, 4000, daysAgo(40));
    ASSERT_TRUE(show());
    // Before the wait: the total a sixth lower, the speed from 0.
    EXPECT_EQ(countUpText("totalNumber"), stats->czechInteger(10288));
    EXPECT_EQ(countUpText("speedNumber"), "0");
    EXPECT_DOUBLE_EQ(harness.geometry("barCapsule6").height(), 4);
    later(1500);
    harness.settle();
    EXPECT_EQ(countUpText("totalNumber"), stats->czechInteger(12345));
    // Spells out the expected text once, so the check does not rest on czechInteger alone:
    // thousands are parted by a no-break space.
    EXPECT_EQ(countUpText("totalNumber"), QString("12") + QChar(0x00A0) + "345");
    EXPECT_EQ(countUpText("speedNumber"), "120");
    EXPECT_EQ(harness.text("weekWords"), stats->czechInteger(4700) + " slov");
    EXPECT_TRUE(harness.shown("savedRow"));
    EXPECT_FALSE(harness.shown("savedPlaceholder"));
    EXPECT_FALSE(harness.shown("speedDash"));
    EXPECT_EQ(harness.text("savedText"), "≈ 1 h 18 min ušetřeno týdně");
    EXPECT_FALSE(harness.shown("statsLoading"));
    EXPECT_NEAR(harness.find("gauge")->property("drawn").toDouble(), 120.0 / 180, 1e-6);
    // The busiest day is 66 high; days without words stay 4 and grey.
    EXPECT_DOUBLE_EQ(harness.geometry("barCapsule2").height(), 66);
    EXPECT_DOUBLE_EQ(harness.geometry("barCapsule1").height(), 4);
    EXPECT_EQ(harness.find("barCapsule1")->property("color").value<QColor>(), QColor::fromRgbF(0.88, 0.88, 0.895));
    EXPECT_EQ(harness.find("barCapsule2")->property("color").value<QColor>(), QColor(95, 164, 106));
    EXPECT_EQ(testing::QmlViewHarness::accessibleName(harness.find("dayBar6")), "12/28/26: 1200 slov");
    EXPECT_EQ(harness.text("weekday6"), "P");
    // "slov" sits on the total's baseline, to its right.
    QQuickItem* total = harness.find("totalNumber");
    QQuickItem* unit = harness.find("totalUnit");
    // Baselines are offsets within each item, so both are mapped to the root before they are
    // compared; half a pixel is allowed for rounding.
    EXPECT_NEAR(unit->mapToItem(harness.root(), {0, unit->baselineOffset()}).y(),
                total->mapToItem(harness.root(), {0, total->baselineOffset()}).y(), 0.5);
    EXPECT_GT(harness.geometry("totalUnit").left(), harness.geometry("totalNumber").right());
    harness.grab("dashboard-stats-full");
}

// Czech takes one form for 1, another for 2 to 4 and a third from 5 on, so one count of each kind
// is tried, in the total as well as in the week's text.
TEST_F(DashboardStatsViewTest, TheTotalsNounAgreesWithItsCount) {
    struct Case {
        int64_t words;
        const char* total;
        const char* week;
    };
    const Case cases[] = {{1, "slovo", "1 slovo"}, {3, "slova", "3 slova"}, {5, "slov", "5 slov"}};
    loaded();
    int64_t recorded = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        // Records add up on the same day, so only the difference is recorded: 1, then 2, then 2
        // more give 1, 3 and 5.
        store->record(c.words - recorded, 1, daysAgo(0));
        recorded = c.words;
        ASSERT_TRUE(show(true));
        EXPECT_EQ(countUpText("totalNumber"), QString::number(c.words));
        EXPECT_EQ(harness.text("totalUnit"), QString::fromUtf8(c.total));
        EXPECT_EQ(harness.text("weekWords"), QString::fromUtf8(c.week));
        if (c.words == 3) harness.grab("dashboard-stats-three-words");
    }
}

TEST_F(DashboardStatsViewTest, EmptyWindow) {
    loaded();
    ASSERT_TRUE(show());
    // Long enough for the reveal and the count-up to be over, so the zeros and the low bars below
    // are the final state and not the start of an animation.
    later(1500);
    harness.settle();
    EXPECT_TRUE(harness.shown("speedDash"));
    EXPECT_FALSE(harness.shown("speedNumber"));
    EXPECT_TRUE(harness.shown("savedPlaceholder"));
    EXPECT_FALSE(harness.shown("savedRow"));
    EXPECT_EQ(countUpText("totalNumber"), "0");
    EXPECT_EQ(harness.text("weekWords"), "0 slov");
    EXPECT_DOUBLE_EQ(harness.find("gauge")->property("drawn").toDouble(), 0);
    for (int i = 0; i < 7; ++i) EXPECT_DOUBLE_EQ(harness.geometry(QString("barCapsule%1").arg(i)).height(), 4) << i;
    harness.grab("dashboard-stats-empty");
}

TEST_F(DashboardStatsViewTest, LoadingIndicatorUntilTheStoreHasLoaded) {
    // loaded() is left out on purpose, so the store's first read is still queued when the strip
    // appears.
    ASSERT_TRUE(show());
    EXPECT_TRUE(harness.shown("statsLoading"));
    EXPECT_EQ(harness.text("statsLoadingText"), "Načítám statistiky…");
    harness.grab("dashboard-stats-loading");
    loaded();
    harness.settle();
    EXPECT_FALSE(harness.shown("statsLoading"));
}

TEST_F(DashboardStatsViewTest, BarsGrowLeftToRightOrAtOnceWithReduceMotion) {
    loaded();
    for (int i = 0; i < 7; ++i) store->record(1000, 300, daysAgo(6 - i));
    struct Case {
        bool reduceMotion;
        bool midwayGrowing;  // 300 ms in: the oldest bar has grown further than today's
    };
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(c.reduceMotion);
        // The bars are revealed once per object, so each case needs statistics of its own. They
        // are declared before the view, which is therefore destroyed first.
        DashboardStats fresh(*store, LocalCalendar::forZone("UTC"), [] { return kToday; });
        testing::QmlViewHarness view;
        ASSERT_TRUE(view.load(workspaceComponentUrl("DashboardStatsStrip.qml"),
                              {{"stats", QVariant::fromValue<QObject*>(&fresh)}, {"reduceMotion", c.reduceMotion}},
                              {860, 270}));
        view.settle();
        later(120);
        view.settle();
        if (!c.reduceMotion) {
            EXPECT_DOUBLE_EQ(view.geometry("barCapsule0").height(), 4);
        }
        // Now 320 ms in, 170 past the wait: the oldest bar has no delay and is growing, while
        // today's has a delay of 420 ms. With reduced motion both are already at full height, as
        // all seven days have the same 1000 words.
        later(200);
        view.settle();
        const double oldest = view.geometry("barCapsule0").height();
        const double today = view.geometry("barCapsule6").height();
        if (c.midwayGrowing) {
            EXPECT_GT(oldest, today);
            EXPECT_LT(oldest, 66);
        } else {
            EXPECT_DOUBLE_EQ(oldest, 66);
            EXPECT_DOUBLE_EQ(today, 66);
        }
        later(1200);
        view.settle();
        EXPECT_DOUBLE_EQ(view.geometry("barCapsule6").height(), 66);
    }
}

TEST_F(DashboardStatsViewTest, ReduceMotionShowsFiguresAtOnce) {
    loaded();
    // 1200 words in 600 seconds are 120 a minute, two thirds of the gauge.
    store->record(1200, 600, kToday);
    ASSERT_TRUE(show(true));
    EXPECT_EQ(countUpText("totalNumber"), stats->czechInteger(1200));
    EXPECT_EQ(countUpText("speedNumber"), "120");
    EXPECT_NEAR(harness.find("gauge")->property("drawn").toDouble(), 120.0 / 180, 1e-6);
    // A later value shows at once as well: the number never set a start of its own.
    store->record(300, 60, kToday);
    harness.settle();
    EXPECT_EQ(countUpText("totalNumber"), stats->czechInteger(1500));
}

}  // namespace
}  // namespace velmar::workspace
