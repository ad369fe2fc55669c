/*
 * Places, shows and closes the camera mirror's floating panel, and implements its window with Qt.
 * AnchoredMirrorPanel decides where and when: it computes the frame, reveals the card one
 * main-queue turn later and watches for presses outside. It reaches the mirror through
 * MirrorPanelHost, and the window through an interface whose factory is passed in, so neither is
 * tied to Qt Quick here. QtMirrorPanel does the window work: it loads the QML card, converts
 * frames to Qt's coordinates and animates moves. The factories keep references to services, which
 * must outlive the panels made from them.
 */
#include "app/companions/mirror/mirror_panel.h"

#include <QEasingCurve>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariantAnimation>

#include "app/companions/companions_qml_types.h"
#include "app/companions/mirror/mirror_view_objects.h"
#include "app/companions/qt_companion_panel.h"
#include "app/overlay/qt/panel_shaper.h"
#include "app/overlay/qt/qt_panel_window.h"
#include "app/overlay/qt/qt_screen_coordinates.h"
#include "app/support/qml_imports.h"

namespace velmar {

namespace mirror_panel {

Placement place(QRectF anchor, OverlayPlacement placement, const std::vector<OverlayScreen>& screens,
                const std::optional<OverlayScreen>& mainScreen) {
    return companion_panel::place(QSizeF(width, height), anchor, placement, screens, mainScreen);
}

}  // namespace mirror_panel

// `host_` refers to the object in `hostOwned_`, not to the moved-from parameter, so `hostOwned_`
// must stay declared before it.
AnchoredMirrorPanel::AnchoredMirrorPanel(Services services, std::unique_ptr<MirrorPanelHost> host)
    : services_(std::move(services)), hostOwned_(std::move(host)), host_(*hostOwned_) {}

mirror_panel::Placement AnchoredMirrorPanel::place(QRectF anchor, OverlayPlacement placement) const {
    return mirror_panel::place(anchor, placement, services_.screens.screens(), services_.screens.mainScreen());
}

void AnchoredMirrorPanel::show(QRectF anchor, OverlayPlacement placement) {
    // Remembered for relayout, which has no anchor of its own.
    lastAnchor_ = anchor;
    lastPlacement_ = placement;
    // The window is made once and kept across shows. The factory may be empty or give null, so
    // each later use checks `window_`; the reveal and the monitor work without it.
    if (!window_ && services_.windowFactory) window_ = services_.windowFactory(host_.panelModel());

    const mirror_panel::Placement placed = place(anchor, placement);
    host_.setGrowsFrom(placed.growsFrom);
    if (window_) window_->setFrame(placed.frame);
    // The content starts folded and grows out on the next turn, unless the mirror closed first.
    host_.setShown(false);
    if (window_) window_->orderFrontRegardless();
    // Tells this opening from a later one. With g = 3, a close and a reopen before the posted step
    // runs make the generation 5, so the old step does nothing and the new show's own step reveals
    // the card.
    const int g = host_.generation();
    services_.mainQueue.post(weakly([this, g] {
        if (host_.generation() == g && !host_.isClosed()) host_.setShown(true);
    }));

    // The monitor sees this application's presses too, so it stands for both a global and a
    // local monitor: presses into any panel of ours are told apart by where they land.
    if (auto token = services_.pointerEvents.observeMouseDown(weakly([this] { closeOnOutsidePress(); }))) {
        // Each show adds a token and leaves earlier ones in place; removeClickMonitors has to run
        // between shows, or one press is handled several times.
        clickMonitors_.push_back(std::move(*token));
    }
}

void AnchoredMirrorPanel::closeOnOutsidePress() {
    if (host_.isClosed()) return;
    // Asks about any panel of the application, so a press on the overlay itself leaves the mirror
    // open. Without a window, every press closes it.
    if (window_ && window_->isPanelAt(services_.pointer.mouseLocation())) return;
    host_.closeMirror();
}

// Letting go of the tokens is what ends the observation.
void AnchoredMirrorPanel::removeClickMonitors() { clickMonitors_.clear(); }

void AnchoredMirrorPanel::orderOut() {
    if (window_) window_->orderOut();
}

void AnchoredMirrorPanel::relayout() {
    // The frame is worked out anew from the current screens, so a changed screen layout is taken
    // into account.
    if (!lastAnchor_ || !lastPlacement_ || !window_) return;
    window_->animateFrame(place(*lastAnchor_, *lastPlacement_).frame);
}

namespace {

// Forwards the panel's calls to the mirror, which it does not own: the mirror must outlive the
// panel.
class CameraMirrorPanelHost final : public MirrorPanelHost {
public:
    explicit CameraMirrorPanelHost(CameraMirror& mirror) : mirror_(mirror) {}
    QObject& panelModel() override { return mirror_; }
    void setShown(bool shown) override { mirror_.setShown(shown); }
    void setGrowsFrom(QPointF growsFrom) override { mirror_.setGrowsFrom(growsFrom); }
    int generation() const override { return mirror_.generation(); }
    // Only this phase counts as closed; a mirror that is starting or found no camera still reacts
    // to outside presses.
    bool isClosed() const override { return mirror_.phase() == CameraMirrorPort::Phase::closed; }
    void closeMirror() override { mirror_.close(); }

private:
    CameraMirror& mirror_;
};

}  // namespace

MirrorPanelFactory anchoredMirrorPanelFactory(AnchoredMirrorPanel::Services services) {
    return [services = std::move(services)](CameraMirror& mirror) -> std::unique_ptr<MirrorPanel> {
        // `services` is copied for each panel, so the factory can be called again.
        return std::make_unique<AnchoredMirrorPanel>(services, std::make_unique<CameraMirrorPanelHost>(mirror));
    };
}

// MARK: the Qt panel

QUrl QtMirrorPanel::viewUrl() { return companions::companionsComponentUrl("MirrorView.qml"); }

QtMirrorPanel::QtMirrorPanel(QObject& mirror, platform::SystemSettings& settings)
    : settingsLink_(std::make_unique<companions::CameraSettingsLink>(&settings)),
      engine_(std::make_unique<QQmlEngine>()),
      window_(overlay::makePanelWindow(false)),
      shaper_(std::make_unique<overlay::PanelShaper>(*window_, true)),
      move_(std::make_unique<QVariantAnimation>()) {
    // Has to come before the view is created, which resolves the card's QML imports through this
    // engine.
    addResourceImportPath(*engine_);
    window_->resize(int(mirror_panel::width), int(mirror_panel::height));
    content_ = overlay::createPanelView(*engine_, viewUrl(),
                                        {{"mirror", QVariant::fromValue<QObject*>(&mirror)},
                                         {"settingsLink", QVariant::fromValue<QObject*>(settingsLink_.get())}},
                                        *window_);
    if (content_) content_->setSize(QSizeF(mirror_panel::width, mirror_panel::height));
    // About as long as the system takes to move a window of this size.
    move_->setDuration(200);
    move_->setEasingCurve(QEasingCurve::InOutQuad);
    // Only the position is animated; sizes are set at once by animateFrame.
    connect(move_.get(), &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { window_->setPosition(value.toPoint()); });
}

QtMirrorPanel::~QtMirrorPanel() {
    // A further animation step would move a window that is about to go.
    move_->stop();
    // The view goes with the window, before the link it calls.
    content_ = nullptr;
    // The shaper works on the window by reference, so it goes first.
    shaper_.reset();
    window_.reset();
}

QRectF QtMirrorPanel::frame() const { return overlay::toGlobalUp(QRectF(window_->geometry())); }

void QtMirrorPanel::setFrame(const QRectF& frame) {
    // A move still running would otherwise drag the window off to its old target.
    move_->stop();
    window_->setGeometry(overlay::toQtScreen(frame).toRect());
    if (content_) content_->setSize(frame.size());
}

void QtMirrorPanel::animateFrame(const QRectF& frame) {
    move_->stop();
    const QRect target = overlay::toQtScreen(frame).toRect();
    // The window takes its final size before it moves, so the card is laid out once and not at
    // each step.
    window_->resize(target.size());
    if (content_) content_->setSize(frame.size());
    // Starts from where the window is now, even halfway through a stopped move. From (100, 500) to
    // (100, 200), the easing puts it at (100, 350) after 100 of the 200 ms.
    move_->setStartValue(window_->position());
    move_->setEndValue(target.topLeft());
    move_->start();
}

bool QtMirrorPanel::isVisible() const { return window_->isVisible(); }

void QtMirrorPanel::orderFrontRegardless() { companions::orderPanelFront(*window_, *shaper_); }

void QtMirrorPanel::orderOut() { window_->hide(); }

bool QtMirrorPanel::isPanelAt(QPointF point) const { return companions::isApplicationPanelAt(point); }

MirrorPanelWindowFactory qtMirrorPanelWindowFactory(platform::SystemSettings& settings) {
    // Holds `settings` by reference, and each panel's settings link keeps a pointer to it.
    return [&settings](QObject& mirror) -> std::unique_ptr<MirrorPanelWindow> {
        return std::make_unique<QtMirrorPanel>(mirror, settings);
    };
}

}  // namespace velmar
