/*
 * Sizes and places the overlay's window, in floating or notch form, and decides which display it
 * belongs to. refresh is the entry to a layout pass: it measures the content, asks the overlay
 * functions for a layout and applies the result to model and window. pointerTick calls it again
 * when the display, the layout area or the window's frame has changed. The passes share
 * requestedFrame_, the frame last asked of the window, and preferredDisplayID_, which layoutScreen
 * updates as it chooses. While moving_ is set, neither refresh nor pointerTick does anything.
 */
#include "app/overlay/overlay_controller.h"
#include "app/overlay/layout/overlay_display.h"
#include "app/overlay/layout/overlay_layout.h"

namespace velmar {

namespace {

constexpr double notchShrinkSeconds = 0.48;
constexpr double edgeShiftSeconds = 0.24;

}  // namespace

// MARK: layout pass

QSizeF OverlayController::panelSize() {
    if (style_.notch) return notchContentSize(overlay::panelMargin);
    overlay::LayoutState state = overlay::layoutState(*model_);
    // The controller's own flag overrides whatever the state took from the model, so that sizes
    // follow the drag the controller knows of.
    state.moving = moving_;
    // The measurer is handed over as a function because the content's height depends on the width
    // the layout settles on.
    return overlay::floatingPanelSize(state, placement_, [this](double width) {
        return services_.measurer.fittingSize(*model_, width, false);
    });
}

QSizeF OverlayController::floatingShapeSize() {
    overlay::LayoutState state = overlay::layoutState(*model_);
    state.moving = moving_;
    return overlay::floatingShapeSize(state, placement_, panelSize());
}

QSizeF OverlayController::notchContentSize(double margin) {
    overlay::LayoutState state = overlay::layoutState(*model_);
    state.moving = moving_;
    return overlay::notchContentSize(state, [this](double width) {
        return services_.measurer.fittingSize(*model_, width, true);
    }, margin);
}

void OverlayController::refresh(bool animated) {
    if (moving_) return;
    if (style_.notch) {
        layoutNotch(animated);
    } else {
        layoutFloating(animated);
    }
}

void OverlayController::layoutFloating(bool animated) {
    const QSizeF size = panelSize();
    const QSizeF shape = floatingShapeSize();
    const auto screen = layoutScreen();
    const auto layout = overlay::floatingLayout(size, shape, placement_, overlay::floatingArea(screen),
                                                overlay::floatingFull(screen));
    // Stored before the window is touched, so pointerTick compares the window with what was asked
    // for and not with what it became.
    requestedFrame_ = layout.frame;
    // Just the shift inside the window is animated; the window's frame below changes at once.
    if (model_->edgeShift() != layout.edgeShift) {
        if (animated) {
            model_->animate(OverlayAnimation::easeInOut(edgeShiftSeconds),
                            [&] { model_->setEdgeShift(layout.edgeShift); });
        } else {
            model_->setEdgeShift(layout.edgeShift);
        }
    }
    OverlayWindow& window = panel();
    if (window.frame() != layout.frame) window.setFrame(layout.frame);
    // The content frame is in the window's own coordinates, hence the origin (0, 0).
    window.setContentFrame(QRectF(QPointF(0, 0), layout.frame.size()));
}

void OverlayController::layoutNotch(bool animated) {
    // Without a screen the last measured one stays in the model and the layout goes on with it.
    if (const auto screen = layoutScreen()) {
        const NotchScreen measured = overlay::measureNotchScreen(*screen);
        if (measured != model_->notchScreen()) model_->setNotchScreen(measured);
    }
    const auto layout = overlay::notchLayout(model_->notchScreen(), notchContentSize(overlay::panelMargin));
    notchShapeRect_ = layout.shapeRect;
    // During a snap-in the shape has to stay the sliver that snapIn set. finishNotchSnap clears
    // the flag and refreshes, and that pass sets the real size.
    if (!notchAppearing_ && model_->shapeSize() != layout.shapeSize) model_->setShapeSize(layout.shapeSize);
    if (model_->edgeShift() != layout.edgeShift) model_->setEdgeShift(layout.edgeShift);
    OverlayWindow& window = panel();
    const bool shrinking = overlay::notchShrinking(layout.frame, window.frame());
    // Counted up on growing and unanimated passes too, so whichever layout comes next cancels a
    // shrink still waiting.
    const std::uint64_t token = ++notchShrinkToken_;
    // Needs the new notchShapeRect_, and runs before a delayed shrink so that clicks beside the
    // smaller shape pass through while the window is still large.
    updateNotchPointer();
    if (animated && shrinking && window.isVisible()) {
        // The views' closing animation runs inside the still large window; a newer layout makes
        // this one obsolete.
        after(notchShrinkSeconds, [this, token, frame = layout.frame] {
            if (notchShrinkToken_ == token) applyNotchFrame(frame);
        });
    } else {
        applyNotchFrame(layout.frame);
    }
}

// requestedFrame_ changes here and not when a shrink is scheduled. Until the 0.48 seconds are over
// it still names the large frame, so pointerTick sees no drift and doesn't cut the closing
// animation short.
void OverlayController::applyNotchFrame(const QRectF& frame) {
    requestedFrame_ = frame;
    OverlayWindow& window = panel();
    if (window.frame() != frame) window.setFrame(frame);
    window.setContentFrame(QRectF(QPointF(0, 0), frame.size()));
}

// MARK: display choice

std::optional<OverlayScreen> OverlayController::mouseScreen() {
    return overlay::mouseScreen(services_.screens.screens(), services_.screens.mainScreen(),
                                services_.pointer.mouseLocation());
}

// Not a plain query: the choice can change preferredDisplayID_, and layoutArea passes through here
// as well.
std::optional<OverlayScreen> OverlayController::layoutScreen() {
    auto choice = overlay::layoutScreen(services_.screens.screens(), services_.screens.mainScreen(),
                                        services_.pointer.mouseLocation(), moving_, preferredDisplayID_);
    preferredDisplayID_ = choice.preferredDisplayID;
    return std::move(choice.screen);
}

std::optional<OverlayScreen> OverlayController::focusedElementScreen() {
    return overlay::focusedElementScreen(services_.accessibility, services_.workspace, services_.screens.screens());
}

QRectF OverlayController::layoutArea() { return overlay::layoutArea(layoutScreen()); }

bool OverlayController::frameDrifted(const QRectF& requested) {
    return overlay::frameDrifted(panel().frame(), requested);
}

void OverlayController::pointerTick() {
    if (moving_) return;
    updateNotchPointer();
    bool displayChanged = false;
    // The overlay follows the mouse to another display just while idle; an open result stays where
    // it is.
    if (model_->mode() == OverlayModel::Mode::idle) {
        const auto screen = mouseScreen();
        if (screen && screen->displayID && screen->displayID != preferredDisplayID_) {
            preferredDisplayID_ = screen->displayID;
            // The hover belonged to the old display. Its pending exit check is dropped with it, as
            // the flag it would clear is already cleared.
            model_->clearButtonHover();
            model_->setIdleHovered(false);
            hoverExitTask_.cancel();
            hoverExitTask_ = {};
            displayChanged = true;
        }
    }
    // Read after the display change above, so that the area is that of the new display.
    const QRectF area = layoutArea();
    // A window that was never laid out counts as drifted and gets its first frame here.
    const bool drifted = !requestedFrame_ || frameDrifted(*requestedFrame_);
    if (displayChanged) {
        lastLayoutArea_ = area;
        if (style_.notch) {
            snapNotchIn();
        } else {
            refresh(false);
        }
    } else if (!lastLayoutArea_ || area != *lastLayoutArea_ || drifted) {
        // Remembered so that the next tick doesn't lay out again for the same area.
        lastLayoutArea_ = area;
        refresh(false);
    }
}

}  // namespace velmar
