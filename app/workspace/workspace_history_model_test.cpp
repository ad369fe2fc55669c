/*
 * Drives the model over a real store with a manual clock and scheduler and a fake pasteboard, so
 * time moves only when a test moves it. A paging test fills the store with add, calls appeared for
 * the first page as the view would, and then reads the counts and sections. What the model learns
 * from and unlearns is caught in the fixture's vectors, and store changes reach the model through
 * its own signal connection.
 */
#include "app/workspace/workspace_history_model.h"

#include <gtest/gtest.h>

#include "app/stores/history_store.h"
#include "app/workspace/workspace_history_row_model.h"
#include "platform/concurrency/manual_clock.h"
#include "platform/concurrency/manual_scheduler.h"
#include "platform/desktop/testing/fake_pasteboard.h"
#include "platform/files/testing/scoped_data_home.h"

namespace velmar::workspace {
namespace {

using namespace std::chrono_literals;

// A history of dictations a minute apart over a real store, and the model over it.
class WorkspaceHistoryModelTest : public ::testing::Test {
protected:
    WorkspaceHistoryModelTest() { store.setCloudKeepsEntries(true); }

    // Texts are numbered from the store's size at that moment, so two added to an empty store are
    // 0 and 1. The clock moves first, which gives each entry its own time.
    void add(int count, const std::string& prefix = "diktát") {
        for (int i = 0; i < count; ++i) {
            clock.advance(60s);
            store.add(prefix + " " + std::to_string(store.entries().size()), "success", std::nullopt, std::nullopt,
                      std::nullopt);
        }
    }
    // Entries run from newest to oldest, so the back is the oldest dictation.
    void deleteOne() { store.deleteEntry(store.entries().back().id); }
    std::size_t shown() const {
        std::size_t n = 0;
        for (const HistoryDaySection& s : model.sections()) n += s.entries.size();
        return n;
    }

    platform::testing::ScopedDataHome dataHome;
    platform::InMemoryDefaults defaults;
    platform::ManualClock clock;
    HistoryStore store{defaults, clock};
    std::vector<std::string> learnedFrom;
    platform::ManualScheduler scheduler{clock};
    platform::FakePasteboard pasteboard;
    std::vector<LearningCandidate> learnNext;
    std::vector<LearningCandidate> unlearned;
    // Declared last, so it is built after the store, clock and scheduler it refers to and
    // destroyed before them.
    WorkspaceHistoryModel model{store,
                                {[this](const std::string& before, const std::string&, bool) {
                                     learnedFrom.push_back(before);
                                     return learnNext;
                                 },
                                 [this](const LearningCandidate& item) { unlearned.push_back(item); }, clock,
                                 scheduler, pasteboard},
                                QTimeZone("Europe/Prague")};
};

TEST_F(WorkspaceHistoryModelTest, PagesOfTwentyFour) {
    struct Case {
        int entries;
        std::vector<std::size_t> afterEachLoad;  // shown on screen, then after each load more
    } cases[] = {{10, {10}}, {24, {24}}, {25, {24, 25}}, {60, {24, 48, 60}}};
    for (const Case& c : cases) {
        while (!store.entries().empty()) deleteOne();
        add(c.entries);
        model.appeared();
        for (std::size_t i = 0; i < c.afterEachLoad.size(); ++i) {
            EXPECT_EQ(model.visibleHistoryCount(), c.afterEachLoad[i]) << c.entries << " step " << i;
            EXPECT_EQ(shown(), c.afterEachLoad[i]);
            // With 60 entries the steps show 24, 48 and 60, and the button goes only at the last
            // one.
            EXPECT_EQ(model.showsLoadMore(), i + 1 < c.afterEachLoad.size());
            model.loadMoreHistory();
        }
    }
}

TEST_F(WorkspaceHistoryModelTest, NewAndDeletedDictationsKeepTheOpenedPages) {
    add(60);
    model.appeared();
    model.loadMoreHistory();
    // The 59 entries left still cover the 48 already opened, so nothing closes.
    deleteOne();
    EXPECT_EQ(model.visibleHistoryCount(), 48u);

    while (store.entries().size() > 30) deleteOne();
    model.appeared();
    model.loadMoreHistory();
    ASSERT_EQ(model.visibleHistoryCount(), 30u);
    // All 30 were open; with 29 left the count has to come down with them.
    deleteOne();
    EXPECT_EQ(model.visibleHistoryCount(), 29u);

    while (store.entries().size() > 24) deleteOne();
    model.appeared();
    // The new entry makes 25 while 24 stay shown, so there is again one to load.
    add(1);
    EXPECT_EQ(model.visibleHistoryCount(), 24u);
    EXPECT_TRUE(model.showsLoadMore());
}

TEST_F(WorkspaceHistoryModelTest, SearchStartsAgainWithOnePage) {
    add(40, "Dnes");
    add(5, "jindy");
    model.appeared();
    model.loadMoreHistory();
    ASSERT_EQ(model.visibleHistoryCount(), 45u);
    // Matching ignores case: "dnes" finds the 40 entries starting with "Dnes" and leaves out the
    // other 5.
    model.setSearch("dnes");
    EXPECT_EQ(model.visibleHistoryCount(), 24u);
    EXPECT_EQ(model.filtered().size(), 40u);
    model.setSearch("nic takového");
    EXPECT_EQ(model.visibleHistoryCount(), 0u);
    EXPECT_TRUE(model.sections().empty());
    // Clearing is a search change too, so it gives one page and not the 45 opened before.
    model.clearSearch();
    EXPECT_EQ(model.visibleHistoryCount(), 24u);
}

TEST_F(WorkspaceHistoryModelTest, OnlyTheOldestShownRowLoadsMore) {
    add(30);
    model.appeared();
    const std::vector<HistoryEntry> filtered = model.filtered();
    model.loadMoreIfLastVisible(QString::fromStdString(filtered[5].id.uuidString()));
    EXPECT_EQ(model.visibleHistoryCount(), 24u);
    // Index 23 is the last of the 24 shown, so the remaining 6 open.
    model.loadMoreIfLastVisible(QString::fromStdString(filtered[23].id.uuidString()));
    EXPECT_EQ(model.visibleHistoryCount(), 30u);
}

TEST_F(WorkspaceHistoryModelTest, AnEditKeepsThePagingAndLearnsFromTheShownText) {
    add(30);
    model.appeared();
    // A copy, so it still holds the text from before the edit and the id after the deletion.
    const HistoryEntry shownEntry = store.entries()[3];
    const SavedEdit saved = model.saveEditedEntry(shownEntry, "opraveno");
    EXPECT_TRUE(saved.stored);
    EXPECT_EQ(learnedFrom, std::vector<std::string>{shownEntry.text});
    EXPECT_EQ(model.visibleHistoryCount(), 24u);

    model.remove(QString::fromStdString(shownEntry.id.uuidString()));
    EXPECT_EQ(store.entries().size(), 29u);
    EXPECT_FALSE(model.saveEditedEntry(shownEntry, "ještě jednou").stored);
}

TEST_F(WorkspaceHistoryModelTest, SectionsForTheViewCarryTitlesAndTimes) {
    add(2);
    model.appeared();
    const QVariantList sections = model.daySectionsForView();
    ASSERT_EQ(sections.size(), 1);
    const QVariantMap day = sections[0].toMap();
    EXPECT_EQ(day["title"].toString(), "DNES");
    const QVariantList entries = day["entries"].toList();
    ASSERT_EQ(entries.size(), 2);
    // The newest comes first, and the second of two entries is numbered 1.
    EXPECT_EQ(entries[0].toMap()["text"].toString(), "diktát 1");
    EXPECT_FALSE(entries[0].toMap()["time"].toString().isEmpty());
    EXPECT_FALSE(entries[0].toMap()["applicationName"].isValid());
}

TEST_F(WorkspaceHistoryModelTest, ARowSavesThroughTheStoreAndKeepsItsChipsAfterTheStoreUpdates) {
    add(3);
    const HistoryEntry newest = store.entries()[0];
    WorkspaceHistoryRowModel* row = model.row(QString::fromStdString(newest.id.uuidString()));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(model.row(row->entryId()), row);
    EXPECT_EQ(model.row(QString::fromStdString(platform::Uuid::random().uuidString())), nullptr);

    row->startEditing();
    row->setDraft("diktát v Praze ");
    learnNext = {LearningCandidate::term("Praze", "praze")};
    row->saveEdit();
    EXPECT_EQ(store.entries()[0].text, "diktát v Praze");
    EXPECT_EQ(row->text(), "diktát v Praze");
    // The save updates the store, which gives this row its entry again through historyChanged; the
    // chips have to survive that.
    EXPECT_EQ(row->learnedTitles(), QStringList{"Praze ← praze"});
    EXPECT_FALSE(row->showsSavedMark());

    row->forget(0);
    ASSERT_EQ(unlearned.size(), 1u);
    EXPECT_TRUE(row->learnedTitles().isEmpty());

    // Saving the same text again: the store refuses it, so no "Uloženo".
    scheduler.advance(3s);
    row->startEditing();
    // Only the line break differs, and it is trimmed, so the text equals the stored one.
    row->setDraft("diktát v Praze\n");
    row->saveEdit();
    EXPECT_FALSE(row->showsSavedMark());

    // The row is on its way to deletion after this, so the pointer is not used again.
    row->remove();
    EXPECT_EQ(store.entries().size(), 2u);
}

}  // namespace
}  // namespace velmar::workspace
