#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include "app/overlay/model/overlay_placement.h"

// How the placement markers view draws one target. View coordinates (y down) except the target's
// frame, which comes y up from the area's bottom-left corner.
namespace velmar::markers {

// Where the label sits beside its box.
enum class LabelSide { below, above, right, left };

struct MarkerLayout {
    QString label;
    LabelSide side = LabelSide::below;
    // Between box and label.
    double spacing = 0;
    // The target's frame enlarged by 12 along its edge and 8 across it.
    QSizeF box;
    // Where the centre of the box-and-label stack stands in the view.
    QPointF centre;

    bool operator==(const MarkerLayout&) const = default;
};
MarkerLayout markerLayout(OverlayPlacement placement, const QRectF& frame, const QSizeF& areaSize);

// The box and the label in their stack, centred across its axis; origins from the stack's
// top-left corner.
struct MarkerStack {
    QSizeF size;
    QPointF box;
    QPointF label;

    bool operator==(const MarkerStack&) const = default;
};
MarkerStack markerStack(LabelSide side, double spacing, const QSizeF& box, const QSizeF& label);

struct MarkerLook {
    QColor outline;
    double lineWidth = 0;
    bool dashed = false;
    QColor fill;
    QColor labelFill;
    QColor labelText;

    bool operator==(const MarkerLook&) const = default;
};
// Solid and brighter for the placement the overlay would take; dashed and dimmer for the others.
MarkerLook markerLook(bool highlighted);

// The dashes of a dimmed outline, in points.
inline constexpr double kMarkerDash = 4;
inline constexpr double kMarkerGap = 3;
inline constexpr double kMarkerRadius = 4;
// The label's padding left and right, and at top and bottom; its type size.
inline constexpr double kLabelPaddingX = 7;
inline constexpr double kLabelPaddingY = 3;
inline constexpr double kLabelFontSize = 10;

}  // namespace velmar::markers
