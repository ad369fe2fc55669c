// The weekly receipt tab rendered offscreen over the controller: the automatic print once a
// week, the period switch, the copy button and its confirmation (only when the clipboard holds
// the text), and the weekly summary panel over the real account controller signed in against a
// loopback account service, including stalled and failing requests.
#include <chrono>
#include <fstream>
#include <map>
#include <memory>

#include <QColor>
#include <QImage>
#include <QTemporaryDir>
#include <QPointer>
#include <QQuickItem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/insights/insights_qml_types.h"
#include "app/insights/weekly_receipt_model.h"
#include "app/settings/testing/settings_modal_harness.h"
#include "app/settings/testing/view_probes.h"
#include "app/support/testing/manual_animation_driver.h"
#include "app/support/testing/colour_checks.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/workspace/design/design_qml_objects.h"
#include "platform/defaults/defaults.h"
#include "tests/support/loopback_account_weekly_overview.h"

namespace velmar::insights {
namespace {

using namespace std::chrono;
using settingstest::accessibleProperty;
using settingstest::clickItem;
using settingstest::layOut;
using testing::findIn;
using testing::QmlViewHarness;
using Date = system_clock::time_point;
using Kind = AccountPhase::Kind;

// Every view is laid out at this size. The button margins and the pixel samples in the last two
// tests are measured in the geometry it gives.
constexpr QSize kPane{680, 1000};
// One zone for the account's weeks, the tab's `timeZone` and the calendar of the expected copy
// text. If they differed, the account and the tab could disagree on which Monday a week starts.
constexpr const char* kPrague = "Europe/Prague";
constexpr const char* kCountsPath = "/rest/v1/rpc/my_weekly_word_counts";
constexpr const char* kOverviewPath = "/functions/v1/weekly-overview";

// The arguments are UTC, not Prague time: `utc(2026, 1, 14, 9)` is 09:00 UTC, which is 10:00 in
// Prague in January. `sys_days` gives midnight of the day and the hours and minutes are added to
// it.
Date utc(int y, unsigned m, unsigned d, int hour, int minute = 0) {
    return Date(sys_days(year(y) / month(m) / day(d))) + hours(hour) + minutes(minute);
}

// Wednesday 14 January 2026, 10:00 in Prague: this week is 2026-01-12, last week 2026-01-05.
const Date kWednesday = utc(2026, 1, 14, 9);
// Weeks are named by their Monday. 5 January 2026 starts ISO week 2 and 12 January week 3, which
// is where the numbers in the expected headings come from.
constexpr const char* kThisWeek = "2026-01-12";
constexpr const char* kLastWeek = "2026-01-05";

// A test sets the clock, the stores and the sign-in state first, then calls `load`, then reads the
// model and the items. The fake `account.current` serves tests that need no summary; `signInReal`
// is for those that exchange requests with the loopback service.
class WeeklyReceiptViewTest : public settingstest::SettingsModalHarness {
protected:
    WeeklyReceiptViewTest() {
        // The design settings are shared by the whole process, so the destructor has to put this
        // back or later tests would run with reduced motion.
        DesignSettings::shared().setReduceMotion(true);
        clock.setWallTime(kWednesday);
        service.setAccessTokenLifetime(hours(24 * 30));
    }
    // The view goes before the controller, because the loaded page holds a plain pointer to it.
    ~WeeklyReceiptViewTest() override {
        harness.reset();
        controller.reset();
        DesignSettings::shared().setReduceMotion(false);
    }

    // Signed in with the real account controller, before the tab is built; the account's own
    // start reads `scope` (null: the summary is off) and counts the weeks it has words for.
    void signInReal(const nlohmann::json& scope) {
        // The id made here keys both the settings row and the week counts. Any settings row the
        // new user already has is removed first, so that exactly the seeded scope is read.
        const auto added = service.addUser("jana@example.cz");
        service.removeRows("user_settings", added.id);
        service.seedRow("user_settings", added.id, {{"overview_scope", scope}});
        // The counts go in before `signIn`, since the account's own start already asks for them.
        // Words put into `weekWords` after this loop have no effect.
        for (const auto& [week, words] : weekWords) weekly.setWeek(added.id, week, words, 40);
        signIn("jana@example.cz");
        realAccount->setWeekTimeZone(kPrague);
        user = *service.userByEmail("jana@example.cz");
        // A failed assertion here leaves only this helper, not the calling test, which then goes
        // on with an account that is not signed in.
        ASSERT_TRUE(testsupport::settleQueueUntil(queue, [&] { return realAccount->phase().isSignedIn(); }));
        // The account's start has run its course once the scope is read.
        ASSERT_TRUE(testsupport::settleQueueUntil(queue, [&] { return realAccount->overviewScope().has_value(); }));
        settle();
    }

    QQuickItem* load(bool reduceMotion = true) { return load(insightsComponentUrl("WeeklyReceiptInsights.qml"), reduceMotion); }
    // The tab on the white pane of the insights, as the modal shows it.
    QQuickItem* loadOnPane() {
        // The page comes from a file, not the module: the module's native types are registered here.
        registerInsightsQmlTypes();
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the page is loaded from it. The page declares the same three
        // properties that `load` sets and hands them on to the tab. The offset of 20 leaves a
        // strip of bare pane above the tab for the contrast test to sample.
        std::ofstream(pageDir.filePath("PanePage.qml").toStdString()) << R"(
import QtQuick
import Velmar.Design as Design
import Velmar.Insights
Rectangle {
    id: page
    required property var controller
    property string timeZone
    property bool reduceMotion
    color: Design.Palette.surface
    WeeklyReceiptInsights {
        y: 20
        width: page.width
        controller: page.controller
        timeZone: page.timeZone
        reduceMotion: page.reduceMotion
    }
}
)";
        return load(QUrl::fromLocalFile(pageDir.filePath("PanePage.qml")), true);
    }
    // The controller is made only once, so a test can call `make` itself, fill the stores and then
    // load. A second load in the same test builds a new view over the same controller and
    // defaults, as when the tab is shown again.
    QQuickItem* load(const QUrl& url, bool reduceMotion) {
        if (!controller) make();
        // The previous view is destroyed here, so items and models found in it must not be used
        // after another `load`.
        harness = std::make_unique<QmlViewHarness>();
        QQuickItem* root = harness->load(url,
                                         {{"controller", QVariant::fromValue<QObject*>(controller.get())},
                                          {"timeZone", QString::fromUtf8(kPrague)},
                                          {"reduceMotion", reduceMotion}},
                                         kPane);
        // A page that fails to load gives null without touching the view, so `ASSERT_TRUE(load())`
        // stops the test there.
        if (root) refreshView();
        return root;
    }
    // Runs the main queue (the account's answers) and lays the view out again.
    void refreshView() {
        // The order matters: answers waiting in the queue change the model first, then the view
        // takes up the changes, and only then is it laid out. Laying out earlier would measure the
        // old state.
        settle();
        harness->settle();
        layOut(*harness);
    }
    // Waits on the queue alone and refreshes the view once afterwards, so a condition should look
    // at the account or the model, not at laid-out items. The view is refreshed even when the
    // condition was not met, and the result tells which it was.
    template <class Condition>
    bool settleUntil(Condition condition) {
        const bool met = testsupport::settleQueueUntil(queue, condition);
        refreshView();
        return met;
    }

    // Looked up at each call, because every `load` brings a new model.
    WeeklyReceiptModel* model() const {
        auto* found = harness->root()->findChild<WeeklyReceiptModel*>("weeklyReceiptModel");
        if (!found) ADD_FAILURE() << "no receipt model";
        return found;
    }
    // The printer is the loader's current item, and a reprint replaces it. Ask again after each
    // change rather than keeping the pointer.
    QQuickItem* printer() const {
        QQuickItem* loader = harness->find("receiptPrinterHolder");
        return loader ? loader->property("item").value<QQuickItem*>() : nullptr;
    }
    QQuickItem* paper() const { return findIn(printer(), "receiptPaper"); }
    QString copyTitle() const { return findIn(harness->find("copyContextButton"), "buttonTitle")->property("text").toString(); }
    QString copySymbol() const { return findIn(harness->find("copyContextButton"), "buttonSymbol")->property("name").toString(); }
    // The Monday of the week last printed automatically, or nothing if none has been. The tab
    // compares against it to decide whether the print moves.
    std::optional<std::string> printedWeek() const { return platform::stringValue(defaults, "receiptPrintedWeek"); }
    void choose(const char* period) { clickItem(*harness, harness->find(QStringLiteral("receiptPeriod_") + period)); }

    // The word-count requests the tab made: those that ask for just one week.
    std::vector<std::string> countedWeeks() const {
        // Repeats and order of arrival are kept, so comparing with an exact list also proves that
        // no week was asked for twice.
        std::vector<std::string> weeks;
        for (const auto& request : service.requestsTo(kCountsPath)) {
            const auto asked = request.jsonBody()["p_weeks"];
            if (asked.size() == 1) weeks.push_back(asked[0].get<std::string>());
        }
        return weeks;
    }
    // Each pair is the week's Monday and the `force` flag, in order of arrival. Requests made by
    // the account's own start are included, not just the tab's.
    std::vector<std::pair<std::string, bool>> overviewRequests() const {
        std::vector<std::pair<std::string, bool>> asked;
        for (const auto& request : service.requestsTo(kOverviewPath))
            asked.emplace_back(request.jsonBody()["week_start"].get<std::string>(), request.jsonBody()["force"].get<bool>());
        return asked;
    }

    // Declared before `harness`, so the directory with the page outlives the view loaded from it.
    QTemporaryDir pageDir;
    // Qt Quick needs a running application object, so this too stands before `harness` and is
    // destroyed after it.
    velmar::testing::OffscreenGuiApplication app;
    // Bound to the base class's service, which is built before this member and destroyed after it.
    testsupport::LoopbackAccountWeeklyOverview weekly{service};
    testsupport::AccountServiceUser user;
    // Monday to word count. Fill it before `signInReal`, which passes it to the service.
    std::map<std::string, std::int64_t> weekWords;
    std::unique_ptr<QmlViewHarness> harness;
};

// What decides is the stored week. The first load finds none and stores 2026-01-05; the second
// finds the same week and stays still. Seven days on, last week is 2026-01-12, which differs from
// the stored one, so the print moves again.
TEST_F(WeeklyReceiptViewTest, TheFirstShowingOfAWeekPrintsLastWeekWithMotionAndLaterOnesAtOnce) {
    account.current = {Kind::signedIn, ""};
    ASSERT_TRUE(load());
    EXPECT_EQ(model()->period(), "lastWeek");
    // True although the view is loaded with reduced motion: whether a print is due and whether
    // motion is allowed are kept apart.
    EXPECT_TRUE(model()->animatePrint());
    EXPECT_EQ(printedWeek(), kLastWeek);
    EXPECT_EQ(model()->heading(), "TÝDENNÍ ÚČTENKA · TÝDEN 2");
    EXPECT_EQ(model()->dateRange(), "5. 1. – 11. 1.");
    EXPECT_TRUE(accessibleProperty(harness->find("receiptPeriod_lastWeek"), "selected").toBool());
    EXPECT_FALSE(accessibleProperty(harness->find("receiptPeriod_thisWeek"), "selected").toBool());
    EXPECT_TRUE(printer()->property("animate").toBool());
    // The paper gets the heading, the dates as its stamp and the paper's two greys.
    ASSERT_TRUE(paper());
    EXPECT_EQ(paper()->property("heading").toString(), "TÝDENNÍ ÚČTENKA · TÝDEN 2");
    EXPECT_EQ(paper()->property("stamp").toString(), "5. 1. – 11. 1.");
    EXPECT_EQ(paper()->property("link").toString(), "");
    EXPECT_EQ(paper()->property("ink").value<QColor>(), QColor::fromRgbF(0.13f, 0.13f, 0.13f));
    EXPECT_EQ(paper()->property("soft").value<QColor>(), QColor::fromRgbF(0.45f, 0.45f, 0.45f));
    // The buttons sit on the printer's face.
    EXPECT_TRUE(findIn(findIn(printer(), "receiptPrinterControls"), "copyContextButton"));
    harness->grab("receipt_tab_first_showing");

    // Shown again in the same week: at once.
    ASSERT_TRUE(load());
    EXPECT_FALSE(model()->animatePrint());
    EXPECT_FALSE(printer()->property("animate").toBool());
    EXPECT_EQ(printedWeek(), kLastWeek);

    // A week later it prints with motion once more.
    clock.setWallTime(kWednesday + hours(24 * 7));
    // It is now 21 January, so the week that was `kThisWeek` has become last week.
    ASSERT_TRUE(load());
    EXPECT_TRUE(model()->animatePrint());
    EXPECT_EQ(printedWeek(), kThisWeek);
}

TEST_F(WeeklyReceiptViewTest, WithMotionTheFirstShowingPushesThePaperOutAndTheNextShowsItWhole) {
    account.current = {Kind::signedIn, ""};
    // Animation time now moves only when the test steps it, so the progress after a given time
    // does not depend on how fast the machine is.
    velmar::testing::ManualAnimationDriver animations;
    // Goes through `printer()` each time, so it still reads the right item after the second load.
    const auto progress = [&] { return printer()->property("progress").toDouble(); };
    const auto runFor = [&](int milliseconds) {
        // Whole steps of 16 ms, rounded up: 1000 gives 63 steps or 1008 ms, and 2300 gives 144
        // steps or 2304 ms. The paper must therefore still be moving at 1008 ms and be fully out
        // by 3312 ms. The scheduler and the animations have separate clocks, so both are moved in
        // each step.
        for (int done = 0; done < milliseconds; done += 16) {
            scheduler.advance(std::chrono::milliseconds(16));
            animations.step(16);
        }
    };
    ASSERT_TRUE(load(false));
    ASSERT_TRUE(printer());
    EXPECT_EQ(progress(), 0);
    runFor(1000);
    EXPECT_GT(progress(), 0);
    EXPECT_LT(progress(), 1);
    runFor(2300);
    EXPECT_EQ(progress(), 1);

    // The same week again: whole at once.
    ASSERT_TRUE(load(false));
    EXPECT_EQ(progress(), 1);
    // The driver is local to this test and would go before the fixture's view, so the view is
    // taken down while the driver still exists.
    harness.reset();
}

TEST_F(WeeklyReceiptViewTest, ChangingThePeriodReprintsWithMotionButLeavesThePrintedWeek) {
    // With last week already marked as printed the tab opens without motion, so any motion seen
    // later comes from the change of period.
    defaults.setValue("receiptPrintedWeek", kLastWeek);
    account.current = {Kind::signedIn, ""};
    ASSERT_TRUE(load());
    ASSERT_FALSE(model()->animatePrint());
    // A `QPointer` becomes null when its item is destroyed, which lets the test tell a replaced
    // printer from one that was merely updated.
    QPointer<QQuickItem> first = printer();
    const QString firstKey = model()->printKey();

    // The period already chosen: nothing.
    choose("lastWeek");
    EXPECT_EQ(model()->printKey(), firstKey);
    EXPECT_FALSE(model()->animatePrint());
    EXPECT_EQ(printer(), first.data());

    choose("thisWeek");
    EXPECT_EQ(model()->period(), "thisWeek");
    EXPECT_TRUE(accessibleProperty(harness->find("receiptPeriod_thisWeek"), "selected").toBool());
    EXPECT_NE(model()->printKey(), firstKey);
    EXPECT_TRUE(model()->animatePrint());
    // Items released with `deleteLater` stay alive until their deferred delete event is delivered.
    // Without this call the old printer could still exist at the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull()) << "a fresh printer replaces the old one";
    ASSERT_TRUE(printer());
    EXPECT_TRUE(printer()->property("animate").toBool());
    // Only the automatic print moves the stored week on; a print the user asked for by changing
    // the period does not.
    EXPECT_EQ(printedWeek(), kLastWeek);
    EXPECT_EQ(model()->heading(), "TÝDENNÍ ÚČTENKA · TÝDEN 3");
    // The running week ends today, Wednesday the 14th, not on its Sunday.
    EXPECT_EQ(model()->dateRange(), "12. 1. – 14. 1.");

    choose("month");
    EXPECT_EQ(model()->heading(), "ÚČTENKA · 30 DNÍ");
    // The range starts 30 days before today: 15 December plus 30 days is 14 January.
    EXPECT_EQ(model()->dateRange(), "15. 12. – 14. 1.");
    // The 30 days are not a week, so there is no Monday to look a summary up by, and the paper
    // must not carry one over from the week shown before.
    EXPECT_EQ(model()->weekKey(), "");
    EXPECT_TRUE(model()->summary().isNull());
    ASSERT_TRUE(paper());
    EXPECT_EQ(paper()->property("heading").toString(), "ÚČTENKA · 30 DNÍ");
    EXPECT_EQ(paper()->property("stamp").toString(), "15. 12. – 14. 1.");
    EXPECT_FALSE(paper()->property("hasSummary").toBool());
    harness->grab("receipt_tab_month");

    // Print again replaces the printer too.
    QPointer<QQuickItem> monthPrinter = printer();
    const QString monthKey = model()->printKey();
    clickItem(*harness, harness->find("printAgainButton"));
    EXPECT_NE(model()->printKey(), monthKey);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(monthPrinter.isNull());
}

TEST_F(WeeklyReceiptViewTest, TheReceiptAddsUpThePeriodFromTheLocalStores) {
    account.current = {Kind::signedIn, ""};
    // The stores are filled before the tab exists; `load` then finds this controller and keeps it.
    make();
    history->setPersistent(true);
    // Two dictations last week, one this week.
    clock.setWallTime(utc(2026, 1, 7, 11));
    usage->record(300, 120, clock.wallNow());
    // The spaces around the name are deliberate: the receipt must list this app as "Mail".
    history->add("jedna dvě tři", "success", std::string("accessibility"), std::string(" Mail "), std::nullopt);
    history->add("čtyři pět", "success", std::string("accessibility"), std::string("Poznámky"), std::nullopt);
    clock.setWallTime(kWednesday);
    usage->record(50, 30, clock.wallNow());
    // The same app in the other week. If the period were not applied, Mail would show 4 words
    // instead of 3.
    history->add("šest", "success", std::string("accessibility"), std::string("Mail"), std::nullopt);
    ASSERT_TRUE(load());
    // The figures have two sources. The total of 300 words and 120 seconds comes from the usage
    // record, while the words per app are counted from the history texts, three for Mail and two
    // for Poznámky.
    QVariantMap stats = model()->stats();
    EXPECT_EQ(stats["words"].toLongLong(), 300);
    EXPECT_EQ(stats["seconds"].toDouble(), 120);
    QStringList apps;
    for (const QVariant& app : stats["topApps"].toList())
        apps << app.toMap()["name"].toString() + " " + QString::number(app.toMap()["words"].toLongLong());
    EXPECT_EQ(apps, (QStringList{"Mail 3", "Poznámky 2"}));
    harness->grab("receipt_tab_figures");

    // A new dictation of this week changes this week's receipt at once.
    choose("thisWeek");
    EXPECT_EQ(model()->stats()["words"].toLongLong(), 50);
    // No reload and no new choice of period: the open tab has to follow the store by itself, from
    // 50 to 75 words.
    usage->record(25, 10, clock.wallNow());
    refreshView();
    EXPECT_EQ(model()->stats()["words"].toLongLong(), 75);
}

TEST_F(WeeklyReceiptViewTest, CopyingPutsTheContextOnTheClipboardAndConfirmsItFor2Point5Seconds) {
    account.current = {Kind::signedIn, ""};
    make();
    history->setPersistent(true);
    history->add("Napsat zprávu o vydání", "success", std::string("accessibility"), std::string("Mail"), std::nullopt);
    // The entry was made on 14 January. Moving on a week puts it into last week, 12 to 18 January,
    // the period the tab opens with.
    clock.setWallTime(kWednesday + hours(24 * 7));
    ASSERT_TRUE(load());
    EXPECT_EQ(copyTitle(), "Zkopírovat kontext pro Claude");
    EXPECT_EQ(copySymbol(), "doc.on.doc");

    clickItem(*harness, harness->find("copyContextButton"));
    ASSERT_EQ(history->entries().size(), 1u);
    // Built with the same function from the model's own figures and range, so this checks that the
    // button passes the right label, entries, limits and calendar, not how the text is worded.
    const std::string expected =
        WeekReceipt::context("týden 12. 1. – 18. 1.", model()->currentStats(), std::nullopt,
                             {WeekReceipt::Entry{history->entries().front().createdAt, std::string("Mail"),
                                                 "Napsat zprávu o vydání"}},
                             model()->range().from, model()->range().to, 120000, LocalCalendar::forZone(kPrague));
    EXPECT_EQ(pasteboard.plainText(), expected);
    // Guards the index below, which would wrap around with fewer than two writes. The entry before
    // the last must be the clear, so old contents are dropped before the text is put in.
    ASSERT_GE(pasteboard.writes().size(), 2u);
    EXPECT_EQ(pasteboard.writes()[pasteboard.writes().size() - 2], "clear");
    EXPECT_EQ(copyTitle(), "Zkopírováno, vlož do Claude (Ctrl+V)");
    EXPECT_EQ(copySymbol(), "checkmark");
    harness->grab("receipt_tab_copied");

    // A second press 2 s later: the confirmation still ends 2.5 s after the first.
    advance(2.0);
    clickItem(*harness, harness->find("copyContextButton"));
    advance(0.4);
    refreshView();
    EXPECT_EQ(copyTitle(), "Zkopírováno, vlož do Claude (Ctrl+V)");
    advance(0.2);
    refreshView();
    EXPECT_EQ(copyTitle(), "Zkopírovat kontext pro Claude");
    // The second press's own reset comes later and changes nothing.
    advance(2.5);
    refreshView();
    EXPECT_EQ(copyTitle(), "Zkopírovat kontext pro Claude");
}

TEST_F(WeeklyReceiptViewTest, CopiedIsShownOnlyWhenTheClipboardReallyHoldsTheText) {
    account.current = {Kind::signedIn, ""};
    make();
    ASSERT_TRUE(load());

    // The write fails: no confirmation.
    pasteboard.setStringFails = true;
    clickItem(*harness, harness->find("copyContextButton"));
    EXPECT_FALSE(model()->copied());
    EXPECT_EQ(copyTitle(), "Zkopírovat kontext pro Claude");

    // A confirmed copy, then one that leaves the clipboard empty: the confirmation goes at once
    // rather than asking the user to paste nothing.
    pasteboard.setStringFails = false;
    clickItem(*harness, harness->find("copyContextButton"));
    EXPECT_TRUE(model()->copied());
    // The clipboard is cleared before the write, so when the write fails the text of the earlier
    // copy is gone too and the old confirmation would no longer be true.
    pasteboard.setStringFails = true;
    clickItem(*harness, harness->find("copyContextButton"));
    EXPECT_EQ(pasteboard.itemCount(), 0u);
    EXPECT_FALSE(model()->copied());
    EXPECT_EQ(copyTitle(), "Zkopírovat kontext pro Claude");
}

TEST_F(WeeklyReceiptViewTest, WithTheSummaryOffThePanelOffersItAndSwitchingItOnWritesTheWeek) {
    // Exactly enough words for a summary, so the only thing holding it back is that it is switched
    // off.
    weekWords[kLastWeek] = 8000;
    signInReal(nullptr);
    ASSERT_TRUE(load());
    // The scope is an optional inside an optional. The outer one says it has been read, the inner
    // one is empty when the summary is off, so `has_value()` holds here even though nothing is
    // switched on.
    ASSERT_TRUE(settleUntil([&] { return realAccount->overviewScope().has_value() && !realAccount->overviewScopeBusy(); }));
    EXPECT_EQ(model()->panel()["kind"], "offer");
    EXPECT_TRUE(harness->shown("summaryOffer"));
    EXPECT_EQ(harness->text("summaryOfferText"),
              "Souhrn týdne: AI projde texty týdne a napíše na účtenku tři body. Texty týdne se kvůli tomu odešlou "
              "AI; vypnout ho můžete v Nastavení › Soukromí.");
    EXPECT_LE(harness->geometry("summaryOfferText").width(), 460);
    EXPECT_EQ(harness->find("summaryOfferButton")->property("text").toString(), "Zapnout souhrn týdne");
    // The words are counted even while the summary is off, once and only for the week on show.
    EXPECT_EQ(countedWeeks(), std::vector<std::string>{kLastWeek});
    EXPECT_TRUE(model()->summary().isNull());
    harness->grab("weekly_summary_offer");

    clickItem(*harness, harness->find("summaryOfferButton"));
    ASSERT_TRUE(settleUntil([&] { return !model()->summary().isNull(); }));
    EXPECT_EQ(realAccount->overviewScope(), std::optional<std::optional<std::string>>(std::string("all")));
    const auto asked = overviewRequests();
    ASSERT_FALSE(asked.empty());
    // Counts one exact pair rather than comparing the whole list, so requests for other weeks do
    // not matter. The week must be asked for once, without force.
    EXPECT_EQ(std::count(asked.begin(), asked.end(), std::pair<std::string, bool>{kLastWeek, false}), 1);
    EXPECT_EQ(model()->summary().toMap()["topics"].toStringList(), QStringList{"Velmar"});
    EXPECT_EQ(model()->panel()["kind"], "none");
    EXPECT_FALSE(harness->shown("weeklySummaryPanel"));
    // The summary is printed on the receipt instead.
    ASSERT_TRUE(paper());
    EXPECT_TRUE(paper()->property("hasSummary").toBool());
    harness->grab("receipt_tab_with_summary");
}

TEST_F(WeeklyReceiptViewTest, AShortWeekShowsTheThresholdWithCzechGroupingAndStartsNothing) {
    // One word below the 8000 needed.
    weekWords[kLastWeek] = 7999;
    signInReal("all");
    // Taken after signing in, so whatever the account's own start asked for is not counted against
    // the tab.
    const std::size_t before = service.requestsTo(kOverviewPath).size();
    ASSERT_TRUE(load());
    ASSERT_TRUE(settleUntil([&] { return realAccount->weekWordCounts().contains(kLastWeek); }));
    EXPECT_EQ(model()->panel()["kind"], "threshold");
    EXPECT_EQ(harness->text("summaryLineText"), QString::fromUtf8("Souhrn týdne vznikne od 8\u00a0000 slov (teď 7\u00a0999)."));
    EXPECT_FALSE(harness->shown("summaryRetry"));
    EXPECT_EQ(service.requestsTo(kOverviewPath).size(), before);
    harness->grab("weekly_summary_threshold");

    // The period already chosen: no reload.
    const std::size_t counts = service.requestsTo(kCountsPath).size();
    choose("lastWeek");
    refreshView();
    EXPECT_EQ(service.requestsTo(kCountsPath).size(), counts);

    // The 30 days show nothing and ask for nothing more.
    choose("month");
    refreshView();
    EXPECT_FALSE(harness->shown("weeklySummaryPanel"));
    EXPECT_EQ(service.requestsTo(kCountsPath).size(), counts);
    EXPECT_EQ(service.requestsTo(kOverviewPath).size(), before);
}

TEST_F(WeeklyReceiptViewTest, ChoosingThisWeekWithEnoughWordsStartsItsSummaryOnce) {
    // The account's own pass leaves the running week alone; only the tab asks for it.
    weekWords[kThisWeek] = 8000;
    signInReal("all");
    ASSERT_TRUE(load());
    // The tab opens on last week, which was given no words, so nothing may have been requested
    // before the period is changed.
    EXPECT_TRUE(overviewRequests().empty());
    choose("thisWeek");
    ASSERT_TRUE(settleUntil([&] { return !model()->summary().isNull(); }));
    // Last week was counted on opening and this week on choosing it, each once.
    EXPECT_EQ(countedWeeks(), (std::vector<std::string>{kLastWeek, kThisWeek}));
    EXPECT_EQ(overviewRequests(), (std::vector<std::pair<std::string, bool>>{{kThisWeek, false}}));
    EXPECT_FALSE(harness->shown("weeklySummaryPanel"));
    harness->grab("receipt_tab_this_week_summary");
}

TEST_F(WeeklyReceiptViewTest, WhileTheSummaryIsWrittenTheNoteShows) {
    weekWords[kLastWeek] = 9000;
    // The account's start or the tab asks first; either way the week stays busy.
    service.stallNext(kOverviewPath);
    signInReal("all");
    ASSERT_TRUE(load());
    ASSERT_TRUE(settleUntil([&] { return realAccount->overviewBusyWeeks().contains(kLastWeek); }));
    EXPECT_EQ(model()->panel()["kind"], "writing");
    EXPECT_TRUE(harness->shown("summaryProgress"));
    EXPECT_EQ(harness->text("summaryLineText"), "Píšu souhrn týdne…");
    harness->grab("weekly_summary_writing");
}

TEST_F(WeeklyReceiptViewTest, AFailedSummaryShowsTheNoticeUntilTheRetryAsksAgainWithForce) {
    weekWords[kLastWeek] = 9000;
    // Only the next request fails, so the retry further down gets a normal answer. It has to be
    // set before signing in, which may already send that request.
    service.failNext(kOverviewPath, 500, {{"error", "boom"}});
    signInReal("all");
    ASSERT_TRUE(load());
    ASSERT_TRUE(settleUntil([&] { return realAccount->overviewErrors().contains(kLastWeek); }));
    EXPECT_EQ(model()->panel()["kind"], "failure");
    EXPECT_EQ(harness->text("summaryLineText"), "Souhrn týdne se teď nepodařilo připravit.");
    EXPECT_TRUE(harness->shown("summaryRetry"));
    EXPECT_EQ(harness->text("summaryRetry"), "Zkusit znovu");
    harness->grab("weekly_summary_failure");

    // The failed week is not retried on its own, even when its count arrives again.
    const std::size_t asked = overviewRequests().size();
    const std::size_t counted = service.requestsTo(kCountsPath).size();
    realAccount->loadWeeklyWordCounts({kLastWeek});
    // Waits until the service has received the extra count request; otherwise the check below
    // could pass merely because nothing had happened yet.
    ASSERT_TRUE(service.waitForRequestsTo(kCountsPath, counted + 1));
    refreshView();
    EXPECT_EQ(overviewRequests().size(), asked);

    clickItem(*harness, harness->find("summaryRetry"));
    ASSERT_TRUE(settleUntil([&] { return !model()->summary().isNull(); }));
    // The retry is the latest request and carries `force`, unlike the ones the tab sends by
    // itself.
    EXPECT_EQ(overviewRequests().back(), (std::pair<std::string, bool>{kLastWeek, true}));
    EXPECT_FALSE(harness->shown("weeklySummaryPanel"));
}

// Both buttons lie on the printer's face, clear of its slot, before and after a copy.
TEST_F(WeeklyReceiptViewTest, TheButtonsLieInsideThePrinterFaceAndLeaveTheSlotFree) {
    account.current = {Kind::signedIn, ""};
    make();
    history->add("Napsat zprávu o vydání", "success", std::string("accessibility"), std::string("Mail"), std::nullopt);
    clock.setWallTime(kWednesday + hours(24 * 7));
    ASSERT_TRUE(loadOnPane());
    // The order counts: the second round presses the button and measures the longer confirmation
    // title, which must fit on the face as well.
    for (const bool copied : {false, true}) {
        SCOPED_TRACE(copied ? "copied" : "before the copy");
        if (copied) {
            clickItem(*harness, harness->find("copyContextButton"));
            refreshView();
            ASSERT_EQ(copyTitle(), "Zkopírováno, vlož do Claude (Ctrl+V)");
        }
        // Read anew in each round, since the new title can change the layout.
        const QRectF body = harness->geometry("receiptPrinterBody");
        const QRectF slot = harness->geometry("receiptPrinterSlot");
        for (const char* name : {"copyContextButton", "printAgainButton"}) {
            const QRectF button = harness->geometry(name);
            EXPECT_GE(button.left() - body.left(), 12) << name;
            EXPECT_GE(body.right() - button.right(), 12) << name;
            EXPECT_GE(button.top() - body.top(), 8) << name;
            // The vertical coordinate grows downwards, so a button's lower edge must not pass the
            // slot's upper edge.
            EXPECT_LE(button.bottom(), slot.top()) << name << " covers the slot";
        }
        // The slot reaches 2 units below the printer's body.
        EXPECT_EQ(slot.bottom() - body.bottom(), 2);
        harness->grab(copied ? "receipt_tab_buttons_copied" : "receipt_tab_buttons");
    }
}

// On the white pane the period switch lies on a dark track: every label stands out from its
// capsule and the switch from the pane.
TEST_F(WeeklyReceiptViewTest, ThePeriodSwitchReadsOnTheWhitePane) {
    account.current = {Kind::signedIn, ""};
    ASSERT_TRUE(loadOnPane());
    const QImage image = harness->grab("receipt_period_switch_on_pane");
    const QRectF track = harness->geometry("receiptPeriodSwitch");
    // Sampled 6 above the switch, in the strip left by the page's offset. It must be pure white,
    // or the contrast below would be measured against something else.
    const QColor pane = image.pixelColor(QPointF(track.center().x(), track.top() - 6).toPoint());
    ASSERT_EQ(pane, QColor(Qt::white));
    // Just inside the left edge at half height, to hit the track itself and not a capsule or a
    // label.
    const QColor trackColour = image.pixelColor(QPointF(track.left() + 2, track.center().y()).toPoint());
    EXPECT_GE(velmar::testing::contrastRatio(trackColour, pane), 3) << "the switch stands out from the pane";
    for (const char* id : {"thisWeek", "lastWeek", "month"}) {
        QQuickItem* choice = harness->find(QStringLiteral("receiptPeriod_") + id);
        ASSERT_TRUE(choice) << id;
        // Positions are mapped to the root because the picture shows the whole root. They are used
        // directly as pixel positions, so the picture must have one pixel per unit.
        const QRectF capsule = choice->mapRectToItem(harness->root(), QRectF(0, 0, choice->width(), choice->height()));
        // Near the capsule's left end, beside the label, so this is the colour the text stands on.
        // It is sampled per choice because the selected capsule may differ from the others.
        const QColor behind = image.pixelColor(QPointF(capsule.left() + 4, capsule.center().y()).toPoint());
        QQuickItem* label = findIn(choice, "receiptPeriodLabel");
        const QRectF text = label->mapRectToItem(harness->root(), QRectF(0, 0, label->width(), label->height()));
        // Takes the strongest contrast within the label's box, since smoothed letter edges blend
        // into the background and would give too low a value.
        EXPECT_GE(velmar::testing::strongestContrast(image, text, behind), 4.5) << id;
    }
}

}  // namespace
}  // namespace velmar::insights
