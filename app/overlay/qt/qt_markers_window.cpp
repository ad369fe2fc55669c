/*
 * Hosts the markers view in a click-through panel window. The constructor builds engine, window
 * and shaper, loads the view into the window and then places it; afterwards the owner moves, shows
 * and hides it through the MarkersWindow calls.
 */
#include "app/overlay/qt/qt_markers_window.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariant>

#include "app/overlay/model/overlay_markers_model.h"
#include "app/overlay/qt/overlay_qml.h"
#include "app/overlay/qt/qt_panel_window.h"
#include "app/overlay/qt/qt_screen_coordinates.h"
#include "app/support/qml_imports.h"

namespace velmar {

QtMarkersWindow::QtMarkersWindow(OverlayMarkersModel& markers, const QRectF& area)
    : engine_(std::make_unique<QQmlEngine>()), window_(overlay::makePanelWindow(true)),
      shaper_(std::make_unique<overlay::PanelShaper>(*window_, false)) {
    addResourceImportPath(*engine_);
    root_ = overlay::createPanelView(*engine_, overlay::overlayComponentUrl("OverlayMarkersView.qml"),
                                     {{"model", QVariant::fromValue<QObject*>(&markers)}}, *window_);
    setFrame(area);
}

// Defined here, where the classes the header only declares are complete. Members go in reverse
// order: the shaper before the window it refers to, the window with its view before the engine.
QtMarkersWindow::~QtMarkersWindow() = default;

void QtMarkersWindow::setFrame(const QRectF& frame) {
    // Keeps the frame as given, y up and unrounded, for frame() to return; only the window's
    // geometry is flipped and rounded to whole pixels.
    frame_ = frame;
    window_->setGeometry(overlay::toQtScreen(frame).toRect());
}

void QtMarkersWindow::orderFrontRegardless() {
    // Cut to the shapes before it shows, not a frame later.
    if (!window_->isVisible()) shaper_->update();
    window_->show();
    window_->raise();
}

void QtMarkersWindow::orderOut() { window_->hide(); }

bool QtMarkersWindow::isVisible() const { return window_->isVisible(); }

MarkersWindowFactory qtMarkersWindowFactory() {
    return [](OverlayMarkersModel& markers, const QRectF& area) -> std::unique_ptr<MarkersWindow> {
        return std::make_unique<QtMarkersWindow>(markers, area);
    };
}

}  // namespace velmar
