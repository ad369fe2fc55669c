#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QRectF>

#include "app/overlay/overlay_platform.h"

class QPropertyAnimation;
class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace velmar {

namespace overlay {
class PanelShaper;
}

// The overlay panel on Qt Quick: a frameless, always-on-top tool window that never takes the
// focus (unless allowsKey is set), shows on every workspace and hosts OverlayView over the
// model. Frames are global (y up) and go to the window system unchanged, so the panel may cover
// the top panel or lie partly off-screen. Main thread only; `model` must outlive the window.
class OverlayPanel final : public QObject, public OverlayWindow {
    Q_OBJECT

public:
    explicit OverlayPanel(OverlayModel& model);
    ~OverlayPanel() override;

    QRectF frame() const override;
    void setFrame(const QRectF& frame) override;
    void setContentFrame(const QRectF& frame) override;
    bool isVisible() const override;
    void orderFrontRegardless() override;
    void orderOut() override;
    double alpha() const override;
    void setAlpha(double alpha) override;
    void animateAlpha(double alpha, double seconds, std::function<void()> completion) override;
    bool ignoresMouseEvents() const override;
    void setIgnoresMouseEvents(bool ignores) override;
    void setAcceptsMouseMovedEvents(bool accepts) override { acceptsMouseMoved_ = accepts; }
    void setLevel(int level) override;
    int level() const override { return level_; }
    void setMovesToActiveSpace(bool moves) override;
    void setHasShadow(bool shadow) override;
    bool allowsKey() const override { return allowsKey_; }
    void setAllowsKey(bool allows) override;
    bool isKeyWindow() const override;
    void resignKeyWindow() override;
    void setIdleMouse(std::function<bool(Phase, QPointF)> idleMouse) override { idleMouse_ = std::move(idleMouse); }

    // The window and the hosted root view, for tests.
    QQuickWindow* window() const { return window_.get(); }
    QQuickItem* rootItem() const { return root_; }
    overlay::PanelShaper& shaper() const { return *shaper_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setFlag(Qt::WindowType flag, bool on);
    void applyContentFrame();
    void stopFade();

    std::unique_ptr<QQmlEngine> engine_;
    std::unique_ptr<QQuickWindow> window_;
    // Cuts the window to what the view draws; gone before the window.
    std::unique_ptr<overlay::PanelShaper> shaper_;
    QQuickItem* root_ = nullptr;
    QRectF frame_;
    // The content's frame in the panel (y up, as the panel's own coordinates); absent: fills it.
    std::optional<QRectF> contentFrame_;
    QPropertyAnimation* fade_ = nullptr;
    std::function<void()> fadeCompletion_;
    std::function<bool(Phase, QPointF)> idleMouse_;
    // The X focus window before the panel took the keyboard, given back on resign.
    unsigned long focusBeforeKey_ = 0;
    int level_ = floatingLevel;
    bool allowsKey_ = false;
    bool acceptsMouseMoved_ = false;
    bool movesToActiveSpace_ = false;
    bool hasShadow_ = false;
};

// The factory the overlay controller makes its panel with.
OverlayWindowFactory overlayPanelFactory();

}  // namespace velmar
