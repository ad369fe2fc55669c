#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "app/stores/history_store.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/workspace/design/design_qml_types.h"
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

const QUrl rowUrl("qrc:/qt/qml/Velmar/Workspace/WorkspaceHistoryRow.qml");

// The row view over a real history store with scripted learning.
class WorkspaceHistoryRowViewTest : public ::testing::Test {
protected:
    WorkspaceHistoryRowViewTest() {
        design::registerDesignQmlTypes();
        store.setCloudKeepsEntries(true);
    }

    WorkspaceHistoryRowModel* add(const std::string& text, const std::string& outcome = "success",
                                  std::optional<std::string> application = std::nullopt) {
        clock.advance(60s);
        store.add(text, outcome, std::nullopt, application, std::nullopt);
        return model.row(QString::fromStdString(store.entries().front().id.uuidString()));
    }
    QQuickItem* load(WorkspaceHistoryRowModel* row) {
        QQuickItem* item = harness.load(rowUrl, {{"row", QVariant::fromValue(static_cast<QObject*>(row))}}, {720, 160});
        harness.settle();
        return item;
    }
    void click(const QString& name) {
        const QPointF centre = harness.geometry(name).center();
        QTest::mouseClick(harness.window(), Qt::LeftButton, {}, centre.toPoint());
        harness.settle();
    }

    velmar::testing::OffscreenGuiApplication app;
    platform::testing::ScopedDataHome dataHome;
    platform::InMemoryDefaults defaults;
    platform::ManualClock clock;
    platform::ManualScheduler scheduler{clock};
    platform::FakePasteboard pasteboard;
    HistoryStore store{defaults, clock};
    std::vector<LearningCandidate> learnNext;
    std::vector<LearningCandidate> unlearned;
    WorkspaceHistoryModel model{store,
                                {[this](const std::string&, const std::string&, bool) { return learnNext; },
                                 [this](const LearningCandidate& item) { unlearned.push_back(item); }, clock,
                                 scheduler, pasteboard},
                                QTimeZone("Europe/Prague")};
    QmlViewHarness harness;
};

TEST_F(WorkspaceHistoryRowViewTest, ViewingShowsTheDetailLineForTheEntry) {
    struct Case {
        std::string text, outcome;
        std::optional<std::string> application;
        bool expand, failure, applicationLabel;
    } cases[] = {
        {std::string(151, 'a'), "success", "Slack", true, false, true},
        {"Krátký diktát, který nedošel.", "error", std::nullopt, false, true, false},
        {"první řádek\ndruhý řádek", "empty", "Firefox", true, true, true},
    };
    for (const Case& c : cases) {
        WorkspaceHistoryRowModel* row = add(c.text, c.outcome, c.application);
        ASSERT_TRUE(load(row));
        EXPECT_EQ(harness.shown("expandButton"), c.expand) << c.text;
        EXPECT_EQ(harness.shown("failureMark"), c.failure) << c.text;
        EXPECT_EQ(harness.shown("applicationLabel"), c.applicationLabel) << c.text;
        EXPECT_TRUE(harness.shown("editButton"));
        EXPECT_FALSE(harness.shown("editorBlock"));
        EXPECT_FALSE(harness.shown("savedMark"));
        EXPECT_EQ(harness.text("entryText").toStdString(), c.text);
    }
    harness.grab("history-row-viewing");
}

TEST_F(WorkspaceHistoryRowViewTest, ExpandButtonTogglesItsLabel) {
    WorkspaceHistoryRowModel* row = add(std::string(400, 'x') + " konec");
    ASSERT_TRUE(load(row));
    EXPECT_EQ(harness.text("expandButton"), "Zobrazit více");
    const double collapsed = harness.geometry("entryText").height();
    click("expandButton");
    EXPECT_EQ(harness.text("expandButton"), "Zobrazit méně");
    EXPECT_GT(harness.geometry("entryText").height(), collapsed);
    harness.grab("history-row-expanded");
}

TEST_F(WorkspaceHistoryRowViewTest, EditingSwapsTheTextForTheEditorAndSavesThroughTheStore) {
    WorkspaceHistoryRowModel* row = add("zitra v praze", "success", "Slack");
    ASSERT_TRUE(load(row));
    click("editButton");
    scheduler.advance(0ms);
    harness.settle();
    EXPECT_TRUE(harness.shown("editorBlock"));
    EXPECT_FALSE(harness.shown("editButton"));
    EXPECT_FALSE(harness.shown("entryText"));
    EXPECT_EQ(harness.text("editor"), "zitra v praze");
    EXPECT_FALSE(harness.find("saveButton")->isEnabled()) << "an unchanged draft cannot be saved";
    harness.grab("history-row-editing");

    row->setDraft("Zítra v Praze");
    harness.settle();
    EXPECT_EQ(harness.text("editor"), "Zítra v Praze");
    EXPECT_TRUE(harness.find("saveButton")->isEnabled());
    learnNext = {LearningCandidate::term("Praze", "praze"), LearningCandidate::filler("no")};
    click("saveButton");
    EXPECT_EQ(store.entries().front().text, "Zítra v Praze");
    EXPECT_FALSE(harness.shown("editorBlock"));
    EXPECT_TRUE(harness.shown("learnedLine"));
    EXPECT_FALSE(harness.shown("savedMark"));
    EXPECT_EQ(harness.text("entryText"), "Zítra v Praze");
    harness.grab("history-row-learned");

    click("forgetButton0");
    ASSERT_EQ(unlearned.size(), 1u);
    EXPECT_EQ(unlearned[0], LearningCandidate::term("Praze", "praze"));
    click("forgetButton0");
    EXPECT_FALSE(harness.shown("learnedLine"));
    EXPECT_TRUE(harness.shown("savedMark"));
    harness.grab("history-row-saved");
    scheduler.advance(2500ms);
    harness.settle();
    EXPECT_FALSE(harness.shown("savedMark"));
}

TEST_F(WorkspaceHistoryRowViewTest, CopyShowsItsConfirmation) {
    WorkspaceHistoryRowModel* row = add("Zkopíruj mě.");
    ASSERT_TRUE(load(row));
    EXPECT_EQ(QmlViewHarness::accessibleName(harness.find("copyButton")), "Kopírovat text");
    click("copyButton");
    EXPECT_EQ(pasteboard.plainText(), "Zkopíruj mě.");
    EXPECT_EQ(QmlViewHarness::accessibleName(harness.find("copyButton")), "Zkopírováno");
    scheduler.advance(1500ms);
    harness.settle();
    EXPECT_EQ(QmlViewHarness::accessibleName(harness.find("copyButton")), "Kopírovat text");
}

}  // namespace
}  // namespace velmar::workspace
