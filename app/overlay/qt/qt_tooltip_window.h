#pragma once

#include <memory>

#include "app/overlay/overlay_platform.h"
#include "app/overlay/qt/panel_shaper.h"

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace velmar {

// The quick tooltip beside the floating idle line: a panel that ignores the mouse and shows
// QuickTooltip.qml at exactly its fitting size. Frames are global (y up). Main thread only.
class QtTooltipWindow final : public TooltipWindow {
public:
    QtTooltipWindow();
    ~QtTooltipWindow() override;

    QSizeF setText(const std::string& text) override;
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
};

TooltipWindowFactory qtTooltipWindowFactory();

}  // namespace velmar
