/*
 * Runs the history list's QML over a real store and model, with a manual clock and scheduler in
 * place of real time. Entries are added first, then load() shows the page, and the tests compare
 * the visible items with the model's state. Covered are the grouping by day, paging by scroll
 * position and by button, and a row's saved mark outlasting the rebuild of the list.
 */
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "app/stores/history_store.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/workspace/workspace_qml_types.h"
#include "app/workspace/workspace_history_model.h"
#include "app/workspace/workspace_history_row_model.h"
#include "platform/concurrency/manual_clock.h"
#include "platform/concurrency/manual_scheduler.h"
#include "platform/desktop/testing/fake_pasteboard.h"
#include "platform/files/testing/scoped_data_home.h"

namespace velmar::workspace {
namespace {

using namespace std::chrono_literals;
using velmar::testing::QmlViewHarness;

const QUrl listUrl("qrc:/qt/qml/Velmar/Workspace/HistoryList.qml");

// Walks the item tree depth first and appends to what `out` already holds. Repeated rows share one
// objectName, so they must be counted rather than looked up. An item inside a hidden parent counts
// as hidden too, since isVisible() reports the effective state.
void collect(QQuickItem* item, const QString& name, std::vector<QQuickItem*>& out) {
    for (QQuickItem* child : item->childItems()) {
        if (child->objectName() == name && child->isVisible()) out.push_back(child);
        collect(child, name, out);
    }
}

// The history list over a real store: dictations of yesterday and today.
class HistoryListViewTest : public ::testing::Test {
protected:
    // The types have to be registered before the QML that uses them is loaded.
    HistoryListViewTest() {
        registerWorkspaceQmlTypes();
        store.setCloudKeepsEntries(true);
    }

    // The clock moves 10 minutes before each entry, so no two share a moment. Texts are numbered
    // from 1: "diktát 1", "diktát 2" and so on.
    void add(int count, const std::string& text) {
        for (int i = 0; i < count; ++i) {
            clock.advance(10min);
            store.add(text + " " + std::to_string(i + 1), "success", std::nullopt, "Slack", std::nullopt);
        }
    }
    // `visibleBottom` stands in for the scroll position: how far down the list counts as on
    // screen.
    QQuickItem* load(double visibleBottom) {
        model.appeared();
        QQuickItem* item = harness.load(listUrl,
                                        {{"history", QVariant::fromValue(static_cast<QObject*>(&model))},
                                         {"visibleBottom", visibleBottom}},
                                        {760, 900});
        harness.settle();
        return item;
    }
    std::size_t count(const QString& name) {
        std::vector<QQuickItem*> found;
        collect(harness.root(), name, found);
        return found.size();
    }
    // Clicks the item's centre in window coordinates, so the item must lie inside the window for
    // the click to reach it.
    void click(const QString& name) {
        QTest::mouseClick(harness.window(), Qt::LeftButton, {}, harness.geometry(name).center().toPoint());
        harness.settle();
    }

    // The order of these members matters: the store is built on the defaults and clock, the model
    // on the store, scheduler and pasteboard. The harness comes last and is therefore destroyed
    // first, so the view is gone before the model it shows.
    velmar::testing::OffscreenGuiApplication app;
    platform::testing::ScopedDataHome dataHome;
    platform::InMemoryDefaults defaults;
    platform::ManualClock clock;
    platform::ManualScheduler scheduler{clock};
    platform::FakePasteboard pasteboard;
    HistoryStore store{defaults, clock};
    // The first callback finds no learning candidates, so saving an edit proposes nothing.
    WorkspaceHistoryModel model{store,
                                {[](const std::string&, const std::string&, bool) { return std::vector<LearningCandidate>{}; },
                                 [](const LearningCandidate&) {}, clock, scheduler, pasteboard},
                                QTimeZone("Europe/Prague")};
    QmlViewHarness harness;
};

TEST_F(HistoryListViewTest, DaySectionsWithTitlesAndDividers) {
    add(2, "včerejší");
    // Moves the next entries into the following day. Two and three rows then give (2 - 1) + (3 -
    // 1) = 3 dividers.
    clock.advance(24h);
    add(3, "dnešní");
    ASSERT_TRUE(load(900));
    EXPECT_EQ(count("daySection"), 2u);
    EXPECT_EQ(count("historyRow"), 5u);
    EXPECT_EQ(count("divider"), 3u) << "n - 1 dividers per day";
    EXPECT_EQ(harness.text("dayTitle"), "DNES");
    EXPECT_FALSE(harness.shown("loadMoreRow"));
    harness.grab("history-list-full");
}

TEST_F(HistoryListViewTest, PagesAndLoadsMoreWhenTheOldestShownRowComesOnScreen) {
    add(30, "diktát");
    // With 300 on screen the oldest loaded row is still far below, so the first page of 24 stays
    // and 6 of the 30 entries wait.
    ASSERT_TRUE(load(300));
    EXPECT_EQ(count("historyRow"), 24u);
    EXPECT_TRUE(harness.shown("loadMoreRow"));
    EXPECT_EQ(model.visibleHistoryCount(), 24u) << "rows near the top load nothing";

    // Far below the last row, so the oldest shown row counts as on screen and the remaining 6 are
    // loaded.
    harness.root()->setProperty("visibleBottom", 100000.0);
    harness.settle();
    EXPECT_EQ(model.visibleHistoryCount(), 30u);
    EXPECT_EQ(count("historyRow"), 30u);
    EXPECT_FALSE(harness.shown("loadMoreRow"));
}

TEST_F(HistoryListViewTest, LoadMoreButtonShowsTheNextPage) {
    add(30, "diktát");
    add(1, "Schůzka zítra");
    ASSERT_TRUE(load(300));
    // The button sits under 24 rows; the window is made tall enough to hold it, otherwise the
    // click would miss.
    harness.resize({760, int(harness.geometry("loadMoreButton").bottom()) + 20});
    harness.settle();
    click("loadMoreButton");
    EXPECT_EQ(model.visibleHistoryCount(), 31u);
    EXPECT_EQ(count("historyRow"), 31u);
    EXPECT_FALSE(harness.shown("loadMoreRow"));
}

TEST_F(HistoryListViewTest, ARowKeepsItsConfirmationsThroughTheListsRebuildAfterASave) {
    add(2, "diktát");
    ASSERT_TRUE(load(900));
    WorkspaceHistoryRowModel* row = model.row(QString::fromStdString(store.entries().front().id.uuidString()));
    ASSERT_TRUE(row);
    row->startEditing();
    // Runs what is due at once on the scheduler, before the draft is set.
    scheduler.advance(0ms);
    row->setDraft("Opravený diktát");
    row->saveEdit();
    harness.settle();
    // Delivers events still queued after the save, so the checks below see the list in its rebuilt
    // state.
    QCoreApplication::processEvents();
    harness.settle();
    EXPECT_EQ(store.entries().front().text, "Opravený diktát");
    // `row` was fetched before the save; reading it here relies on the model keeping the row's
    // object through the rebuild.
    EXPECT_TRUE(row->showsSavedMark());
    // Of the two rows, just the edited one carries the mark.
    EXPECT_EQ(count("savedMark"), 1u);
    harness.grab("history-list-saved");
    // The rebuilt row still runs the reset: the mark goes after 2.5 s.
    scheduler.advance(2500ms);
    harness.settle();
    EXPECT_FALSE(row->showsSavedMark());
    EXPECT_EQ(count("savedMark"), 0u);
}

}  // namespace
}  // namespace velmar::workspace
