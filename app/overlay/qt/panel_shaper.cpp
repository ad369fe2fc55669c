#include "app/overlay/qt/panel_shaper.h"

#include <cmath>

#include <QQuickWindow>

#include "app/overlay/qt/panel_shape_items.h"
#include "app/overlay/qt/x11_panel_shape.h"

namespace velmar::overlay {

PanelShaper::PanelShaper(QQuickWindow& window, bool takesInput) : window_(window), takesInput_(takesInput) {
    // Emitted on the main thread before each frame is drawn: the shape is in place when it shows.
    connect(&window_, &QQuickWindow::afterAnimating, this, [this] { update(); });
    if (CompositingWatch* watch = CompositingWatch::instance())
        connect(watch, &CompositingWatch::activeChanged, this, [this] { update(); });
}

PanelShaper::~PanelShaper() = default;

void PanelShaper::setTakesInput(bool takes) {
    if (takes == takesInput_) return;
    takesInput_ = takes;
    update();
}

void PanelShaper::update(bool resend) {
    const double ratio = window_.effectiveDevicePixelRatio();
    const QSize pixels(int(std::lround(window_.width() * ratio)), int(std::lround(window_.height() * ratio)));
    region_ = panelShapeRegion(drawnShapes(window_), ratio, pixels);
    CompositingWatch* watch = CompositingWatch::instance();
    // Not on X11, or the window system has no window for it yet (the first frame brings one).
    if (!watch || !window_.handle()) return;
    const unsigned long id = window_.winId();
    if (id != sentTo_) {
        sentTo_ = id;
        sentBounding_.reset();
        sentInput_.reset();
        resend = true;
    }
    if (!watch->active()) {
        if ((resend || sentBounding_ != region_) && setWindowShape(id, WindowShapeKind::bounding, region_))
            sentBounding_ = region_;
    } else if (sentBounding_ || resend) {
        setWindowShape(id, WindowShapeKind::bounding, std::nullopt);
        sentBounding_.reset();
    }
    const QRegion input = takesInput_ ? region_ : QRegion();
    if ((resend || sentInput_ != input) && setWindowShape(id, WindowShapeKind::input, input)) sentInput_ = input;
}

}  // namespace velmar::overlay
