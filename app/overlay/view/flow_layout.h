#pragma once

#include <optional>
#include <vector>

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace velmar {

// Lays its items out left to right at their ideal sizes, wrapping onto a new line when an item's
// right edge would pass the width; the first item of a line never wraps, so an over-wide one
// stands alone and overhangs. Items of a line are top-aligned; `spacing` separates neighbours and
// lines alike. Keeps nothing between passes.
struct FlowLayoutRow {
    // The width measured when none is proposed.
    static constexpr double kUnspecifiedWidth = 400;

    double spacing = 0;

    // The size for a proposed width (absent or not finite: kUnspecifiedWidth): always that whole
    // width, and as high as the lines.
    QSizeF measure(std::optional<double> proposedWidth, const std::vector<QSizeF>& idealSizes) const;
    // The top-left corner of each item within `bounds`, in order.
    std::vector<QPointF> place(const QRectF& bounds, const std::vector<QSizeF>& idealSizes) const;
};

}  // namespace velmar
