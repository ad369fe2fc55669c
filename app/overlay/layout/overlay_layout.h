#pragma once

#include <functional>

#include <QRectF>
#include <QSizeF>

#include "app/overlay/model/overlay_model.h"
#include "app/overlay/model/overlay_placement.h"
#include "app/overlay/overlay_platform.h"
#include "app/overlay/model/overlay_types.h"

// The overlay's layout as pure functions: panel sizes, the floating placement at a screen edge and
// the notch placement at the top centre. Points, global coordinates (y up); only edge shifts are in
// view coordinates (y down).
namespace velmar::overlay {

// The transparent margin around the visible content: 14 points on every side.
inline constexpr double panelMargin = 28;
inline constexpr double panelInset = 14;
// The camera-mirror tile's height.
inline constexpr double mirrorTileHeight = 278;

// The content's fitting size for a proposed width (and a height of 10000). The floating layout's
// callback measures with `measuring` false, the notch layout's with it true.
using ContentMeasure = std::function<QSizeF(double proposedWidth)>;

// What the layout reads of the model (and of the controller's drag state).
struct LayoutState {
    OverlayModel::Mode mode = OverlayModel::Mode::idle;
    bool silentWarning = false;
    bool handsFree = false;
    bool nudgeVisible = false;
    bool hasToast = false;
    bool toastCompact = false;
    bool nudgeNarrow = false;
    bool idleHovered = false;
    bool moving = false;
    bool approvalOpen = false;
    bool mirrorOpen = false;
    bool timerRunning = false;
    bool timerOpen = false;
    bool timerRinging = false;
    bool musicPlaying = false;
    bool awakeActive = false;
    NotchScreen notchScreen{};

    bool companionActive() const { return mirrorOpen || timerOpen || timerRunning || timerRinging; }
    bool nookOpen() const { return idleHovered || mirrorOpen || approvalOpen; }
};

// The model's fields as the layout reads them; `moving` is the model's (the controller may
// override it with its own drag state).
LayoutState layoutState(const OverlayModel& model);

// A measured size rounded up to whole points.
QSizeF roundedUpSize(const QSizeF& size);

// The floating panel's size, margin included, for the state and placement (widths and heights
// swapped at the left and right edges). Measures only for the card, toast and nudge states.
QSizeF floatingPanelSize(const LayoutState& state, OverlayPlacement placement, const ContentMeasure& measure);

// The visible shape the floating layout places: the resting idle line, the hover zone, or the
// panel less its margin.
QSizeF floatingShapeSize(const LayoutState& state, OverlayPlacement placement, const QSizeF& panelSize);

// How far the content may move inside the panel to absorb an overflow at the screen's edge.
double floatingAllowedInset(const QSizeF& panelSize, const QSizeF& shapeSize, OverlayPlacement placement);

struct FloatingLayout {
    QRectF frame;      // the panel's frame, origin rounded to whole points
    QSizeF edgeShift;  // the content's offset inside the panel, view coordinates
    bool operator==(const FloatingLayout&) const = default;
};

// Places the panel so that the shape stands 6 points from the edge of `area` (the layout screen's
// visible frame), with the panel clamped into `full` (its frame). No screen: pass (0, 0, 1440, 900)
// for both.
FloatingLayout floatingLayout(const QSizeF& panelSize, const QSizeF& shapeSize, OverlayPlacement placement,
                              const QRectF& area, const QRectF& full);

// The area and frame the floating layout uses for a layout screen; without one (0, 0, 1440, 900).
QRectF floatingArea(const std::optional<OverlayScreen>& screen);
QRectF floatingFull(const std::optional<OverlayScreen>& screen);

// Steps together: the panel size, the shape size and their placement on the layout screen (none:
// the default frame).
struct FloatingPass {
    QSizeF panelSize;
    QSizeF shapeSize;
    FloatingLayout layout;
};
FloatingPass floatingPass(const LayoutState& state, OverlayPlacement placement,
                          const std::optional<OverlayScreen>& screen, const ContentMeasure& measure);

// The notch geometry derived from a NotchScreen.
struct NotchMetrics {
    bool hasNotch = false;
    double side = 0;  // 18 with a housing
    double top = 28;  // the top height with a housing, the tab's 28 without
    double drop = 0;  // the tab hangs below the menu bar without a housing
    double wide = 518;
};
NotchMetrics notchMetrics(const NotchScreen& screen);

// The notch content's size with the margin `margin` (always 28). Measures only for the card,
// toast and nudge states.
QSizeF notchContentSize(const LayoutState& state, const ContentMeasure& measure, double margin = panelMargin);

struct NotchLayout {
    QSizeF shapeSize;  // the visible shape
    QRectF shapeRect;  // where the shape stands on the screen
    QRectF frame;      // the panel: never smaller than the largest idle content, top at the screen's top
    QSizeF edgeShift;  // always (0, -14): the content moved up by the margin
    bool operator==(const NotchLayout&) const = default;
};

// Lays the notch out on `screen` for content of size `contentSize` (from notchContentSize).
NotchLayout notchLayout(const NotchScreen& screen, const QSizeF& contentSize);

// notchContentSize and notchLayout on the state's notchScreen.
NotchLayout notchLayout(const LayoutState& state, const ContentMeasure& measure);

// Whether moving from `current` to `next` shrinks the panel: narrower or lower by more than 1 point.
bool notchShrinking(const QRectF& next, const QRectF& current);

}  // namespace velmar::overlay
