#pragma once

#include <optional>
#include <vector>

#include <QPainterPath>
#include <QRectF>
#include <QRegion>
#include <QSize>
#include <QSizeF>
#include <QTransform>

namespace velmar {

// One shape a panel draws: an item's own frame (from its origin) with rounded corners, placed in
// the window by the item's transform and cut by its clipping ancestors.
struct PanelShapeOutline {
    QSizeF size;
    // Corner radius; never more than half the shorter side, as a rounded rectangle draws it.
    double radius = 0;
    // The notch outline's top flares (NotchShape); any ear implies continuous corners.
    double ear = 0;
    // Continuous corners as the notch draws them, rather than circular arcs.
    bool continuous = false;
    // From the item's coordinates to the window's (logical pixels).
    QTransform toWindow;
    // The intersection of the clipping ancestors' frames, in the window's coordinates.
    std::optional<QRectF> clip;

    bool operator==(const PanelShapeOutline&) const = default;
};

// The outline in the item's own coordinates.
QPainterPath panelShapePath(const PanelShapeOutline& shape);

// The window's device pixels whose centres lie inside any of the shapes, within the window's
// `pixels`; logical coordinates are scaled by `devicePixelRatio`.
QRegion panelShapeRegion(const std::vector<PanelShapeOutline>& shapes, double devicePixelRatio, const QSize& pixels);

// The pixels whose centres lie inside a closed outline given in device pixels, within `bounds`
// (even-odd rule). One rectangle per run of pixels in a row.
QRegion pathPixels(const QPainterPath& devicePath, const QRect& bounds);

}  // namespace velmar
