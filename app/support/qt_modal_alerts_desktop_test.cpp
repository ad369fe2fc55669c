/*
 * Answers QtModalAlerts with pointer and key input sent from inside the alert's own event loop.
 * Since `run` blocks until the alert is answered, a test hands runAnswering a callback; a polling
 * timer that fires in that loop waits for the window, copies its contents into `seen` and then
 * calls the callback. The tests compare the returned button index, or its absence, with what they
 * expect.
 */
#include "app/support/qt_modal_alerts.h"

#include <cstdint>
#include <functional>
#include <memory>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QWindow>

#include <X11/keysym.h>

#include <gtest/gtest.h>

#include "app/support/testing/quick_items.h"
#include "app/support/testing/xcb_gui_test.h"
#include "platform/desktop/x11/testing/x11_test_keyboard.h"

namespace velmar {
namespace {

class QtModalAlertsDesktopTest : public testing::XcbGuiTest {
protected:
    // Runs `alert` while `answer` acts on the shown window from inside its event loop; the
    // window and what the checks saw are left in `seen`.
    struct Seen {
        // Nothing resets these between runs, and `buttons` is appended to, so the labels can be
        // compared only in a test that runs a single alert.
        bool shown = false;
        bool modal = false;
        QString message;
        QString informative;
        QStringList buttons;
    };
    std::optional<std::size_t> runAnswering(const platform::ModalAlert& alert,
                                            const std::function<void(QQuickWindow&)>& answer) {
        // These locals are captured by reference; that holds because `run` returns only after the
        // alert is answered.
        QElapsedTimer waited;
        waited.start();
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QQuickWindow* window = QtModalAlerts::current();
            // No window yet, or one not on screen: the next tick, 20 ms later, looks again.
            if (!window || !window->isExposed()) {
                if (waited.elapsed() > 5000) ADD_FAILURE() << "the alert never showed";
                return;
            }
            // Stopped before `answer`, which may spin the event loop itself and would otherwise
            // re-enter this handler.
            poll.stop();
            seen.shown = true;
            seen.modal = QGuiApplication::modalWindow() == window && window->modality() == Qt::ApplicationModal;
            seen.message = text(*window, "alertMessage");
            seen.informative = text(*window, "alertInformativeText");
            // Names count up from 0 and the first missing one ends the loop: with two buttons,
            // alertButton2 is not found.
            for (int i = 0; QQuickItem* button = testing::itemNamed(*window, QString("alertButton%1").arg(i)); ++i) {
                seen.buttons << button->childItems().first()->property("text").toString();
            }
            answer(*window);
            // An answer that did not land must not leave the test waiting for ever.
            QTimer::singleShot(3000, window, [window] {
                ADD_FAILURE() << "the alert was not answered";
                window->close();
            });
        });
        poll.start();
        // Blocks here; the polling above happens inside this call.
        return alerts.run(alert);
    }
    static QString text(QQuickWindow& window, const QString& name) {
        QQuickItem* found = testing::itemNamed(window, name);
        // A missing item reads as an empty string, so comparing with a non-empty text also proves
        // that the item exists.
        return found ? found->property("text").toString() : QString();
    }
    // Through the X server's pointer and keyboard, as the user would answer.
    void click(QQuickWindow& window, const QString& name) {
        const QPoint at = testing::centreOnScreen(window, name);
        pointer.click(at.x(), at.y());
    }
    void type(std::uint32_t keysym) {
        // EXPECT rather than ASSERT, so the release is still sent when the press fails.
        EXPECT_TRUE(keyboard.press(keysym));
        EXPECT_TRUE(keyboard.release(keysym));
    }

    platform::X11TestKeyboard keyboard;
    QtModalAlerts alerts;
    Seen seen;
    // The markup in the informative text would vanish from `seen` or change if it were taken as
    // rich text.
    const platform::ModalAlert question{"Propojit Velmar s Claude Code?", "Velmar přidá <b>hook</b>.",
                                        {"Propojit", "Zrušit"}};
};

TEST_F(QtModalAlertsDesktopTest, ShowsTheAlertModallyAndAnswersTheButtonClicked) {
    // The second button, so that the expected 1 cannot be mistaken for the default button's 0.
    const auto answer = runAnswering(question, [this](QQuickWindow& window) { click(window, "alertButton1"); });
    EXPECT_EQ(answer, std::optional<std::size_t>(1));
    EXPECT_TRUE(seen.shown);
    EXPECT_TRUE(seen.modal);
    EXPECT_EQ(seen.message, "Propojit Velmar s Claude Code?");
    EXPECT_EQ(seen.informative, "Velmar přidá <b>hook</b>.") << "shown as plain text";
    EXPECT_EQ(seen.buttons, QStringList({"Propojit", "Zrušit"}));
    EXPECT_EQ(QtModalAlerts::current(), nullptr);
    EXPECT_EQ(QGuiApplication::modalWindow(), nullptr) << "the alert is gone once answered";
}

TEST_F(QtModalAlertsDesktopTest, EnterChoosesTheDefaultAndEscapeNone) {
    EXPECT_EQ(runAnswering(question, [this](QQuickWindow&) { type(XK_Return); }),
              std::optional<std::size_t>(0));
    EXPECT_EQ(runAnswering(question, [this](QQuickWindow&) { type(XK_Escape); }),
              std::nullopt);
}

TEST_F(QtModalAlertsDesktopTest, WithoutButtonsTheSystemsSingleButtonShows) {
    const platform::ModalAlert failure{"Propojení se nepovedlo", "settings.json is read-only", {}};
    const auto answer = runAnswering(failure, [this](QQuickWindow& window) { click(window, "alertButton0"); });
    EXPECT_EQ(answer, std::optional<std::size_t>(0));
    EXPECT_EQ(seen.buttons, QStringList({"OK"}));
    EXPECT_EQ(seen.informative, "settings.json is read-only");
}

TEST_F(QtModalAlertsDesktopTest, ClosingTheWindowIsNoChoice) {
    EXPECT_EQ(runAnswering(question, [](QQuickWindow& window) { window.close(); }), std::nullopt);
}

TEST_F(QtModalAlertsDesktopTest, OtherWindowsTakeNoInputWhileItShows) {
    // Declared before `made`, so the engine is destroyed after the window it created.
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nWindow { id: other; property int clicks: 0; width: 120; height: 80; visible: true\n"
                      "  MouseArea { anchors.fill: parent; onClicked: other.clicks++ } }",
                      QUrl("qrc:/other.qml"));
    std::unique_ptr<QObject> made(component.create());
    auto* other = qobject_cast<QQuickWindow*>(made.get());
    ASSERT_TRUE(other) << component.errorString().toStdString();
    QElapsedTimer waited;
    waited.start();
    while (!other->isExposed() && waited.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(other->isExposed());

    // The centre of the 120 x 80 window.
    const QPoint inOther = other->mapToGlobal(QPoint(60, 40));
    // Stays -1 if the callback never runs, which the check for 0 then reports.
    int clicksWhileShown = -1;
    runAnswering(question, [&](QQuickWindow& window) {
        pointer.click(inOther.x(), inOther.y());
        // Gives a click that wrongly got through time to arrive; without this wait a count of 0
        // would prove nothing.
        testing::spinQtFor(300);
        clicksWhileShown = other->property("clicks").toInt();
        click(window, "alertButton1");
    });
    EXPECT_EQ(clicksWhileShown, 0);
    // The same point now counts, so the earlier 0 came from the alert and not from a missed
    // window. Exactly 1 also shows that the blocked click was not delivered late.
    pointer.click(inOther.x(), inOther.y());
    EXPECT_TRUE(testing::spinQtUntil([&] { return other->property("clicks").toInt() == 1; }))
        << "takes clicks again once the alert is answered";
}

}  // namespace
}  // namespace velmar
