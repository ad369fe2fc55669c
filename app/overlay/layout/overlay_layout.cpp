/*
 * Computes where the overlay's panel goes and how large it is, for a floating panel at a screen
 * edge and for a notch panel at the top centre. Both paths start from a LayoutState snapshot, take
 * the first matching state for a size, and then place that size on a screen. Content is measured
 * through a callback in the card, toast and nudge states; the other sizes are fixed. Sizes passed
 * between the steps include the transparent margin, which is taken off again to get the visible
 * shape. The functions keep no state, so equal inputs and measurements give equal layouts.
 */
#include "app/overlay/layout/overlay_layout.h"

#include <algorithm>
#include <cmath>

#include "app/overlay/model/overlay_coding.h"
#include "app/overlay/model/overlay_geometry.h"

namespace velmar::overlay {

namespace {

using Mode = OverlayModel::Mode;

// The floating idle line at rest.
constexpr QSizeF kIdleLine{56, 6};
// Equals the idle panel of 128 by 68 less the margin of 28, so the zone fills the panel up to its
// margin.
constexpr QSizeF kHoverZone{100, 40};
// The shape stands this far from the visible area's edge.
constexpr double kEdgeGap = 6;

QSizeF oriented(const QSizeF& horizontal, OverlayPlacement placement) {
    return isVertical(placement) ? horizontal.transposed() : horizontal;
}

// If low is above high, low wins, where std::clamp would have undefined behaviour.
double clamped(double value, double low, double high) { return std::max(low, std::min(high, value)); }

// An empty callback counts as a size of 0 by 0, which the callers' limits then raise to their
// minimum. Rounding up comes before the limits, so a height of 200.2 gives the content 201 points
// and is not cut off.
QSizeF measured(const ContentMeasure& measure, double proposedWidth) {
    return roundedUpSize(measure ? measure(proposedWidth) : QSizeF(0, 0));
}

// Clamps a wanted origin into [low, high - extent] on one axis, the far edge winning.
double clampedOrigin(double wanted, double low, double high, double extent) {
    // When the extent is larger than the range, the result falls below low: a panel 150 high in 0
    // to 100 starts at -50. With y growing upward this keeps the top edge on the screen.
    const double raised = wanted <= low ? low : wanted;
    return std::min(raised, high - extent);
}

}  // namespace

LayoutState layoutState(const OverlayModel& model) {
    LayoutState state;
    state.mode = model.mode();
    state.silentWarning = model.silentWarning();
    state.handsFree = model.handsFree();
    state.nudgeVisible = model.nudgeVisible();
    state.hasToast = model.toast().has_value();
    // Stays false without a toast, because the optional is tested before it is read.
    state.toastCompact = model.toast() && model.toast()->compact;
    state.nudgeNarrow = model.nudgeNarrow();
    state.idleHovered = model.idleHovered();
    state.moving = model.moving();
    state.approvalOpen = model.approvalOpen();
    state.mirrorOpen = model.mirrorOpen();
    state.timerRunning = model.timerRunning();
    state.timerOpen = model.timerOpen();
    state.timerRinging = model.timerRinging();
    state.musicPlaying = model.musicPlaying();
    state.awakeActive = model.awakeActive();
    state.notchScreen = model.notchScreen();
    return state;
}

QSizeF roundedUpSize(const QSizeF& size) { return {std::ceil(size.width()), std::ceil(size.height())}; }

// Recording and the card take precedence over a toast or nudge, which are looked at in idle mode.
// A toast needs nudgeVisible as well; hasToast alone changes nothing here.
QSizeF floatingPanelSize(const LayoutState& state, OverlayPlacement placement, const ContentMeasure& measure) {
    switch (state.mode) {
        case Mode::active:
            return oriented(state.silentWarning ? QSizeF(292, 62) : QSizeF(172, 58), placement);
        case Mode::card:
            // The card is not turned for the side edges, as its text needs the same width there.
            return {448, clamped(measured(measure, 448).height(), 72, 388)};
        case Mode::idle:
            break;
    }
    if (state.nudgeVisible && state.hasToast) {
        const QSizeF content = measured(measure, 368);
        // A compact toast shrinks to its content, so 250.4 becomes 251, but it stops at the 368 it
        // was measured with.
        const double width = state.toastCompact ? std::min(content.width(), 368.0) : 368;
        return {width, clamped(content.height(), 68, 148)};
    }
    if (state.nudgeVisible) {
        const double width = state.nudgeNarrow ? 288 : 328;
        return {width, clamped(measured(measure, width).height(), 48, 168)};
    }
    // Being dragged wins over hovering.
    if (state.moving) return oriented({124, 50}, placement);
    // Resting and hovering share this size, so hovering changes the shape and not the panel.
    return oriented({128, 68}, placement);
}

QSizeF floatingShapeSize(const LayoutState& state, OverlayPlacement placement, const QSizeF& panelSize) {
    if (state.mode == Mode::idle && !state.nudgeVisible) {
        // A running timer or open mirror shows the larger zone without hovering. In these idle
        // cases the panel's size has no influence on the shape.
        if (!state.idleHovered && !state.companionActive()) return oriented(kIdleLine, placement);
        return oriented(kHoverZone, placement);
    }
    return {panelSize.width() - panelMargin, panelSize.height() - panelMargin};
}

double floatingAllowedInset(const QSizeF& panelSize, const QSizeF& shapeSize, OverlayPlacement placement) {
    // The free space on one side of the centred shape, taken across the edge it is attached to:
    // width at the left and right, height at the top and bottom.
    const double gap = isVertical(placement) ? (panelSize.width() - shapeSize.width()) / 2
                                             : (panelSize.height() - shapeSize.height()) / 2;
    // The idle line may move to its panel's very edge, other shapes only by the margin.
    if (shapeSize == oriented(kIdleLine, placement)) return std::max(0.0, gap - 1);
    // A shape larger than its panel gives a negative gap, which becomes 0. A dragged panel 50 high
    // with the 40 high zone allows 5, not the full 14.
    return clamped(gap, 0, panelInset);
}

FloatingLayout floatingLayout(const QSizeF& panelSize, const QSizeF& shapeSize, OverlayPlacement placement,
                              const QRectF& area, const QRectF& full) {
    const double W = panelSize.width();
    const double H = panelSize.height();
    const double w = shapeSize.width();
    const double h = shapeSize.height();
    const double inset = floatingAllowedInset(panelSize, shapeSize, placement);

    QPointF centre;
    switch (placement) {
        case OverlayPlacement::bottomCenter: centre = {midX(area), minY(area) + kEdgeGap + h / 2}; break;
        case OverlayPlacement::topCenter: centre = {midX(area), maxY(area) - kEdgeGap - h / 2}; break;
        case OverlayPlacement::leftCenter: centre = {minX(area) + kEdgeGap + w / 2, midY(area)}; break;
        case OverlayPlacement::rightCenter: centre = {maxX(area) - kEdgeGap - w / 2, midY(area)}; break;
    }
    // The shape is centred in the panel, so the panel's origin follows from the shape's centre.
    // For the idle line at the bottom of an area starting at 0, the centre is at 0 + 6 + 3 = 9 and
    // a panel 68 high wants y 9 - 34 = -25.
    const QPointF wanted(centre.x() - W / 2, centre.y() - H / 2);
    // The bound is the whole screen, not the visible area, so the transparent margin may reach
    // under the menu bar or Dock while the shape keeps its distance.
    const QPointF origin(clampedOrigin(wanted.x(), minX(full), maxX(full), W),
                         clampedOrigin(wanted.y(), minY(full), maxY(full), H));
    // What the clamp took from the panel's position is given back by moving the content. With
    // wanted y -25 and origin 0 that is -25, within the line's limit of 30; an excess beyond the
    // limit is lost and the shape ends up off its wanted place.
    const double shiftX = clamped(wanted.x() - origin.x(), -inset, inset);
    const double shiftY = clamped(wanted.y() - origin.y(), -inset, inset);

    FloatingLayout layout;
    layout.frame = QRectF(roundedPoint(origin.x()), roundedPoint(origin.y()), W, H);
    // View coordinates grow downward.
    layout.edgeShift = QSizeF(roundedPoint(shiftX), -roundedPoint(shiftY));
    return layout;
}

QRectF floatingArea(const std::optional<OverlayScreen>& screen) {
    return screen ? screen->visibleFrame : QRectF(0, 0, 1440, 900);
}

QRectF floatingFull(const std::optional<OverlayScreen>& screen) {
    return screen ? screen->frame : QRectF(0, 0, 1440, 900);
}

FloatingPass floatingPass(const LayoutState& state, OverlayPlacement placement,
                          const std::optional<OverlayScreen>& screen, const ContentMeasure& measure) {
    FloatingPass pass;
    pass.panelSize = floatingPanelSize(state, placement, measure);
    // The shape depends on the panel size and the placement on the two sizes, so the order of
    // these steps is fixed.
    pass.shapeSize = floatingShapeSize(state, placement, pass.panelSize);
    pass.layout = floatingLayout(pass.panelSize, pass.shapeSize, placement, floatingArea(screen), floatingFull(screen));
    return pass;
}

NotchMetrics notchMetrics(const NotchScreen& screen) {
    NotchMetrics metrics;
    metrics.hasNotch = screen.hasNotch();
    metrics.side = metrics.hasNotch ? 18 : 0;
    metrics.top = metrics.hasNotch ? screen.topHeight : 28;
    // Without a housing the tab hangs 5 points below the top strip: a strip of 25 gives 30.
    metrics.drop = metrics.hasNotch ? 0 : screen.topHeight + 5;
    // The housing widens the content once it exceeds 278 points: 200 stays at 518, while 300 gives
    // 540.
    metrics.wide = metrics.hasNotch ? std::max(240 + screen.notchWidth, 518.0) : 518;
    return metrics;
}

// The first matching state decides, so the order of the tests is the priority. notchLayout takes
// off panelMargin, so another margin passed here would not cancel out there.
QSizeF notchContentSize(const LayoutState& state, const ContentMeasure& measure, double margin) {
    const NotchMetrics n = notchMetrics(state.notchScreen);
    const double nw = state.notchScreen.notchWidth;
    const double th = state.notchScreen.topHeight;
    // With a housing of height 38 this is 0 + 38 + 28 = 66; without one and with a strip of 25 it
    // is 30 + 28 + 28 = 86.
    const double base = n.drop + n.top + margin;  // the collapsed height
    // The measured height within `width`, between base + low and base + high.
    auto measuredHeight = [&](double width, double low, double high) {
        // The limits are relative to the base, so the measured height has to include the drop, the
        // top and the margin.
        return clamped(measured(measure, width).height(), base + low, base + high);
    };

    switch (state.mode) {
        case Mode::active: {
            // The width on either side of the housing, the silent warning going before hands-free.
            // While recording with a housing of 200 the total is 100 + 200 + 18 + 28 = 346.
            const double ear = state.silentWarning ? 92 : state.handsFree ? 66 : 50;
            return {2 * ear + (n.hasNotch ? nw : 10) + n.side + margin, base};
        }
        case Mode::card: {
            const double width = n.side + 420 + margin;
            return {width, measuredHeight(width, 30, 360)};
        }
        case Mode::idle:
            break;
    }
    if (state.nudgeVisible && state.hasToast) {
        const double width = n.side + 340 + margin;
        return {width, measuredHeight(width, 30, 130)};
    }
    if (state.nudgeVisible) {
        const double width = n.side + (state.nudgeNarrow ? 260 : 300) + margin;
        return {width, measuredHeight(width, 30, 140)};
    }
    if (state.approvalOpen) return {n.wide + n.side + margin, 154 + n.drop + margin};
    // The tile starts directly under the top strip, without the tab's height: 25 + 5 + 278 + 28 =
    // 336 on a plain screen.
    if (state.mirrorOpen) return {n.side + 494 + margin, th + (n.hasNotch ? 0 : 5) + mirrorTileHeight + margin};
    // The mirror and the approval have returned by now, so this is the hovered nook. Its top row
    // is at least 34 high, even when the housing is lower.
    if (state.nookOpen()) return {n.wide + n.side + margin, std::max(34.0, n.top) + 92 + 12 + n.drop + margin};
    if (state.timerRunning || state.timerRinging) return {(n.hasNotch ? 104 + nw : 114) + n.side + margin, base};
    if (state.musicPlaying || state.awakeActive) return {(n.hasNotch ? 100 + nw : 110) + n.side + margin, base};
    return {(n.hasNotch ? nw : 108) + n.side + margin, base};
}

NotchLayout notchLayout(const NotchScreen& screen, const QSizeF& contentSize) {
    const NotchMetrics n = notchMetrics(screen);
    const double W = contentSize.width();
    const double H = contentSize.height();

    NotchLayout layout;
    // Undoes the margin and the drop that notchContentSize added: 86 - 28 - 30 leaves the plain
    // tab 28 high.
    layout.shapeSize = QSizeF(W - panelMargin, H - panelMargin - n.drop);
    layout.shapeRect = QRectF(midX(screen.frame) - layout.shapeSize.width() / 2,
                              maxY(screen.frame) - n.drop - layout.shapeSize.height(), layout.shapeSize.width(),
                              layout.shapeSize.height());
    // Never smaller than the largest idle content, so opening the nook changes only the shape.
    const QSizeF panel(std::max(W, n.wide + n.side + panelMargin),
                       std::max(H, std::max(34.0, n.top) + mirrorTileHeight + 12 + n.drop + panelMargin));
    // The frame is rounded but shapeRect is not, so on a screen of odd width the two can differ by
    // half a point.
    layout.frame = QRectF(roundedPoint(midX(screen.frame) - panel.width() / 2),
                          roundedPoint(maxY(screen.frame) - panel.height()), panel.width(), panel.height());
    // The panel's top is the screen's; the content moves up by the margin instead.
    layout.edgeShift = QSizeF(0, -panelInset);
    return layout;
}

NotchLayout notchLayout(const LayoutState& state, const ContentMeasure& measure) {
    return notchLayout(state.notchScreen, notchContentSize(state, measure));
}

bool notchShrinking(const QRectF& next, const QRectF& current) {
    // One measure is enough, even if the other grows, and the position plays no part.
    return next.width() < current.width() - 1 || next.height() < current.height() - 1;
}

}  // namespace velmar::overlay
