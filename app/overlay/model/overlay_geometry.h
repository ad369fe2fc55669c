#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <cmath>

namespace velmar::overlay {

// Overlay geometry is in points, in global screen coordinates with the origin at the bottom left
// of the first screen and y growing upward; a QRectF's (x, y) is its bottom-left corner there.
// Only the model's edgeShift is in view coordinates (y growing downward).
inline double minX(const QRectF& r) { return r.x(); }
inline double maxX(const QRectF& r) { return r.x() + r.width(); }
inline double midX(const QRectF& r) { return r.x() + r.width() / 2; }
inline double minY(const QRectF& r) { return r.y(); }
inline double maxY(const QRectF& r) { return r.y() + r.height(); }
inline double midY(const QRectF& r) { return r.y() + r.height() / 2; }

// Edges at the origin count as inside, the far edges do not.
inline bool contains(const QRectF& r, const QPointF& p) {
    return p.x() >= minX(r) && p.x() < maxX(r) && p.y() >= minY(r) && p.y() < maxY(r);
}

// To the nearest whole point, halves away from zero.
inline double roundedPoint(double value) { return std::round(value); }

}  // namespace velmar::overlay
