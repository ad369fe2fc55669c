// The insights pane over a controller of fakes, or over the real account controller signed in
// against a loopback account service, rendered offscreen: the sign-in notice in every phase but
// signed in, the tab picker and its choice, the tab built afresh, the picker's width, and the
// pane inside the settings modal with its way to the account pane.
#include <map>

#include <QCoreApplication>
#include <QFile>
#include <QJSValue>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include "app/settings/settings_qml_types.h"
#include "app/settings/testing/settings_modal_harness.h"
#include "app/settings/testing/view_probes.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/workspace/design/design_qml_objects.h"
#include "app/insights/insights_qml_types.h"

namespace velmar {
namespace {

using settingstest::accessibleProperty;
using settingstest::clickItem;
using settingstest::layOut;
using testing::findIn;
using testing::QmlViewHarness;
using Kind = AccountPhase::Kind;

constexpr QSize kPane{680, 720};

// Runs the pane over the harness's fake account unless a test signs in for real. A test picks the
// starting phase by writing account.current before load(), and switches it under a loaded view
// with setPhase().
class InsightsPaneViewTest : public settingstest::SettingsModalHarness {
protected:
    // The design settings are shared by the process, so the destructor turns this back off for the
    // tests that follow.
    InsightsPaneViewTest() { DesignSettings::shared().setReduceMotion(true); }
    ~InsightsPaneViewTest() override {
        // The view goes first because it holds the controller as a bare pointer. Both are released
        // here, while `app` still exists: the controller belongs to the base class and would
        // otherwise outlive this class's members.
        harness.reset();
        controller.reset();
        DesignSettings::shared().setReduceMotion(false);
    }

    // Returns null when the view could not be loaded, so tests assert on the result before they
    // look up any item.
    QQuickItem* load(QSize size = kPane) {
        // A controller that is already there is kept, so a test can load again into a new harness
        // or prepare the controller beforehand.
        if (!controller) make();
        QQuickItem* root = harness->load(insights::insightsComponentUrl("WorkspaceInsights.qml"),
                                         {{"controller", QVariant::fromValue<QObject*>(controller.get())}}, size);
        if (root) {
            harness->settle();
            layOut(*harness);
        }
        return root;
    }
    // Switches the fake account while the view is up, then settles and lays out again, so that the
    // checks after it see the new form and its final geometry.
    void setPhase(Kind kind, std::string detail = "") {
        account.setPhase({kind, std::move(detail)});
        harness->settle();
        layOut(*harness);
    }
    // Clicks the segment instead of writing the model's property, so the path from the picker to
    // the model is tested as well.
    void choose(const QString& tab) {
        clickItem(*harness, harness->find("tabSegment_" + tab));
        layOut(*harness);
    }
    // Collects the titles by a fixed list of ids: a missing segment shortens the result and fails
    // the comparison, but the order on screen is not what this checks.
    QStringList segments() const {
        QStringList titles;
        QQuickItem* picker = harness->find("tabPicker");
        for (const QString id : {"dictation", "overview", "leaderboard"}) {
            QQuickItem* segment = findIn(picker, "tabSegment_" + id);
            if (segment) titles << findIn(segment, "tabSegmentTitle")->property("text").toString();
        }
        return titles;
    }
    // Reads the choice from the model and not from the picker's look; the `selected` and fill
    // checks cover the latter.
    QString chosen() const { return harness->root()->findChild<QObject*>("insightsPaneModel")->property("tab").toString(); }
    bool noticeOnly() const {
        return harness->shown("signInNotice") && !harness->shown("tabPickerFrame") && !harness->shown("tabContent");
    }
    // The item built for the chosen tab, or null while none is loaded, as under the notice.
    QQuickItem* tabItem() const { return harness->find("tabContent")->property("item").value<QQuickItem*>(); }

    // Declared before the harness, so the application exists before any window is made and is
    // destroyed after the last one.
    testing::OffscreenGuiApplication app;
    std::unique_ptr<QmlViewHarness> harness = std::make_unique<QmlViewHarness>();
};

TEST_F(InsightsPaneViewTest, EveryPhaseButSignedInShowsOnlyTheSignInNotice) {
    ASSERT_TRUE(load());
    struct Case {
        Kind kind;
        const char* detail;
        const char* gallery;
    };
    // The phases follow one another on one loaded view, so the notice also has to survive the
    // change from phase to phase.
    for (const Case& c : {Case{Kind::signedOut, "", "insights_pane_signed_out"},
                          Case{Kind::unconfigured, "Chybí adresa účtové služby.", "insights_pane_unconfigured"},
                          Case{Kind::codeSent, "jana@example.cz", "insights_pane_code_sent"}}) {
        setPhase(c.kind, c.detail);
        EXPECT_TRUE(noticeOnly()) << c.gallery;
        EXPECT_EQ(tabItem(), nullptr) << "not even the dictation tab, which needs no account";
        harness->grab(c.gallery);
    }
    QQuickItem* notice = harness->find("signInNotice");
    EXPECT_EQ(notice->property("tint").value<QColor>(), QColor(Qt::white));
    EXPECT_EQ(harness->find("signInNoticeState")->property("symbol").toString(), "trophy");
    EXPECT_EQ(harness->text("tavrinEmptyStateTitle"), "Přihlaste se pro Analýzu");
    EXPECT_EQ(harness->text("tavrinEmptyStateDetail"),
              "Statistiky diktování, váš hlas a žebříček uvidíte po přihlášení k účtu.");
    // The notice takes the pane's whole width, 680 here.
    EXPECT_EQ(harness->geometry("signInNotice").width(), kPane.width());
    EXPECT_TRUE(findIn(notice, "symbolImage")->property("ready").toBool()) << "the trophy is drawn";
}

TEST_F(InsightsPaneViewTest, SignedInThePickerOffersTheThreeTabsWithTheDictationOneChosen) {
    // Written before the load, so the pane has to read the phase when it attaches; no change is
    // announced later.
    account.current = {Kind::signedIn, ""};
    ASSERT_TRUE(load());
    EXPECT_FALSE(harness->shown("signInNotice"));
    EXPECT_TRUE(harness->shown("tabPickerFrame"));
    EXPECT_EQ(segments(), (QStringList{"Analýza", "Produktivita", "Leaderboard"}));
    EXPECT_EQ(chosen(), "dictation");
    EXPECT_TRUE(accessibleProperty(harness->find("tabSegment_dictation"), "selected").toBool());
    EXPECT_FALSE(accessibleProperty(harness->find("tabSegment_overview"), "selected").toBool());
    // The fill marks the chosen segment for the eye, as `selected` does for assistive technology;
    // the two must agree.
    EXPECT_TRUE(findIn(harness->find("tabSegment_dictation"), "tabSegmentFill")->isVisible());
    EXPECT_FALSE(findIn(harness->find("tabSegment_overview"), "tabSegmentFill")->isVisible());
    harness->grab("insights_pane_signed_in");
}

TEST_F(InsightsPaneViewTest, ChoosingASegmentChangesTheTabAndTabsWithoutAViewShowNothing) {
    account.current = {Kind::signedIn, ""};
    ASSERT_TRUE(load());
    const std::map<QString, QString> files{{"dictation", "DictationInsights.qml"},
                                           {"overview", "WeeklyReceiptInsights.qml"},
                                           {"leaderboard", "LeaderboardInsights.qml"}};
    // The pane starts on dictation, so each step is a real change. Overview comes twice, which
    // also checks that it can be built again after other tabs, and is left chosen for the picture.
    for (const QString tab : {"overview", "leaderboard", "dictation", "overview"}) {
        choose(tab);
        EXPECT_EQ(chosen(), tab);
        EXPECT_TRUE(accessibleProperty(harness->find("tabSegment_" + tab), "selected").toBool()) << tab.toStdString();
        // A tab whose view the module does not have yet leaves its place empty.
        const bool present = QFile::exists(":/qt/qml/Velmar/Insights/" + files.at(tab));
        // Presence is looked up in the resources just as tabSource() does it, so the expectation
        // follows the module's files and not a fixed list.
        EXPECT_EQ(tabItem() != nullptr, present) << tab.toStdString();
        if (tab == "overview") {
            // The receipt tab, with the controller and the way to the account pane.
            ASSERT_TRUE(tabItem());
            EXPECT_EQ(tabItem()->objectName(), "weeklyReceiptInsights");
            EXPECT_EQ(tabItem()->property("controller").value<QObject*>(), controller.get());
            EXPECT_TRUE(tabItem()->property("openAccount").value<QJSValue>().isCallable());
        }
        if (tab == "leaderboard") {
            // The leaderboard tab gets the controller and asks the account for the board, then the totals.
            ASSERT_TRUE(tabItem());
            EXPECT_EQ(tabItem()->property("controller").value<QObject*>(), controller.get());
            std::vector<std::string> loads;
            // The fake records other calls too, so only the two loads are kept, in the order they
            // came. The loop chooses the leaderboard once, hence one of each.
            for (const std::string& call : account.calls)
                if (call == "loadLeaderboard" || call == "loadGlobalStats") loads.push_back(call);
            EXPECT_EQ(loads, (std::vector<std::string>{"loadLeaderboard", "loadGlobalStats"})) << "once, in this order";
        }
    }
    harness->grab("insights_pane_overview_chosen");
}

TEST_F(InsightsPaneViewTest, TheDictationTabIsBuiltWithTheControllerAndAfreshOnEachChoice) {
    account.current = {Kind::signedIn, ""};
    ASSERT_TRUE(load());
    // A QPointer turns null when its item is destroyed, which is how the test sees that the old
    // tab is really gone and not just hidden.
    QPointer<QQuickItem> first = tabItem();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->findChild<QObject*>("dictationInsightsModel"));
    EXPECT_EQ(first->property("controller").value<QObject*>(), controller.get());
    EXPECT_EQ(first->width(), kPane.width());
    // The tab stands 20 under the picker.
    EXPECT_EQ(harness->geometry("tabContent").top(), harness->geometry("tabPickerFrame").bottom() + 20);

    // The book picked on the books card is the tab's view state: a new tab starts without it.
    QQuickItem* books = findIn(first, "booksCard");
    ASSERT_TRUE(books);
    // Any index other than -1 would do; -1 stands for no book picked and is what the rebuilt card
    // must show below.
    books->setProperty("selectedBook", 2);
    choose("overview");
    // Deferred deletions wait in the event queue. They are delivered here explicitly, so the check
    // that follows does not depend on when the event loop would get to them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull()) << "the dictation tab is gone while another is chosen";
    choose("dictation");
    QQuickItem* second = tabItem();
    ASSERT_TRUE(second);
    books = findIn(second, "booksCard");
    ASSERT_TRUE(books);
    EXPECT_EQ(books->property("selectedBook").toInt(), -1);

    // Coming back from the notice builds it again too.
    QPointer<QQuickItem> shown = second;
    setPhase(Kind::signedOut);
    EXPECT_EQ(tabItem(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shown.isNull());
    // The choice is still dictation, so signing in again is enough to bring the tab back without a
    // click.
    setPhase(Kind::signedIn);
    EXPECT_TRUE(tabItem());
    harness->grab("insights_pane_dictation");
}

TEST_F(InsightsPaneViewTest, ThePhaseSwitchesTheFormAtOnceAndTheChosenTabSurvivesTheNotice) {
    ASSERT_TRUE(load());
    EXPECT_TRUE(noticeOnly());
    setPhase(Kind::signedIn);
    EXPECT_TRUE(harness->shown("tabPickerFrame"));
    choose("leaderboard");
    setPhase(Kind::signedOut);
    EXPECT_TRUE(noticeOnly());
    setPhase(Kind::signedIn);
    // The tab lives in the model, and refresh() touches only the sign-in flag, so the choice
    // outlasts the view that the notice replaced.
    EXPECT_EQ(chosen(), "leaderboard");
    EXPECT_TRUE(harness->shown("tabPickerFrame"));
}

TEST_F(InsightsPaneViewTest, ThePickerIsAtMost420WideAndCentred) {
    account.current = {Kind::signedIn, ""};
    struct Case {
        int paneWidth;
        double pickerWidth;
        double pickerX;
    };
    // The width is the smaller of the pane's and 420, and the left edge is half of what remains:
    // 700 gives (700 - 420) / 2 = 140, 1000 gives 290, while 300 and 420 leave nothing over and
    // start at 0.
    for (const Case& c : {Case{300, 300, 0}, Case{420, 420, 0}, Case{700, 420, 140}, Case{1000, 420, 290}}) {
        // Each width gets a view of its own; the controller from the first round is reused by
        // load().
        harness = std::make_unique<QmlViewHarness>();
        ASSERT_TRUE(load(QSize(c.paneWidth, 500)));
        const QRectF picker = harness->geometry("tabPicker");
        EXPECT_EQ(picker.width(), c.pickerWidth) << c.paneWidth;
        EXPECT_EQ(picker.left(), c.pickerX) << c.paneWidth;
        EXPECT_EQ(harness->geometry("tabPickerFrame").width(), c.paneWidth);
        if (c.paneWidth == 300) harness->grab("insights_pane_narrow");
    }
}

TEST_F(InsightsPaneViewTest, TheRealAccountSignedInShowsThePickerAndSigningOutTheNotice) {
    signIn("jana@example.cz");
    // Signing in finishes through queued work, so the queue is run until the phase turns; the view
    // is loaded only after that.
    ASSERT_TRUE(testsupport::settleQueueUntil(queue, [&] { return realAccount->phase().isSignedIn(); }));
    ASSERT_TRUE(load());
    EXPECT_TRUE(harness->shown("tabPickerFrame"));
    EXPECT_FALSE(harness->shown("signInNotice"));

    realAccount->signOut();
    // Signing out is awaited in the same way, and the view then needs its own settling before the
    // notice can be checked.
    testsupport::settleQueueUntil(queue, [&] { return !realAccount->phase().isSignedIn(); });
    harness->settle();
    layOut(*harness);
    EXPECT_TRUE(noticeOnly());
}

TEST_F(InsightsPaneViewTest, InTheSettingsModalThePaneFillsItsContentAndCanOpenTheAccountPane) {
    account.current = {Kind::signedIn, ""};
    // load() would show the pane alone. Here the modal is the root, so the controller is made by
    // hand and passed in along with the navigation.
    make();
    navigation.setSettingsPane(SettingsPane::insights);
    ASSERT_TRUE(harness->load(settings::settingsComponentUrl("SettingsModal.qml"),
                              {{"controller", QVariant::fromValue<QObject*>(controller.get())},
                               {"navigation", QVariant::fromValue<QObject*>(&navigation)},
                               {"reduceMotion", true}},
                              QSize(940, 640)));
    harness->settle();
    layOut(*harness);
    QQuickItem* pane = harness->find("workspaceInsights");
    ASSERT_TRUE(pane);
    EXPECT_TRUE(harness->shown("tabPickerFrame"));
    EXPECT_EQ(pane->width(), harness->find("paneContent")->width());
    harness->grab("insights_pane_in_settings_modal");

    // Called by name on the pane, deep inside the modal: the search has to climb from there to an
    // ancestor that holds the navigation.
    QMetaObject::invokeMethod(pane, "openAccount");
    harness->settle();
    EXPECT_EQ(navigation.settingsPane(), std::optional(SettingsPane::account));
}

TEST_F(InsightsPaneViewTest, OutsideAModalOpeningTheAccountPaneDoesNothing) {
    // Sets a known pane to compare with. The view below is given only the controller, so no
    // ancestor offers this navigation and it must stay as it is.
    navigation.setSettingsPane(SettingsPane::insights);
    ASSERT_TRUE(load());
    QMetaObject::invokeMethod(harness->root(), "openAccount");
    EXPECT_EQ(navigation.settingsPane(), std::optional(SettingsPane::insights));
}

}  // namespace
}  // namespace velmar
