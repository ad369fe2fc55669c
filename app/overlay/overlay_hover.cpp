/*
 * Reacts to the pointer entering and leaving the overlay: it holds the countdown of a toast or
 * result, or opens and closes the idle hover zone, and it places the buttons' tooltip. handleHover
 * picks the case from the model's state; an idle leave starts a timer that ends in hoverExitCheck,
 * which collapses the zone once the pointer is away. Hit testing and tooltip placement both start
 * from the panel's frame and the model's edge shift. Coordinates are global with y up, so
 * distances down from the top are subtracted.
 */
#include <algorithm>
#include <array>

#include "app/overlay/overlay_controller.h"
#include "app/overlay/model/overlay_geometry.h"

namespace velmar {

namespace {

constexpr double hoverExitSeconds = 0.2;
constexpr double buttonSide = 28;
// Each button's top-left corner from the hover zone's top-left corner, along the zone.
constexpr std::array<double, 3> buttonOffsets{6, 38, 66};
// Each button's centre from the zone's centre, along the zone.
constexpr std::array<double, 3> tooltipOffsets{-30, 2, 30};
constexpr double tooltipOverlap = 18;
constexpr double tooltipScreenInset = 4;

QSizeF hoverZone(bool vertical) { return vertical ? QSizeF(40, 100) : QSizeF(100, 40); }

}  // namespace

void OverlayController::handleHover(bool hovering) {
    if (model_->nudgeVisible()) {
        if (model_->toast()) {
            if (hovering) {
                pauseToastCountdown();
            } else if (!model_->toastEnd()) {
                // With an end time set the countdown is already running, so a repeated leave must
                // not resume it again.
                resumeToastCountdown();
            }
        }
        return;
    }
    if (model_->mode() != OverlayModel::Mode::idle || moving_) {
        if (!isPresentingResult_ || model_->copied()) return;
        // Once the text was edited the countdown stays stopped.
        if (model_->editedText() != model_->transcript()) return;
        model_->setCountdownPaused(hovering);
        if (hovering) {
            dismissTask_.cancel();
            dismissTask_ = {};
            model_->setCountdownStart(std::nullopt);
        } else {
            // A leave starts over with the full cardSeconds, not with what was left when the
            // pointer came in.
            model_->setCountdownStart(now());
            scheduleDismiss(cardSeconds);
        }
        return;
    }
    if (hovering) {
        // Coming back within the grace drops the pending check. idleHovered is still set then, so
        // no second change or refresh follows.
        hoverExitTask_.cancel();
        hoverExitTask_ = {};
        if (!model_->idleHovered()) {
            model_->setIdleHovered(true);
            refresh(true);
        }
        return;
    }
    hoverExitTask_.cancel();
    hoverExitTask_ = after(hoverExitSeconds, [this] { hoverExitCheck(); });
}

void OverlayController::hoverExitCheck() {
    // The state may have changed during the wait: a result may have opened or a drag begun, and
    // then the zone is no longer this check's business.
    if (!panel_ || !panel_->isVisible() || model_->mode() != OverlayModel::Mode::idle || moving_ ||
        !model_->idleHovered()) {
        return;
    }
    // In notch mode no new check is needed while the pointer is inside, because updateNotchPointer
    // reports the next leave itself.
    if (style_.notch ? pointerInShape_ : overlay::contains(panel_->frame(), services_.pointer.mouseLocation())) {
        // Floating, the panel takes the pointer only over what it draws: beside its shapes the
        // pointer is over the window below, and leaving the frame from there tells nobody.
        if (!style_.notch) hoverExitTask_ = after(hoverExitSeconds, [this] { hoverExitCheck(); });
        return;
    }
    model_->setIdleHovered(false);
    refresh(true);
}

bool OverlayController::idleButtonHit(QPointF point) {
    if (!(model_->idleHovered() || model_->companionActive()) || model_->moving()) return false;
    const QRectF frame = panel().frame();
    const QSizeF shift = model_->edgeShift();
    const bool vertical = model_->vertical();
    const QSizeF zone = hoverZone(vertical);
    // For a frame of (0, 0, 128, 68) without a shift, the 100 x 40 zone has left = 14 and top =
    // 54, so button 0 covers 20 to 48 on both axes.
    const double left = overlay::minX(frame) + (frame.width() - zone.width()) / 2 + shift.width();
    const double top = overlay::maxY(frame) - ((frame.height() - zone.height()) / 2 + shift.height());
    for (const double along : buttonOffsets) {
        // Across the zone 6 points remain on either side: (40 - 28) / 2.
        const double bx = vertical ? 6 : along;
        const double by = vertical ? along : 6;
        const QRectF button(left + bx, top - by - buttonSide, buttonSide, buttonSide);
        if (overlay::contains(button, point)) return true;
    }
    return false;
}

// Ringing is tested before running, so a timer that is both offers to switch the alarm off. The
// status callbacks are optional; an empty one falls back to a fixed text.
std::string OverlayController::tooltipText(int index) const {
    if (index == 2) {
        if (!model_->awakeActive()) return "Nenechte počítač usnout";
        if (awakeStatus) return awakeStatus();
        return "Nespí";
    }
    if (index == 1) return model_->mirrorOpen() ? "Zavřít zrcátko" : "Zrcátko";
    if (model_->timerRinging()) return "Vypnout budík";
    if (!model_->timerRunning()) return "Časovač";
    if (timerStatus) return timerStatus();
    return "Časovač";
}

// Records the index even when nothing is shown. The tooltip window is made on the first call that
// really shows it, so hiding before that has nothing to do.
void OverlayController::showQuickTooltip(std::optional<int> index) {
    tooltipIndex_ = index;
    const bool timerShown = model_->timerRunning() || model_->timerRinging();
    if (style_.notch || (!index && !timerShown) || model_->mode() != OverlayModel::Mode::idle ||
        !(model_->idleHovered() || model_->companionActive())) {
        if (quickTooltip_) quickTooltip_->orderOut();
        return;
    }
    // Without a hovered button the running timer's readout stays up.
    const int shown = index.value_or(0);
    if (!quickTooltip_) quickTooltip_ = services_.tooltipFactory();
    const QSizeF size = quickTooltip_->setText(tooltipText(shown));
    const double w = size.width();
    const double h = size.height();
    const QSizeF shift = model_->edgeShift();
    const QRectF f = panel().frame().translated(shift.width(), -shift.height());
    // The clamp keeps at() from throwing on an index outside the three buttons.
    const double d = tooltipOffsets.at(static_cast<std::size_t>(std::clamp(shown, 0, 2)));
    double x = 0;
    double y = 0;
    if (model_->vertical()) {
        // Offsets run down the zone while y runs up, so button 2 at +30 lies below the middle.
        y = overlay::midY(f) - d - h / 2;
        x = model_->flipVertical() ? overlay::maxX(f) - tooltipOverlap : overlay::minX(f) - w + tooltipOverlap;
    } else {
        x = overlay::midX(f) + d - w / 2;
        y = overlay::maxY(f) - tooltipOverlap;
    }
    // The far edge wins when the tooltip does not fit.
    const QRectF area = layoutArea();
    // With a 1500-point tooltip on an area from 0 to 1440, the first step gives at least 4 and the
    // later min gives 1440 - 1500 - 4 = -64.
    x = std::max(x, overlay::minX(area) + tooltipScreenInset);
    y = std::max(y, overlay::minY(area) + tooltipScreenInset);
    x = std::min(x, overlay::maxX(area) - w - tooltipScreenInset);
    y = std::min(y, overlay::maxY(area) - h - tooltipScreenInset);
    quickTooltip_->setFrame(QRectF(x, y, w, h));
    quickTooltip_->orderFrontRegardless();
}

}  // namespace velmar
