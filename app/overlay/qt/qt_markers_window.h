#pragma once

#include <memory>

#include "app/overlay/overlay_markers_window.h"
#include "app/overlay/qt/panel_shaper.h"

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace velmar {

// The placement markers' panel on Qt Quick: a frameless, always-on-top window that lets every
// click through and hosts OverlayMarkersView over the markers model. Frames are global (y up).
// Main thread only; the model must outlive the window.
class QtMarkersWindow final : public MarkersWindow {
public:
    QtMarkersWindow(OverlayMarkersModel& markers, const QRectF& area);
    ~QtMarkersWindow() override;

    QRectF frame() const override { return frame_; }
    void setFrame(const QRectF& frame) override;
    void orderFrontRegardless() override;
    void orderOut() override;
    bool isVisible() const override;

    QQuickWindow* window() const { return window_.get(); }
    QQuickItem* rootItem() const { return root_; }

private:
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<QQuickWindow> window_;
    // Cuts the window to what the view draws; it takes no clicks at all.
    std::unique_ptr<overlay::PanelShaper> shaper_;
    QQuickItem* root_ = nullptr;
    QRectF frame_;
};

MarkersWindowFactory qtMarkersWindowFactory();

}  // namespace velmar
