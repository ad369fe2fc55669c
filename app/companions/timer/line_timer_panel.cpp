#include "app/companions/timer/line_timer_panel.h"

#include <algorithm>

#include <QColor>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include "app/companions/companions_qml_types.h"
#include "app/companions/timer/line_timer.h"
#include "app/overlay/qt/qt_panel_window.h"
#include "app/overlay/qt/qt_screen_coordinates.h"
#include "app/overlay/qt/x11_panel_properties.h"
#include "app/support/qml_imports.h"

namespace velmar {

namespace line_timer_panel {

Placement place(QRectF anchor, OverlayPlacement placement, const std::vector<OverlayScreen>& screens,
                const std::optional<OverlayScreen>& mainScreen) {
    const double midX = anchor.center().x();
    const double midY = anchor.center().y();
    const double minX = anchor.x();
    const double maxX = anchor.x() + anchor.width();
    const double minY = anchor.y();
    const double maxY = anchor.y() + anchor.height();

    double x = 0;
    double y = 0;
    QPointF growsFrom;
    switch (placement) {
        case OverlayPlacement::bottomCenter:
            x = midX - width / 2;
            y = maxY + gap;
            growsFrom = bottom;
            break;
        case OverlayPlacement::topCenter:
            x = midX - width / 2;
            y = minY - gap - height;
            growsFrom = top;
            break;
        case OverlayPlacement::leftCenter:
            x = maxX + gap;
            y = midY - height / 2;
            growsFrom = leading;
            break;
        case OverlayPlacement::rightCenter:
            x = minX - gap - width;
            y = midY - height / 2;
            growsFrom = trailing;
            break;
    }

    QRectF visible;
    const auto holding = std::find_if(screens.begin(), screens.end(),
                                      [&](const OverlayScreen& screen) { return screen.frame.intersects(anchor); });
    if (holding != screens.end()) {
        visible = holding->visibleFrame;
    } else if (mainScreen) {
        visible = mainScreen->visibleFrame;
    }
    // The upper bound wins when the screen is smaller than the panel.
    x = std::min(visible.x() + visible.width() - width - screenMargin, std::max(x, visible.x() + screenMargin));
    y = std::min(visible.y() + visible.height() - height - screenMargin, std::max(y, visible.y() + screenMargin));
    return {QRectF(x, y, width, height), growsFrom};
}

}  // namespace line_timer_panel

QUrl QtLineTimerPanel::viewUrl() { return companions::companionsComponentUrl("LineTimerView.qml"); }

QtLineTimerPanel::QtLineTimerPanel(LineTimer& timer)
    : engine_(std::make_unique<QQmlEngine>()), window_(overlay::makePanelWindow(false)) {
    addResourceImportPath(*engine_);
    window_->resize(int(line_timer_panel::width), int(line_timer_panel::height));
    content_ = overlay::createPanelView(
        *engine_, viewUrl(), {{"timer", QVariant::fromValue<QObject*>(&timer)}, {"accent", QColor(Qt::white)}},
        *window_);
    if (content_) content_->setSize(QSizeF(line_timer_panel::width, line_timer_panel::height));
    frame_ = QRectF(0, 0, line_timer_panel::width, line_timer_panel::height);
}

QtLineTimerPanel::~QtLineTimerPanel() = default;

void QtLineTimerPanel::setFrame(const QRectF& frame) {
    frame_ = frame;
    window_->setGeometry(overlay::toQtScreen(frame).toRect());
    if (content_) content_->setSize(frame.size());
}

bool QtLineTimerPanel::isVisible() const { return window_->isVisible(); }

void QtLineTimerPanel::orderFrontRegardless() {
    const bool wasVisible = window_->isVisible();
    window_->show();
    window_->raise();
    if (!wasVisible) overlay::makeSticky(window_->winId());
}

void QtLineTimerPanel::orderOut() { window_->hide(); }

bool QtLineTimerPanel::isPanelAt(QPointF point) const {
    // Our panels are tool windows (qt_panel_window.h); one that lets clicks through is not hit.
    const auto windows = QGuiApplication::topLevelWindows();
    return std::any_of(windows.begin(), windows.end(), [&](const QWindow* window) {
        return window->isVisible() && window->type() == Qt::Tool &&
               !window->flags().testFlag(Qt::WindowTransparentForInput) &&
               overlay::toGlobalUp(QRectF(window->geometry())).contains(point);
    });
}

LineTimerPanelFactory qtLineTimerPanelFactory() {
    return [](LineTimer& timer) -> std::unique_ptr<LineTimerPanelWindow> {
        return std::make_unique<QtLineTimerPanel>(timer);
    };
}

}  // namespace velmar
