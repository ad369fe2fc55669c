/*
 * Shows a frameless popup at a global point, moved as the menu rules ask for the screen it is on,
 * and grabs mouse and keyboard while it is up. A press outside its bounds or Escape hides it, and
 * the hide event gives both grabs back, whatever caused the hiding.
 */
#include "app/overlay/qt/popup_menu_window.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>

#include "app/overlay/view/idle_line_rules.h"

namespace velmar::overlay {

PopupMenuWindow::PopupMenuWindow(QWindow* parent) : QQuickWindow(parent) {
    setFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint | Qt::WindowStaysOnTopHint);
    setColor(Qt::transparent);
}

// The window needs its final size before this call, as the origin is worked out from it.
void PopupMenuWindow::popupAt(QPointF global) {
    const QScreen* screen = QGuiApplication::screenAt(global.toPoint());
    // Still null when there is no screen at all; the menu then opens at the point as given.
    if (!screen) screen = QGuiApplication::primaryScreen();
    QPointF origin = global;
    if (screen) {
        setScreen(const_cast<QScreen*>(screen));
        origin = idleline::menuOrigin(global, size(), screen->availableGeometry());
    }
    setPosition(origin.toPoint());
    show();
    raise();
    requestActivate();
    // A press anywhere else reaches this window first, and closes it.
    setMouseGrabEnabled(true);
    setKeyboardGrabEnabled(true);
}

void PopupMenuWindow::mousePressEvent(QMouseEvent* event) {
    // Under the grab, presses elsewhere arrive in this window's coordinates, so one 5 pixels left
    // of it has x = -5.
    if (!QRectF(QPointF(0, 0), size()).contains(event->position())) {
        event->accept();
        hide();
        return;
    }
    QQuickWindow::mousePressEvent(event);
}

void PopupMenuWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        hide();
        return;
    }
    QQuickWindow::keyPressEvent(event);
}

void PopupMenuWindow::hideEvent(QHideEvent* event) {
    setMouseGrabEnabled(false);
    setKeyboardGrabEnabled(false);
    QQuickWindow::hideEvent(event);
}

}  // namespace velmar::overlay
