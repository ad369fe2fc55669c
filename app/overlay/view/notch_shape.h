#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QString>

namespace velmar {

// The outline of the overlay where it merges with the camera housing: a body hanging from the
// top edge whose top corners flare outward in concave ears, with rounded bottom corners.
// Without ears it is a rounded rectangle with continuous corners.
struct NotchShape {
    double radius = 0;  // bottom corners; all four corners without ears
    double ear = 0;     // size of each top flare; 0 or less means none

    QPainterPath path(const QRectF& rect) const;
    // The same outline as an SVG path ("M … C … L … Q … Z"), for QML's PathSvg.
    QString svgPath(const QRectF& rect) const;
};

}  // namespace velmar
