/*
 * Drives the whole overview page in QML over real history and usage stores, with the test playing
 * the controller's part. Values go in through the setters of WorkspaceDashboardModel, clicks and
 * keys go in through the window, and results are read from items found by object name or from
 * counters that the actions raise. The usage store's jobs run only when asked, and the wall clock
 * is manual, but animations here run in real time. Most tests therefore load the page with reduced
 * motion, and the one about sliding waits for its end.
 */
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "app/stores/history_store.h"
#include "app/stores/testing/usage_store_jobs.h"
#include "app/stores/usage_store.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/workspace/stats/dashboard_stats.h"
#include "app/workspace/testing/shell_fixture.h"
#include "app/workspace/workspace_dashboard_model.h"
#include "app/workspace/workspace_history_model.h"
#include "app/workspace/workspace_qml_types.h"
#include "platform/concurrency/manual_clock.h"
#include "platform/concurrency/manual_scheduler.h"
#include "platform/desktop/testing/fake_pasteboard.h"
#include "tests/support/temp_dir.h"

namespace velmar::workspace {
namespace {

using namespace std::chrono_literals;
using velmar::testing::QmlViewHarness;


// Creates the folders first, because a stream does not: without them the file would silently not
// be written. The temporary stream is closed at the end of the statement, so the text is on disk
// when the function returns.
void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// The overview page over real stores in a temporary folder; the controller's values are handed
// in as the window does, its actions recorded.
class WorkspaceDashboardViewTest : public ::testing::Test {
protected:
    // With brokenFiles both stores meet files that are not valid JSON. The usage store is built
    // after its file is written; the history store is a member and already exists by then, so it
    // is made persistent only further down, once its file is in place.
    explicit WorkspaceDashboardViewTest(bool brokenFiles = false) {
        registerWorkspaceQmlTypes();
        if (brokenFiles) {
            writeFile(temp.path() / "history.json", "{ not json");
            writeFile(temp.path() / "usage" / "usage.json", "{ not json");
        }
        usage = std::make_unique<UsageStore>(temp.path() / "usage", LocalCalendar::forZone("Europe/Prague"),
                                             jobs.background(), jobs.main());
        history.setCloudKeepsEntries(true);
        if (brokenFiles) history.setPersistent(true);
        // The clock is read anew on each call, so advancing it in a test also moves the
        // statistics' idea of today.
        stats = std::make_unique<DashboardStats>(*usage, LocalCalendar::forZone("Europe/Prague"),
                                                 [this] { return clock.wallNow(); });
        dashboard = std::make_unique<WorkspaceDashboardModel>(
            model, *stats, history, *usage,
            WorkspaceDashboardModel::Actions{.cancel = [this] { ++cancels; },
                                             .clearLastError = [this] { dashboard->setLastError(std::nullopt); },
                                             .openInsights = [this] { ++insights; }});
        dashboard->setHotkeyTitle("Levý Ctrl");
    }
    // Queued store jobs run here, before any member is destroyed.
    ~WorkspaceDashboardViewTest() override { jobs.runAll(); }

    // Ten minutes pass before each entry, so no two share a time and their order is certain. The
    // number added to the text keeps them distinct as well.
    void add(int count, const std::string& text) {
        for (int i = 0; i < count; ++i) {
            clock.advance(10min);
            history.add(text + " " + std::to_string(i + 1), "success", std::nullopt, "Slack", std::nullopt);
        }
    }
    // Runs the store's jobs first, so the page opens with loaded statistics. A test that wants the
    // loading state has to call the harness itself.
    QQuickItem* load(bool reduceMotion = true) {
        jobs.runAll();
        QQuickItem* item = harness.load(workspaceComponentUrl("WorkspaceDashboard.qml"),
                                        {{"dashboard", QVariant::fromValue<QObject*>(dashboard.get())},
                                         {"reduceMotion", reduceMotion},
                                         {"visibleBottom", 700.0}},
                                        {880, 1400});
        harness.settle();
        return item;
    }
    // The whole window with the page, for the gallery.
    QQuickItem* loadWorkspace() {
        jobs.runAll();
        shellFixture.ready();
        shellFixture.settings.setProfileName("Jana");
        QQuickItem* item = harness.load(workspaceComponentUrl("WorkspaceView.qml"),
                                        {{"shell", QVariant::fromValue<QObject*>(&shellFixture.shell)},
                                         {"dashboard", QVariant::fromValue<QObject*>(dashboard.get())},
                                         {"reduceMotion", true}},
                                        {1120, 780});
        harness.settle();
        return item;
    }
    void click(const QString& name) {
        // Presses the middle of the item as a real mouse event, so an item that is covered or
        // takes no clicks fails the test as it would fail the user.
        QTest::mouseClick(harness.window(), Qt::LeftButton, {}, harness.geometry(name).center().toPoint());
        harness.settle();
    }
    // Where it lies once the positioners have run (they lay out on the window's next frame).
    double top(const QString& name) {
        // The picture is thrown away; grabbing it makes the window render a frame, and that lets
        // the positioners run.
        harness.window()->grabWindow();
        return harness.geometry(name).top();
    }
    // Counts the history rows that exist and are visible in the item tree. Visibility in Qt Quick
    // says nothing of position, so rows below the window's edge count too.
    int rows() {
        int shown = 0;
        count(harness.root(), shown);
        return shown;
    }
    // Goes through the visual children at every depth, adding to the one counter that is passed
    // along by reference.
    void count(QQuickItem* item, int& shown) {
        for (QQuickItem* child : item->childItems()) {
            if (child->objectName() == "historyRow" && child->isVisible()) ++shown;
            count(child, shown);
        }
    }

    // Members are built from top to bottom and destroyed in reverse. The application has to come
    // first, and whatever takes a reference, such as the model taking history, clock and
    // scheduler, has to follow what it refers to.
    velmar::testing::OffscreenGuiApplication app;
    testsupport::TempDir temp;
    platform::InMemoryDefaults defaults;
    platform::ManualClock clock{std::chrono::sys_days{2026y / 12 / 28} + 9h};
    platform::ManualScheduler scheduler{clock};
    platform::FakePasteboard pasteboard;
    HistoryStore history{defaults, clock, temp.path()};
    storestest::UsageStoreJobs jobs;
    std::unique_ptr<UsageStore> usage;
    std::vector<std::pair<std::string, std::string>> learned;
    // Learning from corrections is reduced to a record of the texts before and after; no
    // candidates are returned, so nothing is offered for learning.
    WorkspaceHistoryModel model{history,
                                {[this](const std::string& before, const std::string& after, bool) {
                                     learned.emplace_back(before, after);
                                     return std::vector<LearningCandidate>{};
                                 },
                                 [](const LearningCandidate&) {}, clock, scheduler, pasteboard},
                                QTimeZone("Europe/Prague")};
    std::unique_ptr<DashboardStats> stats;
    std::unique_ptr<WorkspaceDashboardModel> dashboard;
    int cancels = 0;
    int insights = 0;
    workspacetest::ShellFixture shellFixture;
    // Last, so that the loaded page is destroyed before the models it is bound to.
    QmlViewHarness harness;
};

TEST_F(WorkspaceDashboardViewTest, AnEmptyHistoryShowsTheFirstDictationCardNamingTheHotkey) {
    ASSERT_TRUE(load());
    EXPECT_TRUE(harness.shown("firstDictationCard"));
    EXPECT_FALSE(harness.shown("noMatchCard"));
    EXPECT_FALSE(harness.shown("historyList"));
    // Addressed as the rest of the application addresses the user.
    EXPECT_EQ(harness.find("firstDictationCard")->property("overline").toString(), "Váš první diktát");
    const QString detail = harness.find("firstDictationCard")->property("detail").toString();
    // The title was set as "Levý Ctrl"; inside the sentence its first letter becomes small.
    EXPECT_EQ(detail, "Otevřete e-mail, Slack nebo Clauda, podržte levý Ctrl a mluvte. Po puštění se text vloží a najdete ho i "
                      "tady v historii.");
    // Changed while the page is up, which shows that the text follows hotkeyChanged and is not
    // fixed at loading.
    dashboard->setHotkeyTitle("Pravý Alt");
    harness.settle();
    EXPECT_TRUE(harness.find("firstDictationCard")->property("detail").toString().contains("podržte pravý Alt a mluvte"));

    // The sections in their order; the notices are absent.
    EXPECT_LT(top("statsRow"), top("historyHeader"));
    EXPECT_LT(top("historyHeader"), top("firstDictationCard"));
    EXPECT_LT(top("firstDictationCard"), top("privacyNote"));
    EXPECT_EQ(harness.text("privacyText"), "Zvuk neukládáme. Svá slova máte pod kontrolou.");
    // None of these has a cause yet: the page is online, no dictation runs and neither the stores
    // nor the controller report an error.
    for (const char* absent : {"offlineBanner", "usageError", "liveSlot", "errorCard", "historyError"})
        EXPECT_FALSE(harness.shown(absent)) << absent;
}

TEST_F(WorkspaceDashboardViewTest, SearchNarrowsTheListShowsTheNoMatchCardAndClearsBackToOnePage) {
    // 31 entries in all, more than the 24 that make one page, so the count shows whether paging is
    // at work.
    add(30, "diktát");
    add(1, "Schůzka zítra");
    ASSERT_TRUE(load());
    EXPECT_EQ(rows(), 24) << "one page once on screen";
    QTest::mouseClick(harness.window(), Qt::LeftButton, {}, harness.geometry("searchInput").center().toPoint());
    for (const QChar c : QStringLiteral("schuzka"))
        QTest::sendKeyEvent(QTest::Click, harness.window(), Qt::Key(c.toUpper().unicode()), QString(c), Qt::NoModifier);
    harness.settle();
    EXPECT_EQ(model.search(), "schuzka");
    EXPECT_EQ(rows(), 1) << "diacritics and case do not matter";
    EXPECT_TRUE(harness.shown("clearSearchButton"));

    // Set on the model instead of typed: the page has to follow the model's search as well as the
    // field.
    model.setSearch("nic takového");
    harness.settle();
    EXPECT_TRUE(harness.shown("noMatchCard"));
    EXPECT_FALSE(harness.shown("historyList"));
    EXPECT_FALSE(harness.shown("firstDictationCard"));
    harness.grab("dashboard-no-match");

    click("clearSearchButton");
    EXPECT_EQ(model.search(), "");
    EXPECT_TRUE(harness.shown("historyList"));
    // Clearing brings back the first page only, not all 31 entries.
    EXPECT_EQ(rows(), 24);
}

// The keyboard alone walks the page in reading order, every stop showing where it is: the
// statistics, the frameless search field on its box, its clear button, the rows' buttons.
TEST_F(WorkspaceDashboardViewTest, TabWalksThePageWithARingOnEveryStop) {
    // One entry that matches the search keeps the round of stops short and yet has the clear
    // button and a row's buttons on the page.
    add(1, "Schůzka zítra");
    ASSERT_TRUE(load());
    model.setSearch("schůzka");
    harness.settle();
    auto ringOf = [](QQuickItem* item) -> QQuickItem* {
        // A frameless field shows its ring on the box around it.
        const bool textField = item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit");
        // Looks among the item's own children, and for a text field also among those of up to
        // three ancestors, nearest first.
        for (int up = 0; item && up < (textField ? 4 : 1); ++up, item = item->parentItem()) {
            for (QQuickItem* child : item->childItems()) {
                if (child->objectName() == "focusRing") return child;
            }
        }
        return nullptr;
    };
    std::vector<std::string> order;
    // Tab goes round in a circle, so the walk ends when the first stop comes up again. The limit
    // of 40 only keeps a broken focus chain from looping for ever.
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(harness.window(), Qt::Key_Tab);
        harness.settle();
        QQuickItem* item = harness.window()->activeFocusItem();
        ASSERT_NE(item, nullptr);
        const std::string name = item->objectName().toStdString();
        if (!order.empty() && name == order.front()) break;
        order.push_back(name);
        QQuickItem* ring = ringOf(item);
        EXPECT_TRUE(ring && ring->isVisible()) << name << " has the keyboard but no ring";
        if (name == "searchInput") harness.grab("dashboard-search-from-the-keyboard");
    }
    // Gives the position of the first stop with that name, or the list's length if there is none,
    // which the assertion below turns into a failure.
    const auto at = [&](const char* name) { return std::find(order.begin(), order.end(), name) - order.begin(); };
    // Starts below 0 so that the first name may be the very first stop. Only the relative order is
    // checked; other stops may lie between the three.
    long last = -1;
    for (const char* name : {"searchInput", "clearSearchButton", "copyButton"}) {
        ASSERT_LT(at(name), static_cast<long>(order.size())) << name << " is not reached by Tab";
        EXPECT_GT(at(name), last) << name << " out of reading order";
        last = at(name);
    }
    // Return presses the clear button.
    for (int i = 0; i < 40 && harness.window()->activeFocusItem()->objectName() != "clearSearchButton"; ++i) {
        QTest::keyClick(harness.window(), Qt::Key_Tab);
        harness.settle();
    }
    QTest::keyClick(harness.window(), Qt::Key_Return);
    harness.settle();
    EXPECT_EQ(model.search(), "");
}

// Every state goes through one page in turn. Those from arming to the watching of corrections
// share one pill, apart from recording; inserting already says it is done and can no longer be
// cancelled; success, error and idle have no card.
TEST_F(WorkspaceDashboardViewTest, TheLiveCardFollowsTheDictationAndCancels) {
    struct Case {
        DictationState state;
        bool shown;
        const char* pill;
        const char* hint;
        bool cancels;
    };
    const Case cases[] = {
        {DictationState::recording, true, "Nahrávám", "Až domluvíte, pusťte klávesu.", true},
        {DictationState::arming, true, "Zpracovávám…", "Text bude za chvíli připravený.", true},
        {DictationState::finalizingSTT, true, "Zpracovávám…", "Text bude za chvíli připravený.", true},
        {DictationState::polishing, true, "Zpracovávám…", "Text bude za chvíli připravený.", true},
        {DictationState::observingCorrections, true, "Zpracovávám…", "Text bude za chvíli připravený.", true},
        {DictationState::inserting, true, "Hotovo", "Text bude za chvíli připravený.", false},
        {DictationState::success, false, "", "", false},
        {DictationState::error, false, "", "", false},
        {DictationState::idle, false, "", "", false},
    };
    ASSERT_TRUE(load());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pill);
        dashboard->setDictationState(c.state);
        harness.settle();
        EXPECT_EQ(harness.shown("liveSlot"), c.shown);
        // A hidden card has no label or hint worth comparing, since it may keep its last texts.
        if (!c.shown) continue;
        EXPECT_EQ(harness.find("livePill")->property("label").toString(), QString::fromUtf8(c.pill));
        EXPECT_EQ(harness.text("liveHint"), QString::fromUtf8(c.hint));
        EXPECT_EQ(harness.shown("liveCancel"), c.cancels);
        EXPECT_LT(top("historyHeader"), top("liveSlot"));
    }
    // The table ends with idle, so a card with a cancel button has to be brought back before the
    // click.
    dashboard->setDictationState(DictationState::recording);
    harness.settle();
    click("liveCancel");
    EXPECT_EQ(cancels, 1);
}

// Both runs use the same model, and each ends at idle, so the second page starts without a card
// again.
TEST_F(WorkspaceDashboardViewTest, TheLiveCardSlidesUnlessMotionIsReduced) {
    for (const bool reduce : {true, false}) {
        SCOPED_TRACE(reduce ? "reduce motion" : "motion");
        ASSERT_TRUE(load(reduce));
        // Looked up after each load, as a new page has its own items.
        QQuickItem* slot = harness.find("liveSlot");
        dashboard->setDictationState(DictationState::recording);
        harness.settle();
        // Compares two truths: right after the change the card is fully open with reduced motion,
        // and must not be without it.
        EXPECT_EQ(slot->property("progress").toDouble() == 1.0, reduce) << "at once only with reduced motion";
        // Waits for the real animation, for up to a second, and returns as soon as the condition
        // holds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return slot->property("progress").toDouble() == 1.0; }, 1000));
        dashboard->setDictationState(DictationState::idle);
        harness.settle();
        EXPECT_EQ(slot->isVisible(), !reduce) << "it fades out as it was";
        if (!reduce) {
            // By now livePillLabel() is already empty in the model, so the card has to hold on to
            // the old text while it fades; otherwise it would go blank before it is gone.
            EXPECT_EQ(harness.find("livePill")->property("label").toString(), "Nahrávám");
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return !slot->isVisible(); }, 1000));
    }
}

TEST_F(WorkspaceDashboardViewTest, OfflineAndAnErrorShowTogetherAndTheErrorCloses) {
    add(3, "diktát");
    // Both are set before the page loads, so they must show from the start and not only upon a
    // change signal.
    dashboard->setOffline(true);
    dashboard->setLastError("Přepis selhal: server neodpovídá.");
    ASSERT_TRUE(load());
    EXPECT_TRUE(harness.shown("offlineBanner"));
    EXPECT_EQ(harness.text("offlineText"), "Chybí připojení k internetu. Diktáty se uloží a přepíšou po připojení.");
    EXPECT_LT(top("statsRow"), top("offlineBanner"));
    EXPECT_LT(top("offlineBanner"), top("historyHeader"));
    EXPECT_LT(top("historyHeader"), top("errorCard"));
    EXPECT_LT(top("errorCard"), top("historyList"));
    EXPECT_EQ(harness.find("errorText")->property("text").toString(), "Přepis selhal: server neodpovídá.");
    // Read out as a label with the message, not as an empty text field.
    EXPECT_EQ(QmlViewHarness::accessibleRole(harness.find("errorText")), QAccessible::StaticText);
    EXPECT_EQ(QmlViewHarness::accessibleName(harness.find("errorText")), "Přepis selhal: server neodpovídá.");
    EXPECT_EQ(QmlViewHarness::accessibleName(harness.find("closeErrorButton")), "Zavřít chybu");
    harness.grab("dashboard-offline-error");

    // The click takes the full round: dismissError() calls the action, the action hands the model
    // an empty error, and the change signal hides the card.
    click("closeErrorButton");
    EXPECT_FALSE(dashboard->hasLastError());
    EXPECT_FALSE(harness.shown("errorCard"));
    // Closing one error must not suppress the next.
    dashboard->setLastError("Mikrofon není dostupný.");
    harness.settle();
    EXPECT_TRUE(harness.shown("errorCard"));
}

TEST_F(WorkspaceDashboardViewTest, TheStatisticsStripOpensTheInsightsAndIsRedactedWhileLoading) {
    // Not loaded yet: the usage file's read is still queued.
    QQuickItem* page = harness.load(workspaceComponentUrl("WorkspaceDashboard.qml"),
                                    {{"dashboard", QVariant::fromValue<QObject*>(dashboard.get())}}, {880, 1400});
    ASSERT_TRUE(page);
    harness.settle();
    // A check of the setup: if the store had loaded already, the expectations below would test
    // nothing.
    ASSERT_TRUE(usage->isLoading());
    EXPECT_TRUE(harness.shown("statsLoading"));
    // Redacted means fully transparent: the title item is still there and keeps its text, only its
    // colour is invisible.
    EXPECT_TRUE(harness.find("speedTitle")->property("color").value<QColor>().alpha() == 0) << "redacted";
    harness.grab("dashboard-stats-redacted");
    click("statsRow");
    EXPECT_EQ(insights, 1) << "the strip opens the insights while it loads";

    // Runs the queued read; the page that is already open has to change by itself.
    jobs.runAll();
    harness.settle();
    EXPECT_FALSE(harness.shown("statsLoading"));
    EXPECT_GT(harness.find("speedTitle")->property("color").value<QColor>().alpha(), 0);
    click("statsRow");
    EXPECT_EQ(insights, 2);
    EXPECT_EQ(QmlViewHarness::accessibleName(harness.find("statsRow")), "Otevřít analýzu diktování.");
}

// Googletest creates fixtures without arguments, so a class of its own is needed to pass the flag
// for broken files.
class BrokenStoresDashboardTest : public WorkspaceDashboardViewTest {
protected:
    BrokenStoresDashboardTest() : WorkspaceDashboardViewTest(true) {}
};

TEST_F(BrokenStoresDashboardTest, UnreadableFilesShowTheStoresMessagesInTheirPlaces) {
    ASSERT_TRUE(load());
    // Asserted before anything else, because the comparisons further down dereference both errors.
    ASSERT_TRUE(history.error());
    ASSERT_TRUE(usage->error());
    EXPECT_TRUE(harness.shown("usageError"));
    EXPECT_TRUE(harness.shown("historyError"));
    EXPECT_LT(top("statsRow"), top("usageError"));
    EXPECT_LT(top("usageError"), top("historyHeader"));
    EXPECT_LT(top("historyHeader"), top("historyError"));
    // With no entry readable, the history counts as empty, and the first dictation card stands
    // below the message.
    EXPECT_LT(top("historyError"), top("firstDictationCard"));
    // Compared with the store's own message, so its wording can change without touching this test.
    EXPECT_EQ(harness.find("historyError")->property("message").toString(),
              QString::fromStdString(*history.error()));
    EXPECT_EQ(harness.find("usageError")->property("message").toString(), QString::fromStdString(*usage->error()));
}

TEST_F(WorkspaceDashboardViewTest, GalleryOfTheWorkspaceWithAnEmptyAndAFullHistory) {
    ASSERT_TRUE(loadWorkspace());
    EXPECT_TRUE(harness.shown("firstDictationCard"));
    harness.grab("workspace-history-empty");

    add(6, "Pošli Petrovi zápis ze schůzky a připomeň mu termín");
    // A day between the two groups: the first six entries end at 10:00 UTC on 28 December, the
    // other thirty at 15:00 on the 29th, so the list spans two dates.
    clock.advance(24h);
    add(30, "Dnes odpoledne zavolám do kanceláře kvůli smlouvě");
    // Twelve records, 12 hours apart, reach back 132 hours, to 24 December. That is two on each of
    // six days, with 40 to 73 words apiece, and leaves the window's oldest day, the 23rd, empty.
    for (int i = 0; i < 12; ++i) usage->record(40 + 3 * i, 20, clock.wallNow() - std::chrono::hours(12 * i));
    jobs.runAll();
    // Adds the live card to the picture, above an already filled history.
    dashboard->setDictationState(DictationState::recording);
    harness.settle();
    EXPECT_TRUE(harness.shown("historyList"));
    EXPECT_FALSE(harness.shown("firstDictationCard"));
    harness.grab("workspace-history-full");
}

}  // namespace
}  // namespace velmar::workspace
