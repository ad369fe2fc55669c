/*
 * Builds the overlay's panels in two steps: makePanelWindow gives a hidden, transparent window,
 * and createPanelView loads a QML view into it. Failures to load are logged and come back as null,
 * so callers must check the item.
 */
#include "app/overlay/qt/qt_panel_window.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include "app/overlay/qt/x11_panel_properties.h"
#include "platform/log/logger.h"

namespace velmar::overlay {

namespace {

const platform::Logger& log() {
    static const platform::Logger logger("cz.tavrin.dictation.poc", "overlay");
    return logger;
}

}  // namespace

std::unique_ptr<QQuickWindow> makePanelWindow(bool ignoresMouse) {
    auto window = std::make_unique<QQuickWindow>();
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                            Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint;
    if (ignoresMouse) flags |= Qt::WindowTransparentForInput;
    window->setFlags(flags);
    window->setColor(Qt::transparent);
    // Creates the native window without showing it, after the flags are set so that it starts out
    // with them; makeSticky needs its id.
    window->create();
    makeSticky(window->winId());
    return window;
}

QQuickItem* createPanelView(QQmlEngine& engine, const QUrl& url, const QVariantMap& properties, QQuickWindow& window) {
    QQmlComponent component(&engine, url);
    // Creating from a component that failed to load crashes in Qt; report it instead.
    if (!component.isReady()) {
        log().error("the view %s does not load: %s", url.toString().toUtf8().constData(),
                    component.errorString().toUtf8().constData());
        return nullptr;
    }
    QObject* created = component.createWithInitialProperties(properties);
    auto* item = qobject_cast<QQuickItem*>(created);
    if (!item) {
        // Reached when the root object is not an item, such as a plain QtObject. Nothing owns it
        // yet, so it is deleted here; deleting null does nothing.
        delete created;
        log().error("the view %s does not load: %s", url.toString().toUtf8().constData(),
                    component.errorString().toUtf8().constData());
        return nullptr;
    }
    // The two parents differ: the QObject parent makes the window delete the item, the item parent
    // puts it into the scene so that it is drawn.
    item->setParent(&window);
    item->setParentItem(window.contentItem());
    return item;
}

}  // namespace velmar::overlay
