#include "app/companions/qt_companion_panel.h"

#include <algorithm>

#include <QGuiApplication>
#include <QQuickWindow>
#include <QWindow>

#include "app/overlay/qt/panel_shaper.h"
#include "app/overlay/qt/qt_screen_coordinates.h"
#include "app/overlay/qt/x11_panel_properties.h"

namespace velmar::companions {

bool isApplicationPanelAt(QPointF point) {
    // Our panels are tool windows (qt_panel_window.h), and a menu opened from one is a popup
    // window; one that lets clicks through is not hit.
    const auto windows = QGuiApplication::topLevelWindows();
    return std::any_of(windows.begin(), windows.end(), [&](const QWindow* window) {
        return window->isVisible() && (window->type() == Qt::Tool || window->type() == Qt::Popup) &&
               !window->flags().testFlag(Qt::WindowTransparentForInput) &&
               overlay::toGlobalUp(QRectF(window->geometry())).contains(point);
    });
}

void orderPanelFront(QQuickWindow& window, overlay::PanelShaper& shaper) {
    const bool wasVisible = window.isVisible();
    // Cut before it shows, not a frame later: without a compositing manager its transparent
    // margin would flash black.
    if (!wasVisible) shaper.update();
    window.show();
    window.raise();
    if (!wasVisible) overlay::makeSticky(window.winId());
}

}  // namespace velmar::companions
