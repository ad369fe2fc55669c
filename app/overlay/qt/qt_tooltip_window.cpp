/*
 * Puts the quick tooltip's QML view into a panel window of its own. The text goes in first,
 * because the size that setText returns is what the window is then framed with, and ordering it
 * front comes last.
 */
#include "app/overlay/qt/qt_tooltip_window.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include "app/overlay/qt/overlay_qml.h"
#include "app/overlay/qt/qt_panel_window.h"
#include "app/overlay/qt/qt_screen_coordinates.h"
#include "app/support/qml_imports.h"

namespace velmar {

QtTooltipWindow::QtTooltipWindow()
    : engine_(std::make_unique<QQmlEngine>()), window_(overlay::makePanelWindow(true)),
      shaper_(std::make_unique<overlay::PanelShaper>(*window_, false)) {
    // Has to precede the view, which loads its QML through this engine.
    addResourceImportPath(*engine_);
    root_ = overlay::createPanelView(*engine_, overlay::quickTooltipUrl(), {}, *window_);
}

QtTooltipWindow::~QtTooltipWindow() = default;

QSizeF QtTooltipWindow::setText(const std::string& text) {
    // The default QSizeF is -1 by -1, so the size is invalid, not zero.
    if (!root_) return {};
    root_->setProperty("text", QString::fromStdString(text));
    return {root_->implicitWidth(), root_->implicitHeight()};
}

void QtTooltipWindow::setFrame(const QRectF& frame) {
    // The window gets whole pixels; the root keeps the fractional size.
    window_->setGeometry(overlay::toQtScreen(frame).toRect());
    if (root_) root_->setSize(frame.size());
}

void QtTooltipWindow::orderFrontRegardless() {
    // Cut to the shapes before it shows, not a frame later.
    if (!window_->isVisible()) shaper_->update();
    window_->show();
    window_->raise();
}

void QtTooltipWindow::orderOut() { window_->hide(); }

bool QtTooltipWindow::isVisible() const { return window_->isVisible(); }

TooltipWindowFactory qtTooltipWindowFactory() {
    return [] { return std::make_unique<QtTooltipWindow>(); };
}

}  // namespace velmar
