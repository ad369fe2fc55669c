#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QUrl>

#include "app/companions/companion_panel_placement.h"
#include "app/companions/companion_panel_window.h"
#include "app/overlay/model/overlay_placement.h"
#include "app/overlay/overlay_platform.h"

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace velmar {

namespace overlay {
class PanelShaper;
}

class LineTimer;

// The floating panel that holds the line timer's card beside the overlay.
using LineTimerPanelWindow = CompanionPanelWindow;

using LineTimerPanelFactory = std::function<std::unique_ptr<LineTimerPanelWindow>(LineTimer& timer)>;

namespace line_timer_panel {

inline constexpr double width = 440;
inline constexpr double height = 150;
using companion_panel::gap;
using companion_panel::screenMargin;

using companion_panel::bottom;
using companion_panel::leading;
using companion_panel::top;
using companion_panel::trailing;

using Placement = companion_panel::Placement;

// The panel beside `anchor` on the side `placement` gives, kept inside the visible frame of the
// first screen that `anchor` intersects (else the main screen's; a zero frame without screens).
Placement place(QRectF anchor, OverlayPlacement placement, const std::vector<OverlayScreen>& screens,
                const std::optional<OverlayScreen>& mainScreen);

}  // namespace line_timer_panel

// The Qt panel: a panel window (app/overlay/qt/qt_panel_window.h) of 440 × 150 showing
// "LineTimerView.qml" of Velmar.Companions over the timer, with the accent colour white, cut to
// the card it draws.
class QtLineTimerPanel final : public QObject, public LineTimerPanelWindow {
    Q_OBJECT

public:
    explicit QtLineTimerPanel(LineTimer& timer);
    ~QtLineTimerPanel() override;

    QRectF frame() const override { return frame_; }
    void setFrame(const QRectF& frame) override;
    bool isVisible() const override;
    void orderFrontRegardless() override;
    void orderOut() override;
    bool isPanelAt(QPointF point) const override;

    QQuickWindow& window() { return *window_; }
    const overlay::PanelShaper& shaper() const { return *shaper_; }
    // The card; null when the view did not load.
    QQuickItem* content() const { return content_; }

    static QUrl viewUrl();

private:
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<QQuickWindow> window_;
    // Cuts the window to the card, which takes the clicks.
    std::unique_ptr<overlay::PanelShaper> shaper_;
    QQuickItem* content_ = nullptr;
    QRectF frame_;
};

LineTimerPanelFactory qtLineTimerPanelFactory();

}  // namespace velmar
