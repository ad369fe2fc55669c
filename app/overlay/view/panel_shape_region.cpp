/*
 * Turns outlines in logical coordinates into the device pixels they cover, without antialiasing: a
 * pixel is either in or out, by its centre. panelShapeRegion scales each shape, narrows the window
 * to the shape's clip and hands both to pathPixels, which scans the flattened outline row by row.
 * The same rounding gives a run's first pixel and the one after its last, so shapes that share an
 * edge neither overlap nor leave a gap.
 */
#include "app/overlay/view/panel_shape_region.h"

#include <algorithm>
#include <cmath>

#include <QPolygonF>

#include "app/overlay/view/notch_shape.h"

namespace velmar {

namespace {

// The first pixel whose centre lies at or right of x.
int firstPixelFrom(double x) { return int(std::ceil(x - 0.5)); }

}  // namespace

QPainterPath panelShapePath(const PanelShapeOutline& shape) {
    const QRectF rect(QPointF(0, 0), shape.size);
    if (shape.continuous || shape.ear > 0) return NotchShape{shape.radius, shape.ear}.path(rect);
    QPainterPath path;
    // A radius of 40 on a 56 x 6 frame becomes 3. std::clamp needs an upper limit of at least 0,
    // so the size must not be negative.
    const double radius = std::clamp(shape.radius, 0.0, std::min(rect.width(), rect.height()) / 2);
    if (radius > 0) {
        path.addRoundedRect(rect, radius, radius);
    } else {
        path.addRect(rect);
    }
    return path;
}

QRegion pathPixels(const QPainterPath& devicePath, const QRect& bounds) {
    const QPolygonF polygon = devicePath.toFillPolygon();
    const qsizetype count = polygon.size();
    if (count < 3 || bounds.isEmpty()) return {};
    const QRectF box = polygon.boundingRect();
    const int top = std::max(bounds.top(), firstPixelFrom(box.top()));
    // QRect::bottom() is the last row inside, so + 1 makes an exclusive limit like the rounded one
    // beside it.
    const int bottom = std::min(bounds.bottom() + 1, firstPixelFrom(box.bottom()));
    // Bands of rows with the same runs, each run one rectangle, as a region keeps them.
    std::vector<QRect> rects;
    std::size_t bandStart = 0;
    std::vector<QRect> rowRuns;
    std::vector<double> crossings;
    for (int y = top; y < bottom; ++y) {
        const double centre = y + 0.5;
        crossings.clear();
        for (qsizetype i = 0; i < count; ++i) {
            const QPointF a = polygon[i];
            const QPointF b = polygon[(i + 1) % count];
            // Half-open in y, so a vertex on the line is counted once.
            if ((a.y() <= centre) == (b.y() <= centre)) continue;
            // The two ends lie on different sides of the centre line, so the divisor cannot be 0.
            crossings.push_back(a.x() + (centre - a.y()) * (b.x() - a.x()) / (b.y() - a.y()));
        }
        std::sort(crossings.begin(), crossings.end());
        rowRuns.clear();
        // Sorted crossings pair up as entry and exit: the span between the first and second is
        // inside, between the second and third outside.
        for (std::size_t k = 0; k + 1 < crossings.size(); k += 2) {
            const int left = std::max(bounds.left(), firstPixelFrom(crossings[k]));
            const int right = std::min(bounds.right() + 1, firstPixelFrom(crossings[k + 1]));
            if (right <= left) continue;
            // Runs never touch side by side within a row.
            if (!rowRuns.empty() && rowRuns.back().right() + 1 >= left) {
                rowRuns.back().setRight(std::max(rowRuns.back().right(), right - 1));
            } else {
                rowRuns.emplace_back(left, y, right - left, 1);
            }
        }
        if (rowRuns.empty()) continue;
        // The count comes first: while `rects` is empty it cannot match, so back() is not reached.
        // After an empty row the bottom test fails and a new band starts.
        const bool continuesBand =
            rects.size() - bandStart == rowRuns.size() && rects.back().bottom() == y - 1 &&
            std::equal(rowRuns.begin(), rowRuns.end(), rects.begin() + std::ptrdiff_t(bandStart),
                       [](const QRect& run, const QRect& band) {
                           return run.left() == band.left() && run.right() == band.right();
                       });
        if (continuesBand) {
            for (std::size_t i = bandStart; i < rects.size(); ++i) rects[i].setBottom(y);
        } else {
            bandStart = rects.size();
            rects.insert(rects.end(), rowRuns.begin(), rowRuns.end());
        }
    }
    QRegion region;
    // Bands were added downwards and runs left to right, the order setRects relies on.
    region.setRects(rects.data(), int(rects.size()));
    return region;
}

QRegion panelShapeRegion(const std::vector<PanelShapeOutline>& shapes, double devicePixelRatio, const QSize& pixels) {
    const QRect window(QPoint(0, 0), pixels);
    const QTransform toPixels = QTransform::fromScale(devicePixelRatio, devicePixelRatio);
    QRegion region;
    for (const PanelShapeOutline& shape : shapes) {
        // Written as !(x > 0) so that NaN is skipped along with zero and negative sizes.
        if (!(shape.size.width() > 0) || !(shape.size.height() > 0)) continue;
        QRect bounds = window;
        if (shape.clip) {
            const QRectF clip = toPixels.mapRect(*shape.clip);
            // This QRect constructor takes the last pixel inside, hence the - 1: a right edge at
            // 90 gives 89.
            const QRect clipPixels(QPoint(firstPixelFrom(clip.left()), firstPixelFrom(clip.top())),
                                   QPoint(firstPixelFrom(clip.right()) - 1, firstPixelFrom(clip.bottom()) - 1));
            bounds = bounds.intersected(clipPixels);
        }
        // Qt applies the left factor first: item to window, then window to device pixels.
        region += pathPixels((shape.toWindow * toPixels).map(panelShapePath(shape)), bounds);
    }
    return region;
}

}  // namespace velmar
