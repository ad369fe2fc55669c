#include "app/overlay/qt/overlay_panel.h"

#include <utility>

#include <QCursor>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include "app/overlay/model/overlay_model.h"
#include "app/overlay/qt/overlay_qml.h"
#include "app/overlay/qt/panel_shaper.h"
#include "app/overlay/qt/qt_panel_window.h"
#include "app/overlay/qt/qt_screen_coordinates.h"
#include "app/overlay/qt/x11_panel_properties.h"
#include "app/support/qml_imports.h"

namespace velmar {

namespace {

// The panel is created with the size of the resting idle line.
constexpr QSizeF kInitialSize{56, 6};

}  // namespace

OverlayPanel::OverlayPanel(OverlayModel& model)
    : engine_(std::make_unique<QQmlEngine>()),
      window_(overlay::makePanelWindow(false)),
      shaper_(std::make_unique<overlay::PanelShaper>(*window_, true)) {
    addResourceImportPath(*engine_);
    window_->installEventFilter(this);
    root_ = overlay::createPanelView(*engine_, overlay::overlayViewUrl(),
                                     {{"model", QVariant::fromValue<QObject*>(&model)}}, *window_);
    connect(window_.get(), &QWindow::widthChanged, this, [this] { applyContentFrame(); });
    connect(window_.get(), &QWindow::heightChanged, this, [this] { applyContentFrame(); });
    setFrame(QRectF(QPointF(0, 0), kInitialSize));
}

OverlayPanel::~OverlayPanel() {
    // Nobody is left to tell that a fade ended.
    fadeCompletion_ = nullptr;
    stopFade();
}

QRectF OverlayPanel::frame() const { return frame_; }

void OverlayPanel::setFrame(const QRectF& frame) {
    const QRectF old = frame_;
    frame_ = frame;
    // The content follows the panel's size, as with flexible width and height.
    if (contentFrame_) contentFrame_->setSize(contentFrame_->size() + (frame.size() - old.size()));
    window_->setGeometry(overlay::toQtScreen(frame).toRect());
    applyContentFrame();
}

void OverlayPanel::setContentFrame(const QRectF& frame) {
    contentFrame_ = frame;
    applyContentFrame();
}

void OverlayPanel::applyContentFrame() {
    if (!root_) return;
    const QRectF bounds(0, 0, window_->width(), window_->height());
    const QRectF content = contentFrame_.value_or(bounds);
    // The panel's own coordinates grow upward; the item's downward.
    root_->setPosition({content.x(), bounds.height() - content.y() - content.height()});
    root_->setSize(content.size());
}

bool OverlayPanel::isVisible() const { return window_->isVisible(); }

void OverlayPanel::orderFrontRegardless() {
    const bool wasVisible = window_->isVisible();
    // Cut to the shapes before it shows, not a frame later.
    if (!wasVisible) shaper_->update();
    window_->show();
    window_->raise();
    if (!wasVisible) overlay::makeSticky(window_->winId());
}

void OverlayPanel::orderOut() { window_->hide(); }

double OverlayPanel::alpha() const { return window_->opacity(); }

void OverlayPanel::setAlpha(double alpha) {
    stopFade();
    window_->setOpacity(alpha);
}

void OverlayPanel::stopFade() {
    if (fade_) {
        fade_->stop();
        delete fade_;
        fade_ = nullptr;
    }
    // A replaced fade still ends: its completion runs, as the callers guard it with their tokens.
    if (auto completion = std::exchange(fadeCompletion_, nullptr)) completion();
}

void OverlayPanel::animateAlpha(double alpha, double seconds, std::function<void()> completion) {
    stopFade();
    fadeCompletion_ = std::move(completion);
    fade_ = new QPropertyAnimation(window_.get(), "opacity", this);
    fade_->setDuration(std::max(0, int(seconds * 1000)));
    fade_->setStartValue(window_->opacity());
    fade_->setEndValue(alpha);
    connect(fade_, &QPropertyAnimation::finished, this, [this] {
        fade_->deleteLater();
        fade_ = nullptr;
        if (auto done = std::exchange(fadeCompletion_, nullptr)) done();
    });
    fade_->start();
}

bool OverlayPanel::ignoresMouseEvents() const { return window_->flags().testFlag(Qt::WindowTransparentForInput); }

void OverlayPanel::setIgnoresMouseEvents(bool ignores) {
    if (ignores == ignoresMouseEvents()) return;
    shaper_->setTakesInput(!ignores);
    setFlag(Qt::WindowTransparentForInput, ignores);
}

void OverlayPanel::setFlag(Qt::WindowType flag, bool on) {
    const bool visible = window_->isVisible();
    window_->setFlag(flag, on);
    // Qt sets the window's input region with its flags: the shapes' region goes back.
    shaper_->update(true);
    // Qt hides a window whose flags change; the panel stays where it was.
    if (visible && !window_->isVisible()) orderFrontRegardless();
}

void OverlayPanel::setLevel(int level) {
    // X11 has one layer above ordinary windows; both levels live there.
    level_ = level;
}

void OverlayPanel::setMovesToActiveSpace(bool moves) {
    // Workspaces cannot pull a window along; a sticky panel shows on the active one anyway.
    movesToActiveSpace_ = moves;
    overlay::makeSticky(window_->winId());
}

void OverlayPanel::setHasShadow(bool shadow) {
    if (shadow == hasShadow_) return;
    hasShadow_ = shadow;
    setFlag(Qt::NoDropShadowWindowHint, !shadow);
}

void OverlayPanel::setAllowsKey(bool allows) {
    if (allows == allowsKey_) return;
    allowsKey_ = allows;
    if (allows) focusBeforeKey_ = overlay::inputFocus();
    setFlag(Qt::WindowDoesNotAcceptFocus, !allows);
    if (!allows && window_->isActive()) resignKeyWindow();
}

bool OverlayPanel::isKeyWindow() const { return window_->isActive(); }

void OverlayPanel::resignKeyWindow() {
    if (!window_->isActive()) return;
    overlay::setInputFocus(focusBeforeKey_);
}

bool OverlayPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_.get() || !idleMouse_) return QObject::eventFilter(watched, event);
    std::optional<Phase> phase;
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            phase = Phase::down;
            break;
        case QEvent::MouseMove:
            if (static_cast<QMouseEvent*>(event)->buttons() != Qt::NoButton) phase = Phase::dragged;
            break;
        case QEvent::MouseButtonRelease:
            phase = Phase::up;
            break;
        default:
            break;
    }
    if (!phase) return QObject::eventFilter(watched, event);
    // The pointer's place on the screen now, not the event's place in the window.
    const auto idleMouse = idleMouse_;
    return idleMouse(*phase, overlay::toGlobalUp(QPointF(QCursor::pos())));
}

OverlayWindowFactory overlayPanelFactory() {
    return [](OverlayModel& model) -> std::unique_ptr<OverlayWindow> { return std::make_unique<OverlayPanel>(model); };
}

}  // namespace velmar
