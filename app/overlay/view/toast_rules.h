#pragma once

#include <chrono>
#include <optional>

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include "app/overlay/model/overlay_types.h"

namespace velmar {

// What the toast views decide: sizes, margins, opacities and the countdown's share of the bar.

// The sizes that depend on a toast being compact.
struct ToastSizes {
    double tileSide;
    double emojiSize;
    double tileRadius;
    double titleSize;
    int titleLineLimit;
    bool operator==(const ToastSizes&) const = default;
};
ToastSizes toastSizes(bool compact);

// The card's padding on the trailing side: more room without the filled pill.
double toastTrailingPadding(bool hasPrimary);

// The width the host frames the toast to; none for a compact toast, which keeps its natural width.
std::optional<double> toastHostWidth(bool compact);

// Where the close button's 16-pt square stands against the card's top-right corner: how far its
// right edge lies right of the corner and its top below it. It straddles the corner, 6 beyond it
// both ways; inside the notch body, whose 14-pt rounded corner would cut that away, it stands 2 in
// from both edges, wholly within the rounding.
QPointF toastCloseShift(bool insideBody);

// The card's row: the emoji tile, the text column, then the secondary and the primary pill, 10 apart,
// centred vertically between 8-pt paddings. A normal toast's column takes the width left over, which
// puts the pills at the trailing edge; a compact toast's keeps its natural width.
struct ToastRowParts {
    double width;                 // given to the card; unused when compact
    bool compact;
    QSizeF column;                // natural size of the texts; its height is the one at the given width
    std::optional<QSizeF> secondary;
    std::optional<QSizeF> primary;
};
struct ToastRowLayout {
    QPointF tile;
    QRectF column;
    QPointF secondary;            // meaningful when the toast has that pill
    QPointF primary;
    QSizeF natural;               // the card's own size
    bool operator==(const ToastRowLayout&) const = default;
};
// With `pillsBelow` (a normal toast whose title is whole only across the full width) the texts take
// the whole width after the tile and the pills stand in a row of their own under them, 8 below,
// at the trailing edge.
ToastRowLayout toastRowLayout(const ToastRowParts& parts, bool pillsBelow = false);

// The look of an action pill.
struct ToastPillLook {
    double leading;
    double trailing;
    double vertical;      // top and bottom
    double spacing;       // between the text and the chevron
    double fillOpacity;   // of the white capsule
    bool chevron;
    bool darkText;        // black on the bright fill, white otherwise
    bool operator==(const ToastPillLook&) const = default;
};
ToastPillLook toastPillLook(bool filled, bool hovered);
inline constexpr double kToastPillTextSize = 11.5;
inline constexpr double kToastPillChevronSize = 8.5;

// The card as a button: a faint wash and a small lift while hovered, a slight shrink while pressed.
double toastButtonWash(bool hovered);
double toastButtonLift(bool hovered, bool pressed);
double toastButtonScale(bool pressed);

// The share of the countdown bar to draw at `now`: `frozen` while there is no end, else the time
// left over `life`, kept within [0, 1].
double toastCountdownFraction(std::optional<std::chrono::system_clock::time_point> end,
                              std::chrono::system_clock::time_point now, double frozen, double life);

// An SVG path of the rounded rectangle `rect` with corners of `radius` (limited to half the shorter
// side), clockwise from the top edge; the emoji tile draws its gradient and border along it.
QString roundedRectSvgPath(const QRectF& rect, double radius);

// The one accessible name of the whole toast: its texts in reading order, the empty ones left out.
QString toastAccessibleName(const OverlayToast& toast);

}  // namespace velmar
