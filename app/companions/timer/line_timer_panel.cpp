/*
 * Builds the timer's floating Qt window around a QML view and moves, shows and hides it on the
 * timer's behalf. The timer reaches it through the factory at the end and the window interface.
 * Frames come in the overlay's coordinates, with y upwards, and are converted just before they
 * reach Qt.
 */
#include "app/companions/timer/line_timer_panel.h"

#include <QColor>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include "app/companions/companions_qml_types.h"
#include "app/companions/qt_companion_panel.h"
#include "app/companions/timer/line_timer.h"
#include "app/overlay/qt/panel_shaper.h"
#include "app/overlay/qt/qt_panel_window.h"
#include "app/overlay/qt/qt_screen_coordinates.h"
#include "app/support/qml_imports.h"

namespace velmar {

namespace line_timer_panel {

Placement place(QRectF anchor, OverlayPlacement placement, const std::vector<OverlayScreen>& screens,
                const std::optional<OverlayScreen>& mainScreen) {
    return companion_panel::place(QSizeF(width, height), anchor, placement, screens, mainScreen);
}

}  // namespace line_timer_panel

QUrl QtLineTimerPanel::viewUrl() { return companions::companionsComponentUrl("LineTimerView.qml"); }

// The shaper is built from the window, so the window must stay declared before it. The engine is
// declared first and so outlives the window at destruction.
QtLineTimerPanel::QtLineTimerPanel(LineTimer& timer)
    : engine_(std::make_unique<QQmlEngine>()),
      window_(overlay::makePanelWindow(false)),
      shaper_(std::make_unique<overlay::PanelShaper>(*window_, true)) {
    // Has to come before the view is created, or its imports could not be found there.
    addResourceImportPath(*engine_);
    window_->resize(int(line_timer_panel::width), int(line_timer_panel::height));
    content_ = overlay::createPanelView(
        *engine_, viewUrl(), {{"timer", QVariant::fromValue<QObject*>(&timer)}, {"accent", QColor(Qt::white)}},
        *window_);
    // The view is null if it did not load; the window then stays usable but empty.
    if (content_) content_->setSize(QSizeF(line_timer_panel::width, line_timer_panel::height));
    frame_ = QRectF(0, 0, line_timer_panel::width, line_timer_panel::height);
}

// Defined here because the header merely forward-declares the types held by the unique pointers,
// and deleting them needs the full types.
QtLineTimerPanel::~QtLineTimerPanel() = default;

void QtLineTimerPanel::setFrame(const QRectF& frame) {
    // Keeps the exact frame for frame(), while the window gets whole pixels from toRect().
    frame_ = frame;
    window_->setGeometry(overlay::toQtScreen(frame).toRect());
    if (content_) content_->setSize(frame.size());
}

bool QtLineTimerPanel::isVisible() const { return window_->isVisible(); }

void QtLineTimerPanel::orderFrontRegardless() { companions::orderPanelFront(*window_, *shaper_); }

// Hides the window without destroying it, so the same panel can be shown again.
void QtLineTimerPanel::orderOut() { window_->hide(); }

bool QtLineTimerPanel::isPanelAt(QPointF point) const { return companions::isApplicationPanelAt(point); }

LineTimerPanelFactory qtLineTimerPanelFactory() {
    return [](LineTimer& timer) -> std::unique_ptr<LineTimerPanelWindow> {
        // The view is handed a plain pointer to the timer, so the panel must not outlive it.
        return std::make_unique<QtLineTimerPanel>(timer);
    };
}

}  // namespace velmar
