// The dictation tab over a real controller and its stores: what a new user sees, the figures at
// an injected moment in Prague across a daylight-saving change, when the top applications card
// shows, and that a finished dictation changes every card at once.
#include <chrono>
#include <string>

#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include "app/controller/testing/app_controller_harness.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/workspace/design/design_qml_objects.h"
#include "app/insights/dictation_insights_model.h"
#include "app/insights/insights_qml_types.h"

namespace velmar::insights {
namespace {

using namespace std::chrono;
using controllertest::AppControllerHarness;
using velmar::testing::QmlViewHarness;

constexpr QSize kWindow{860, 1040};

class DictationInsightsViewTest : public AppControllerHarness {
protected:
    DictationInsightsViewTest() {
        registerInsightsQmlTypes();
        // The tab as the insights pane holds it, on the modal's canvas.
        testsupport::writeFile(temp.path() / "InsightsPage.qml", R"(
import QtQuick
import Velmar.Design as Design
import Velmar.Insights
Rectangle {
    id: page
    required property var controller
    color: Design.Palette.canvas
    DictationInsights {
        x: 28
        y: 24
        width: page.width - 56
        controller: page.controller
    }
}
)");
    }

    QQuickItem* load(const QUrl& url) {
        QQuickItem* root = harness.load(url, {{"controller", QVariant::fromValue<QObject*>(controller.get())}}, kWindow);
        layOut();
        return root;
    }
    QQuickItem* loadPage() {
        return load(QUrl::fromLocalFile(QString::fromStdString((temp.path() / "InsightsPage.qml").string())));
    }
    void layOut() {
        harness.settle();
        harness.window()->grabWindow();
        harness.settle();
    }
    DictationInsightsModel* figures() const {
        auto* model = harness.root()->findChild<DictationInsightsModel*>("dictationInsightsModel");
        if (!model) ADD_FAILURE() << "no figures model";
        return model;
    }
    void useZone(const char* zone) {
        figures()->setTimeZone(QString::fromUtf8(zone));
        layOut();
    }
    QString text(const char* name) const { return harness.text(QString::fromUtf8(name)); }
    bool shown(const char* name) const { return harness.shown(QString::fromUtf8(name)); }
    std::string applicationNames() const {
        QStringList names;
        for (const QVariant& application : figures()->topApplications())
            names << application.toMap().value("name").toString() + " " +
                         QString::number(application.toMap().value("words").toLongLong());
        return names.join(", ").toStdString();
    }
    void addHistory(std::optional<std::string> name, std::optional<std::string> bundle, const char* text) {
        history->add(text, "success", std::string("accessibility"), std::move(name), std::move(bundle));
        layOut();
    }

    velmar::testing::OffscreenGuiApplication app;
    QmlViewHarness harness;
};

TEST_F(DictationInsightsViewTest, ANewUserSeesEveryCardWithoutData) {
    make();
    // Built as the insights pane builds it: with the controller alone.
    ASSERT_TRUE(load(insightsComponentUrl("DictationInsights.qml")));
    EXPECT_EQ(text("timeSavedTitle"), "Začněte měřit ušetřený čas");
    EXPECT_EQ(text("timeSavedFigureLead"), "0");
    EXPECT_FALSE(shown("timeSavedBars"));
    EXPECT_EQ(text("speedNumber"), "—");
    EXPECT_EQ(text("speedHeadline"), "První diktát ukáže tempo.");
    EXPECT_FALSE(shown("speedWeekLine"));
    EXPECT_EQ(figures()->totalWords(), 0);
    EXPECT_TRUE(figures()->topApplications().isEmpty());
    EXPECT_FALSE(shown("topApplicationsFrame"));
    // The books card at zero words.
    ASSERT_TRUE(shown("booksCard"));
    EXPECT_EQ(harness.find("booksCard")->property("totalWords").toDouble(), 0);
    // The time-saved card across the whole width, then the speed and the books card sharing a row.
    const QRectF timeSaved = harness.geometry("timeSavedCard");
    const QRectF speed = harness.geometry("speedCard");
    const QRectF books = harness.geometry("booksCard");
    EXPECT_EQ(timeSaved.width(), kWindow.width());
    EXPECT_EQ(speed.top(), timeSaved.bottom() + 16);
    EXPECT_EQ(books.top(), speed.top());
    EXPECT_EQ(speed.width(), (kWindow.width() - 16) / 2.0);
    EXPECT_EQ(books.width(), speed.width());
    EXPECT_EQ(books.left(), speed.right() + 16);
    // Nothing of its own below the cards.
    EXPECT_EQ(harness.root()->implicitHeight(), std::max(speed.bottom(), books.bottom()));
}

TEST_F(DictationInsightsViewTest, TheWeekIsTakenInTheUsersCalendarAtTheControllersMoment) {
    // 00:10 on Saturday 4 April 2026 in Prague; the clocks went forward on Sunday 29 March.
    clock.setWallTime(system_clock::time_point(sys_days(2026y / 4 / 3)) + hours(22) + minutes(10));
    make();
    ASSERT_TRUE(loadPage());
    useZone("Europe/Prague");
    harness.grab("dictation_insights_empty");
    usage->mergeCloudRows({{"2026-03-29", 400, 300, 2}, {"2026-03-28", 1000, 10, 1}});
    layOut();
    // Sunday is the oldest day of the week, Saturday before it is out.
    EXPECT_EQ(figures()->weekWords(), 400);
    EXPECT_EQ(figures()->totalWords(), 1400);
    EXPECT_EQ(text("timeSavedTitle"), "Kolik času jste si vzali zpět");
    EXPECT_EQ(text("timeSavedFigureLead"), "5");
    EXPECT_EQ(text("timeSavedTypingBarTime"), "10 min");
    EXPECT_EQ(text("timeSavedDictationBarTime"), "5 min");
    EXPECT_EQ(text("speedNumber"), "80");
    EXPECT_EQ(text("speedHeadline"), "≈ 2.0× rychlejší");
    EXPECT_EQ(text("speedWeekLine"), "Diktování tento týden zabralo 5 min.");
    harness.grab("dictation_insights_week");

    // In UTC the same moment is still Friday 3 April, so Saturday 28 March is in the week.
    useZone("UTC");
    EXPECT_EQ(figures()->weekWords(), 1400);
    EXPECT_EQ(text("speedNumber"), "271");

    // The window moves on with the clock, at the next change.
    useZone("Europe/Prague");
    clock.setWallTime(system_clock::time_point(sys_days(2026y / 4 / 4)) + hours(22) + minutes(10));
    figures()->refresh();
    layOut();
    EXPECT_EQ(figures()->weekWords(), 0);
    EXPECT_EQ(text("timeSavedTitle"), "Začněte měřit ušetřený čas");
    EXPECT_EQ(text("speedNumber"), "—");
    EXPECT_EQ(figures()->totalWords(), 1400);
}

TEST_F(DictationInsightsViewTest, TheTopApplicationsCardNeedsAnEntryWithAnApplicationName) {
    make();
    history->setPersistent(true);
    usage->mergeCloudRows({{"2025-01-01", 400, 300, 2}});
    ASSERT_TRUE(loadPage());
    addHistory(std::nullopt, std::nullopt, "bez aplikace");
    addHistory(std::string(""), std::string("org.example.none"), "prázdné jméno");
    EXPECT_TRUE(figures()->topApplications().isEmpty());
    EXPECT_FALSE(shown("topApplicationsFrame"));
    EXPECT_TRUE(shown("booksCard"));

    addHistory(std::string("Poznámky"), std::string("org.example.notes"), "první  dvě");
    ASSERT_EQ(figures()->topApplications().size(), 1);
    EXPECT_EQ(figures()->topApplications().front().toMap(),
              (QVariantMap{{"name", "Poznámky"}, {"bundleID", "org.example.notes"}, {"words", 2.0}}));
    ASSERT_TRUE(shown("topApplicationsFrame"));
    EXPECT_TRUE(shown("applicationRow0"));
    EXPECT_EQ(text("applicationName"), "Poznámky");
    EXPECT_EQ(text("applicationWords"), "2 slova");
    // The card in its white frame, a row below the speed and the books card.
    const QRectF frame = harness.geometry("topApplicationsFrame");
    EXPECT_EQ(frame.top(), std::max(harness.geometry("speedCard").bottom(), harness.geometry("booksCard").bottom()) + 16);
    EXPECT_EQ(frame.width(), kWindow.width() - 56);
    EXPECT_EQ(harness.geometry("topApplicationsCard").left(), frame.left() + 22);

    for (const char* name : {"Editor", "Pošta", "Terminál", "Prohlížeč"})
        addHistory(std::string(name), std::nullopt, "jedno");
    addHistory(std::string("Editor"), std::nullopt, "ještě dvě slova");
    // Of the ties, the applications dictated into most recently come first.
    EXPECT_EQ(applicationNames(), "Editor 4, Poznámky 2, Prohlížeč 1, Terminál 1");
    EXPECT_TRUE(figures()->topApplications().at(0).toMap().value("bundleID").isNull());
    EXPECT_TRUE(shown("applicationRow3"));
    EXPECT_EQ(velmar::testing::findIn(harness.root(), "applicationRow4"), nullptr);

    // A long dictation: its count grouped the Czech way, with a no-break space.
    std::string words;
    for (int i = 0; i < 12344; ++i) words += "slovo ";
    addHistory(std::string("Pošta"), std::nullopt, words.c_str());
    EXPECT_EQ(applicationNames(), "Pošta 12345, Editor 4, Poznámky 2, Prohlížeč 1");
    EXPECT_EQ(text("applicationWords").toStdString(), "12\xC2\xA0" "345 slov");
    harness.grab("dictation_insights_applications");

    history->clear();
    layOut();
    EXPECT_TRUE(figures()->topApplications().isEmpty());
    EXPECT_FALSE(shown("topApplicationsFrame"));
}

TEST_F(DictationInsightsViewTest, TheBooksCardKeepsThePickedBookWhileTheTabLives) {
    make();
    ASSERT_TRUE(loadPage());
    useZone("UTC");
    QQuickItem* books = harness.find("booksCard");
    EXPECT_EQ(books->property("selectedBook").toInt(), -1);
    books->setProperty("selectedBook", 2);
    usage->mergeCloudRows({{"2025-01-01", 12345, 3000, 20}});
    layOut();
    // The same card, with the new total and the book still picked.
    EXPECT_EQ(harness.find("booksCard"), books);
    EXPECT_EQ(books->property("totalWords").toDouble(), 12345);
    EXPECT_EQ(books->property("selectedBook").toInt(), 2);
    // Picking a book redraws the tab: the week is taken at the clock's moment again.
    EXPECT_EQ(figures()->weekWords(), 12345);
    clock.setWallTime(clock.wallNow() + hours(24 * 7));
    books->setProperty("selectedBook", 1);
    layOut();
    EXPECT_EQ(figures()->weekWords(), 0);
    EXPECT_EQ(text("speedNumber"), "—");
    // A tab made anew starts without a pick.
    ASSERT_TRUE(loadPage());
    EXPECT_EQ(harness.find("booksCard")->property("selectedBook").toInt(), -1);
    EXPECT_EQ(harness.find("booksCard")->property("totalWords").toDouble(), 12345);
}

TEST_F(DictationInsightsViewTest, AFinishedDictationChangesTheCardsAtOnce) {
    make().start();
    settle();
    history->setPersistent(true);
    ASSERT_TRUE(loadPage());
    // The harness's usage store keeps its days in UTC.
    useZone("UTC");
    EXPECT_EQ(text("speedNumber"), "—");
    const QString titleBefore = text("timeSavedTitle");

    provider->finalText = "Ahoj světe, jak se máš";
    controller->handlePress(now());
    settle();
    for (int i = 0; i < 20; ++i) {
        sendChunk();
        advance(0.1);
    }
    controller->handleRelease(now());
    settle();
    layOut();

    ASSERT_FALSE(usage->summary().days.empty());
    const auto wpm = usage->summary().wordsPerMinute(clock.wallNow(), LocalCalendar::forZone("UTC"));
    ASSERT_TRUE(wpm);
    EXPECT_EQ(figures()->weekWords(), usage->summary().totalWords());
    EXPECT_EQ(figures()->totalWords(), usage->summary().totalWords());
    EXPECT_EQ(text("speedNumber"), QString::number(*wpm));
    EXPECT_NE(text("timeSavedTitle"), titleBefore);
    EXPECT_EQ(text("timeSavedTitle"), "Kolik času jste si vzali zpět");
    EXPECT_EQ(text("timeSavedCaption"), "ušetřeno za 7 dní");
    ASSERT_FALSE(history->entries().empty());
    EXPECT_EQ(applicationNames(), "Editor " + std::to_string(countWords(history->entries().front().text)));
    harness.grab("dictation_insights_after_dictation");
}

}  // namespace
}  // namespace velmar::insights
