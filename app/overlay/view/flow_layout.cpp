/*
 * Breaks items into lines with the same greedy walk twice, once for the total height and once for
 * the corners. No state links the two, so place needs the same sizes and bounds as wide as measure
 * reported, or its lines may not fit the height. A change to the wrap rule belongs in both loops.
 */
#include "app/overlay/view/flow_layout.h"

#include <algorithm>
#include <cmath>

namespace velmar {

QSizeF FlowLayoutRow::measure(std::optional<double> proposedWidth, const std::vector<QSizeF>& idealSizes) const {
    // An infinite width would never wrap and could not be reported; it counts as no proposal.
    const double width = proposedWidth && std::isfinite(*proposedWidth) ? *proposedWidth : kUnspecifiedWidth;
    double x = 0;
    double y = 0;
    double lineHeight = 0;
    for (const QSizeF& size : idealSizes) {
        if (x > 0 && x + size.width() > width) {
            y += lineHeight + spacing;
            x = 0;
            lineHeight = 0;
        }
        // x already includes the gap before the next item, so the wrap test adds just that item's
        // width.
        x += size.width() + spacing;
        lineHeight = std::max(lineHeight, size.height());
    }
    // The last line is never closed by a wrap, so its height is added here; with no items this
    // gives 0.
    return {width, y + lineHeight};
}

std::vector<QPointF> FlowLayoutRow::place(const QRectF& bounds, const std::vector<QSizeF>& idealSizes) const {
    std::vector<QPointF> positions;
    positions.reserve(idealSizes.size());
    double x = bounds.left();
    double y = bounds.top();
    double lineHeight = 0;
    for (const QSizeF& size : idealSizes) {
        if (x + size.width() > bounds.right() && x > bounds.left()) {
            x = bounds.left();
            y += lineHeight + spacing;
            lineHeight = 0;
        }
        positions.emplace_back(x, y);
        x += size.width() + spacing;
        lineHeight = std::max(lineHeight, size.height());
    }
    return positions;
}

}  // namespace velmar
