#include <deque>
#include <functional>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/overlay/qt/agent_qml_types.h"
#include "app/overlay/qt/overlay_qml.h"
#include "app/support/qml_imports.h"
#include "app/support/qt_modal_alerts.h"
#include "app/support/testing/quick_items.h"
#include "app/support/testing/xcb_gui_test.h"

namespace velmar {
namespace {

using testing::itemNamed;

// Claude Code not yet connected; installing its hooks fails with `installError` until it is empty.
class UnconnectedMonitor : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap claude MEMBER claude NOTIFY changed)
    Q_PROPERTY(bool claudeConnected MEMBER claudeConnected NOTIFY changed)
    Q_PROPERTY(bool codexInstalled MEMBER codexInstalled NOTIFY changed)

public:
    QVariantMap claude{{"state", "working"}};
    bool claudeConnected = false;
    bool codexInstalled = false;
    QString installError;
    int installs = 0;

    Q_INVOKABLE void focus(const QString&) {}
    // Called by name through the meta-object system, so the name and the QString result must match
    // what AgentConnection asks for. An empty result means success.
    Q_INVOKABLE QString installClaudeHooks() {
        ++installs;
        if (installError.isEmpty()) {
            // Set before the signal, because the panel's bindings read the property again when
            // `changed` arrives.
            claudeConnected = true;
            emit changed();
        }
        return installError;
    }

signals:
    void changed();
};

// The notch's connection flow with the application's own alerts, in the desktop session.
class AgentConnectionDesktopTest : public testing::XcbGuiTest {
protected:
    void SetUp() override {
        XcbGuiTest::SetUp();
        overlay::AgentConnection::shared().setAlerts(nullptr);
        overlay::AgentConnection::shared().setActivation(nullptr);
    }

    void showPanel() {
        // The import path and the initial property have to be in place before setSource, which
        // loads and creates the component.
        addResourceImportPath(*view.engine());
        view.setInitialProperties({{"monitor", QVariant::fromValue<QObject*>(&monitor)}});
        view.setSource(overlay::overlayComponentUrl("NotchAgents.qml"));
        ASSERT_EQ(view.status(), QQuickView::Ready);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(300, 110);
        view.show();
        QElapsedTimer waited;
        waited.start();
        while (!view.isExposed() && waited.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // A window not yet exposed may not be on the screen, and a pointer click would miss it.
        ASSERT_TRUE(view.isExposed());
    }

    // Through the X server's pointer; the click lands when the event loop next runs.
    void click(QQuickWindow& window, const QString& name) {
        const QPoint at = testing::centreOnScreen(window, name);
        pointer.click(at.x(), at.y());
    }
    // Connects through the panel's button and waits until `done` holds.
    void connectClaude(const std::function<bool()>& done) {
        // The click only queues the input. The alert opens, is answered and closes while the wait
        // below runs the event loop.
        click(view, "claudeConnect");
        EXPECT_TRUE(testing::spinQtUntil(done));
    }

    // Answers each alert as it shows, in turn; what each one said is kept.
    void answerAlerts(std::deque<QString> buttons) {
        poll.setInterval(20);
        // The lambda owns its copy of the button list and is mutable, so each answer taken off
        // stays off on later ticks.
        QObject::connect(&poll, &QTimer::timeout, [this, buttons]() mutable {
            QQuickWindow* alert = QtModalAlerts::current();
            // An alert just clicked may still be the current one on the next tick; `answered`
            // keeps it from being recorded twice and from using up the answer meant for the next
            // alert.
            if (!alert || alert == answered || !alert->isExposed() || buttons.empty()) return;
            answered = alert;
            // Texts and modality are read before the click, since the alert may be gone after it.
            messages << itemNamed(*alert, "alertMessage")->property("text").toString();
            details << itemNamed(*alert, "alertInformativeText")->property("text").toString();
            modal << (QGuiApplication::modalWindow() == alert);
            click(*alert, buttons.front());
            buttons.pop_front();
            // A click that did not land must not leave the test waiting for ever.
            QTimer::singleShot(3000, alert, [alert] {
                // The alert is the timer's context object, so this does not run once the alert has
                // been destroyed.
                ADD_FAILURE() << "the alert was not answered";
                alert->close();
            });
        });
        poll.start();
    }

    // Declared before the view and so destroyed after it: the panel's bindings do not outlive the
    // monitor they read.
    UnconnectedMonitor monitor;
    QQuickView view;
    QTimer poll;
    // Clears itself when the alert is destroyed, so a later alert at the same address is not taken
    // for one already answered.
    QPointer<QQuickWindow> answered;
    QStringList messages;
    QStringList details;
    QList<bool> modal;
};

TEST_F(AgentConnectionDesktopTest, AskedInAModalAlertAFailedInstallIsToldInASecond) {
    monitor.installError = "Soubor ~/.claude/settings.json nelze přečíst.";
    showPanel();
    answerAlerts({"alertButton0", "alertButton0"});  // "Propojit", then the failure's OK
    // The second message is stored before its click lands, so the count alone would end the wait
    // with the alert still open.
    connectClaude([&] { return messages.size() == 2 && !QtModalAlerts::current(); });
    EXPECT_EQ(monitor.installs, 1);
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0], "Propojit Velmar s Claude Code?");
    EXPECT_TRUE(details[0].startsWith("Velmar přidá do Claude Code")) << details[0].toStdString();
    EXPECT_EQ(messages[1], "Propojení se nepovedlo");
    EXPECT_EQ(details[1], monitor.installError);
    EXPECT_EQ(modal, QList<bool>({true, true}));
    EXPECT_EQ(QtModalAlerts::current(), nullptr);
    // The failed install left claudeConnected false, so the user can try again.
    EXPECT_TRUE(itemNamed(view, "claudeConnect")->isVisible()) << "still offered";
}

TEST_F(AgentConnectionDesktopTest, CancelledNothingIsInstalledAndConnectedTheButtonGoes) {
    showPanel();
    // One list serves both attempts. The number in a button's name is its place in the alert, and
    // only the first button goes on to install.
    answerAlerts({"alertButton1", "alertButton0"});  // "Zrušit", then "Propojit"
    connectClaude([&] { return messages.size() == 1 && !QtModalAlerts::current(); });
    EXPECT_EQ(monitor.installs, 0);
    EXPECT_EQ(messages, QStringList({"Propojit Velmar s Claude Code?"}));
    connectClaude([&] { return monitor.installs == 1 && !QtModalAlerts::current(); });
    EXPECT_EQ(monitor.installs, 1);
    EXPECT_EQ(messages.size(), 2) << "no failure alert";
    QCoreApplication::processEvents();
    EXPECT_FALSE(itemNamed(view, "claudeConnect")->isVisible());
    EXPECT_TRUE(itemNamed(view, "claudeHint")->isVisible());
}

}  // namespace
}  // namespace velmar

#include "agent_connection_desktop_test.moc"
