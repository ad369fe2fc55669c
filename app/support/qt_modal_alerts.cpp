/*
 * Shows an alert as a small QML window and blocks the caller in a nested event loop until it is
 * answered or closed. run() builds the window from kAlertQml, hands it an AlertAnswer and waits; a
 * button, Return or Escape calls that object, whose signal leads to the index being stored and the
 * loop ended. Apart from the pointer behind current(), all state belongs to the one run() call, so
 * each alert has its own engine, window and loop.
 */
#include "app/support/qt_modal_alerts.h"

#include <memory>
#include <stdexcept>

#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QStringList>
#include <QVariant>

namespace velmar {

namespace {

// Plain items only, so the dialog needs no controls style; texts are never read as markup.
constexpr const char* kAlertQml = R"(
import QtQuick
import QtQuick.Window

Window {
    id: alert
    property string message
    property string informativeText
    property var buttons: []
    property QtObject chooser
    function answered(index) { if (chooser) chooser.choose(index) }

    flags: Qt.Dialog
    modality: Qt.ApplicationModal
    title: "Velmar"
    color: "#262626"
    width: 420
    height: column.implicitHeight + 40
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height

    Item {
        anchors.fill: parent
        focus: true
        Keys.onReturnPressed: alert.answered(0)
        Keys.onEnterPressed: alert.answered(0)
        Keys.onEscapePressed: alert.answered(-1)
    }

    Column {
        id: column
        x: 20
        y: 20
        width: parent.width - 40
        spacing: 10

        Text {
            objectName: "alertMessage"
            width: parent.width
            text: alert.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: "white"
            font.pixelSize: 14
            font.bold: true
        }
        Text {
            objectName: "alertInformativeText"
            width: parent.width
            visible: text !== ""
            text: alert.informativeText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Qt.rgba(1, 1, 1, 0.75)
            font.pixelSize: 12
            lineHeight: 1.15
        }
        Item { width: 1; height: 4 }
        Row {
            anchors.right: parent.right
            spacing: 8
            layoutDirection: Qt.RightToLeft
            Repeater {
                model: alert.buttons
                Rectangle {
                    objectName: "alertButton" + index
                    readonly property bool isDefault: index === 0
                    width: Math.max(80, label.implicitWidth + 28)
                    height: 28
                    radius: 6
                    color: isDefault ? "#3478f6" : Qt.rgba(1, 1, 1, area.pressed ? 0.25 : 0.14)
                    Text {
                        id: label
                        anchors.centerIn: parent
                        text: modelData
                        textFormat: Text.PlainText
                        color: "white"
                        font.pixelSize: 13
                    }
                    MouseArea {
                        id: area
                        anchors.fill: parent
                        onClicked: alert.answered(index)
                    }
                }
            }
        }
    }
}
)";

// Set by run() while it waits. As a QPointer it turns null by itself when the window is destroyed,
// so current() does not return a dangling window.
QPointer<QQuickWindow> showing;

// The window's buttons report through it.
class AlertAnswer : public QObject {
    Q_OBJECT
public:
    // Q_INVOKABLE lets the dialog's script call it by name; the index goes out as a signal, so the
    // window needs to know nothing of the waiting loop.
    Q_INVOKABLE void choose(int index) { emit chosen(index); }
signals:
    void chosen(int index);
};

}  // namespace

QQuickWindow* QtModalAlerts::current() { return showing.data(); }

std::optional<std::size_t> QtModalAlerts::run(const platform::ModalAlert& alert) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        throw std::logic_error("an alert needs a QGuiApplication");
    }
    // Declared before the window so that it is destroyed after it: a QML object must not outlive
    // its engine.
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(kAlertQml, QUrl(QStringLiteral("qrc:/velmar/ModalAlert.qml")));
    QStringList buttons;
    for (const std::string& button : alert.buttons) buttons << QString::fromStdString(button);
    // With no buttons given the dialog still gets one to press, and pressing it returns 0.
    if (buttons.isEmpty()) buttons << QStringLiteral("OK");
    std::unique_ptr<QObject> made(component.createWithInitialProperties(
        {{"message", QString::fromStdString(alert.message)},
         {"informativeText", QString::fromStdString(alert.informativeText)},
         {"buttons", buttons}}));
    auto* window = qobject_cast<QQuickWindow*>(made.get());
    // A failed creation gives null and the cast passes null on, so errors in the component end up
    // here.
    if (!window) throw std::runtime_error(component.errorString().toStdString());

    std::optional<std::size_t> answer;
    QEventLoop loop;
    AlertAnswer chooser;
    QObject::connect(&chooser, &AlertAnswer::chosen, &loop, [&](int index) {
        // Escape sends -1, which fails the range check and leaves the answer empty, while the loop
        // still quits. With two buttons, 0 and 1 are accepted.
        if (index >= 0 && index < buttons.size()) answer = std::size_t(index);
        loop.quit();
    });
    // Closed by the window manager: no choice.
    QObject::connect(window, &QWindow::visibleChanged, &loop, [&](bool visible) {
        if (!visible) loop.quit();
    });
    // Until this is set, answered() in the dialog finds no chooser and does nothing, so it must
    // come before the loop starts.
    window->setProperty("chooser", QVariant::fromValue<QObject*>(&chooser));
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // For a free area of 1920 by 1040 at the origin and a window of 420 by 200, the centre
        // (959, 519) gives the top left corner (749, 419).
        window->setPosition(area.center() - QPoint(window->width() / 2, window->height() / 2));
    }
    showing = window;
    window->show();
    window->requestActivate();
    loop.exec();
    showing = nullptr;
    window->hide();
    return answer;
}

}  // namespace velmar

#include "qt_modal_alerts.moc"
