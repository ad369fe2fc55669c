#include <cmath>

#include "app/overlay/model/overlay_coding.h"
#include "app/overlay/model/overlay_geometry.h"
#include "app/overlay/overlay_controller.h"

namespace velmar {

namespace {

using Phase = OverlayWindow::Phase;

constexpr double holdSeconds = 0.65;
// A press that wanders further than this before the hold fires never becomes a move.
constexpr double holdSlop = 6.0;

QSizeF draggedSize(bool vertical) { return vertical ? QSizeF(50, 124) : QSizeF(124, 50); }

QPointF centre(const QRectF& frame) { return {overlay::midX(frame), overlay::midY(frame)}; }

}  // namespace

void OverlayController::installIdleMouse() {
    // Once the controller is gone the content handles everything.
    panel_->setIdleMouse([this, alive = Alive(alive_)](Phase phase, QPointF point) {
        return !alive.expired() && handleIdleMouse(phase, point);
    });
}

bool OverlayController::handleIdleMouse(Phase phase, QPointF point) {
    // Only the floating idle line moves; everything else goes to the views unchanged.
    if (model_->mode() != OverlayModel::Mode::idle || model_->nudgeVisible() || style_.notch) return false;
    switch (phase) {
        case Phase::down: {
            // The press belongs to one of the idle line's buttons.
            if (idleButtonHit(point)) return false;
            const QRectF frame = panel().frame();
            pressOrigin_ = point;
            grabOffset_ = QPointF(point.x() - overlay::minX(frame), point.y() - overlay::minY(frame));
            holdTask_.cancel();
            holdTask_ = after(holdSeconds, [this] { beginMove(); });
            return true;
        }
        case Phase::dragged: {
            const bool hit = idleButtonHit(point);
            if (!moving_) {
                if (hit) return false;
                if (std::hypot(point.x() - pressOrigin_.x(), point.y() - pressOrigin_.y()) > holdSlop) {
                    holdTask_.cancel();
                    holdTask_ = {};
                }
                return true;
            }
            followPointer(point);
            return true;
        }
        case Phase::up: {
            holdTask_.cancel();
            holdTask_ = {};
            const bool hit = idleButtonHit(point);
            // A plain click on the line's body does nothing; one on a button is the button's.
            if (!moving_) return !hit;
            endMove(true);
            return true;
        }
    }
    return false;
}

void OverlayController::followPointer(QPointF point) {
    OverlayWindow& window = panel();
    window.setFrame(QRectF(point - grabOffset_, window.frame().size()));
    const OverlayPlacement nearest = nearestPlacement();
    markers_->setHighlighted(nearest);
    const bool vertical = isVertical(nearest);
    const bool flip = nearest == OverlayPlacement::leftCenter;
    if (vertical != model_->vertical()) {
        model_->setVertical(vertical);
        model_->setFlipVertical(flip);
        const QSizeF size = draggedSize(vertical);
        grabOffset_ = QPointF(size.width() / 2, size.height() / 2);
        window.setFrame(QRectF(point - grabOffset_, size));
    } else if (flip != model_->flipVertical()) {
        // From one side straight to the other: the size stays, the side it faces turns.
        model_->setFlipVertical(flip);
    }
}

void OverlayController::beginMove() {
    if (model_->mode() != OverlayModel::Mode::idle || moving_) return;
    // A toast or nudge that came during the hold owns the pointer now; a drag could not end.
    if (model_->nudgeVisible() || style_.notch) return;
    moving_ = true;
    model_->setMoving(true);
    OverlayWindow& window = panel();
    window.setHasShadow(true);
    const QSizeF size = panelSize();
    grabOffset_ = QPointF(size.width() * 0.5, size.height() * 0.5);
    // The panel jumps so that its centre is under the pointer.
    window.setFrame(QRectF(services_.pointer.mouseLocation() - grabOffset_, size));
    showMarkers();
    markers_->setHighlighted(nearestPlacement());
}

void OverlayController::endMove(bool commit) {
    holdTask_.cancel();
    holdTask_ = {};
    OverlayPlacement target = placement_;
    if (commit) {
        target = nearestPlacement();
        if (const auto screen = mouseScreen(); screen && screen->displayID) preferredDisplayID_ = screen->displayID;
    }
    moving_ = false;
    model_->setMoving(false);
    model_->setVertical(isVertical(target));
    model_->setFlipVertical(target == OverlayPlacement::leftCenter);
    panel().setHasShadow(false);
    hideMarkers();
    if (target == placement_) {
        refresh(true);
        return;
    }
    setPlacement(target);
    if (onPlacementChange) onPlacementChange(target);
}

OverlayPlacement OverlayController::nearestPlacement() {
    return overlay::nearestPlacement(layoutArea(), centre(panel().frame()));
}

void OverlayController::showMarkers() {
    const QRectF area = layoutArea();
    markers_->setTargets(overlay::placementTargets(area));
    markers_->setSize(area.size());
    if (!markersPanel_ && services_.markersWindowFactory) markersPanel_ = services_.markersWindowFactory(*markers_, area);
    if (markersPanel_) {
        markersPanel_->setFrame(area);
        markersPanel_->orderFrontRegardless();
    }
    // The dragged panel stays above the markers.
    panel().orderFrontRegardless();
}

void OverlayController::hideMarkers() {
    if (markersPanel_) markersPanel_->orderOut();
}

}  // namespace velmar
