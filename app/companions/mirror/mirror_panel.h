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
#include "app/companions/mirror/camera_mirror.h"
#include "app/overlay/model/overlay_placement.h"
#include "app/overlay/overlay_platform.h"
#include "platform/concurrency/main_queue.h"

class QQmlEngine;
class QQuickItem;
class QQuickWindow;
class QVariantAnimation;

namespace platform {
class SystemSettings;
}

namespace velmar {

namespace overlay {
class PanelShaper;
}

// The floating panel that holds the camera mirror's card beside the overlay; the user can move it.
class MirrorPanelWindow : public CompanionPanelWindow {
public:
    // Moves there in a short animation.
    virtual void animateFrame(const QRectF& frame) = 0;
};

// Makes the panel's window over the mirror's published values (what MirrorView.qml reads).
using MirrorPanelWindowFactory = std::function<std::unique_ptr<MirrorPanelWindow>(QObject& mirror)>;

namespace mirror_panel {

inline constexpr double width = 384;
inline constexpr double height = 282;

using companion_panel::Placement;

// The panel beside `anchor` on the side `placement` gives, 4 away, kept 6 inside the visible
// frame of the first screen that `anchor` intersects (else the main screen's; a zero frame
// without screens).
Placement place(QRectF anchor, OverlayPlacement placement, const std::vector<OverlayScreen>& screens,
                const std::optional<OverlayScreen>& mainScreen);

}  // namespace mirror_panel

// What the panel needs of the mirror that owns it: its published reveal values, its generation
// and its close.
class MirrorPanelHost {
public:
    virtual ~MirrorPanelHost() = default;
    // The object the card observes.
    virtual QObject& panelModel() = 0;
    // The card's reveal flag; the card animates its changes.
    virtual void setShown(bool shown) = 0;
    virtual void setGrowsFrom(QPointF growsFrom) = 0;
    // Bumped by every open and close that took effect.
    virtual int generation() const = 0;
    virtual bool isClosed() const = 0;
    virtual void closeMirror() = 0;
};

// The mirror's panel beside the overlay: its window made at the first show and kept, placed
// beside the overlay's rectangle, revealed on the next turn of the main queue (unless the mirror
// closed first), closing the mirror on a press outside every panel of the application, and
// moved back beside the last rectangle on request. Main thread only; its delayed steps hold it
// weakly.
class AnchoredMirrorPanel final : public MirrorPanel {
public:
    struct Services {
        MirrorPanelWindowFactory windowFactory;
        ScreenList& screens;
        PointerSource& pointer;
        PointerEventMonitor& pointerEvents;
        platform::MainQueue& mainQueue;
    };

    AnchoredMirrorPanel(Services services, std::unique_ptr<MirrorPanelHost> host);

    // Places the panel beside `anchor`, shows it folded and reveals it; installs the monitor.
    void show(QRectF anchor, OverlayPlacement placement) override;
    void removeClickMonitors() override;
    void orderOut() override;
    // Back beside the last anchor, animated; nothing before the first show.
    void relayout() override;

    MirrorPanelWindow* window() const { return window_.get(); }
    std::size_t clickMonitorCount() const { return clickMonitors_.size(); }
    std::optional<QRectF> lastAnchor() const { return lastAnchor_; }
    std::optional<OverlayPlacement> lastPlacement() const { return lastPlacement_; }

private:
    using Alive = std::weak_ptr<bool>;
    template <class F>
    auto weakly(F work) {
        return [alive = Alive(alive_), work = std::move(work)](auto&&... args) {
            if (alive.expired()) return;
            work(std::forward<decltype(args)>(args)...);
        };
    }
    mirror_panel::Placement place(QRectF anchor, OverlayPlacement placement) const;
    void closeOnOutsidePress();

    Services services_;
    std::unique_ptr<MirrorPanelHost> hostOwned_;
    MirrorPanelHost& host_;
    std::unique_ptr<MirrorPanelWindow> window_;
    std::optional<QRectF> lastAnchor_;
    std::optional<OverlayPlacement> lastPlacement_;
    std::vector<platform::ObservationToken> clickMonitors_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The Qt panel: a panel window (app/overlay/qt/qt_panel_window.h) of 384 × 282 showing
// "MirrorView.qml" of Velmar.Companions over the mirror, cut to the card it draws; its card's
// settings button opens the camera's privacy pane through `settings`.
class QtMirrorPanel final : public QObject, public MirrorPanelWindow {
    Q_OBJECT

public:
    QtMirrorPanel(QObject& mirror, platform::SystemSettings& settings);
    ~QtMirrorPanel() override;

    QRectF frame() const override;
    void setFrame(const QRectF& frame) override;
    void animateFrame(const QRectF& frame) override;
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
    std::unique_ptr<QObject> settingsLink_;
    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<QQuickWindow> window_;
    // Cuts the window to the card, which takes the clicks.
    std::unique_ptr<overlay::PanelShaper> shaper_;
    std::unique_ptr<QVariantAnimation> move_;
    QQuickItem* content_ = nullptr;
};

MirrorPanelWindowFactory qtMirrorPanelWindowFactory(platform::SystemSettings& settings);

// The camera mirror's panels: anchored beside the overlay, over the mirror that makes them.
MirrorPanelFactory anchoredMirrorPanelFactory(AnchoredMirrorPanel::Services services);

}  // namespace velmar
