#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include <QPointF>
#include <QRectF>

// The drawings of the printed receipt: its dashed rules' line, the paper's outline with the
// toothed foot, and the decorative barcode whose bars follow from a seed.
namespace velmar::insights {

// 64-bit FNV-1a of the bytes.
uint64_t fnv1a64(std::string_view bytes);

// One bar of the barcode, from the left edge of its canvas, as tall as the canvas.
struct BarcodeBar {
    double x = 0;
    double width = 0;
    bool operator==(const BarcodeBar&) const = default;
};

// The bars for `seed` (UTF-8) on a canvas `width` wide: the FNV-1a hash seeds a linear
// congruential generator whose every step gives a bar of 1 to 3 and a gap of 1 or 2; the bar that
// would cross the right edge is cut there. The same seed gives the same bars everywhere.
std::vector<BarcodeBar> barcodeBars(std::string_view seed, double width);

// The corners of the paper's outline in `rect`, in drawing order (closed back to the first):
// the top edge, the right edge down to 8 above the bottom, then teeth 8 deep with flanks 5 wide
// from right to left, the first reaching the bottom edge; the last flank ends at the left edge.
std::vector<QPointF> serratedEdgeOutline(const QRectF& rect);

// The straight rule across `rect` at its vertical middle, from x 0 to its right edge.
std::vector<QPointF> receiptLine(const QRectF& rect);

}  // namespace velmar::insights
