/*
 * Follows the pointer over the notch shape and redraws the shape from a sliver after a change of
 * display or space. updateNotchPointer turns pointer positions into click-through and hover
 * changes. snapIn hides the panel and shrinks the shape, then finishNotchSnap runs the follow-up
 * and shows the panel again; a newer token stops an older run at either step.
 */
#include "app/overlay/overlay_controller.h"
#include "app/overlay/model/overlay_geometry.h"

namespace velmar {

namespace {

constexpr double fadeBackSeconds = 0.04;
// The pointer counts as over the shape up to this far above its top edge.
constexpr double pointerReach = 2;

}  // namespace

void OverlayController::updateNotchPointer() {
    if (!style_.notch || !panel_ || !panel_->isVisible() || moving_) return;
    // Y runs up, so the added height extends the rectangle past its top edge.
    const QRectF reach = notchShapeRect_.adjusted(0, 0, 0, pointerReach);
    const bool hit = overlay::contains(reach, services_.pointer.mouseLocation());
    // Clicks pass through to the windows below everywhere but over the shape.
    if (panel_->ignoresMouseEvents() != !hit) panel_->setIgnoresMouseEvents(!hit);
    // Hover is reported on a change, not on each move.
    if (hit != pointerInShape_) {
        pointerInShape_ = hit;
        handleHover(hit);
    }
}

void OverlayController::closeMirrorOnOutsideClick() {
    if (style_.notch && model_->mirrorOpen() &&
        !overlay::contains(notchShapeRect_, services_.pointer.mouseLocation()) && services_.mirror) {
        services_.mirror->close();
    }
}

void OverlayController::snapNotchIn() {
    snapIn([this] { refresh(false); });
}

void OverlayController::snapNotchInAfterSpaceChange() {
    snapIn([this] { orderFrontIfVisible(); });
}

void OverlayController::orderFrontIfVisible() {
    if (panel_ && panel_->isVisible()) panel_->orderFrontRegardless();
}

void OverlayController::snapIn(const std::function<void()>& followUp) {
    // Without a visible shape there is nothing to redraw, so the follow-up runs at once.
    if (!style_.notch || !panel_ || !panel_->isVisible() || model_->shapeSize().width() <= 0) {
        followUp();
        return;
    }
    const std::uint64_t token = ++notchAppearToken_;
    notchAppearing_ = true;
    panel_->setAlpha(0);
    const QSizeF sliver = model_->notchScreen().hasNotch() ? QSizeF(22, 2) : QSizeF(4, 2);
    model_->animate(OverlayAnimation{}, [&] {
        model_->setShapeSnap(true);
        model_->setShapeSize(sliver);
    });
    services_.mainQueue.post(weakly([this, token, followUp] { finishNotchSnap(token, followUp); }));
}

void OverlayController::finishNotchSnap(std::uint64_t token, const std::function<void()>& followUp) {
    if (notchAppearToken_ != token) return;
    followUp();
    after(fadeBackSeconds, [this, token] {
        if (notchAppearToken_ != token) return;
        panel_->setAlpha(1);
        // Cleared before the refresh, since layoutNotch leaves the shape's size alone while it is
        // set.
        notchAppearing_ = false;
        model_->setShapeSnap(false);
        refresh(true);
    });
}

}  // namespace velmar
