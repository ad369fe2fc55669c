#pragma once

#include <optional>

#include <QObject>
#include <QRegion>

class QQuickWindow;

namespace velmar::overlay {

// Keeps a panel's window cut to the shapes its view marks (PanelShape): its input region always,
// so that clicks and the pointer beside the shapes reach the window below, and its bounding
// region while no compositing manager runs, as the transparent pixels would show black then.
// Looks again at every frame the window draws (an idle window draws none, and this asks for
// none) and when a compositing manager comes or goes. Main thread only; the window outlives it.
class PanelShaper final : public QObject {
    Q_OBJECT

public:
    // `takesInput` false: the panel lets every click through, its input region stays empty.
    PanelShaper(QQuickWindow& window, bool takesInput);
    ~PanelShaper() override;

    void setTakesInput(bool takes);
    // Looks at the shapes now and sends what changed; `resend` sends both regions again, as after
    // Qt set the window's input region itself.
    void update(bool resend = false);

    // The shapes' pixels at the last look, in the window's device pixels.
    const QRegion& region() const { return region_; }
    // Whether the window is cut to them now (no compositing manager).
    bool cut() const { return sentBounding_.has_value(); }

private:
    QQuickWindow& window_;
    bool takesInput_;
    QRegion region_;
    // What the window has now; absent: its whole frame (as Qt made it).
    unsigned long sentTo_ = 0;
    std::optional<QRegion> sentBounding_;
    std::optional<QRegion> sentInput_;
};

}  // namespace velmar::overlay
