/*
 * Works out the receipt's geometry as plain numbers, without painting. Each function depends on
 * its arguments alone, so equal input gives equal output; barcodeBars feeds its seed through
 * fnv1a64 and steps the hash on, with unsigned arithmetic wrapping at 64 bits.
 */
#include "app/insights/receipt_shapes.h"

#include <algorithm>

namespace velmar::insights {

namespace {
constexpr uint64_t kFnvOffsetBasis = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;
constexpr uint64_t kLcgMultiplier = 6364136223846793005ull;
constexpr uint64_t kLcgIncrement = 1442695040888963407ull;
constexpr double kToothDepth = 8;
constexpr double kFlankWidth = 5;
}  // namespace

uint64_t fnv1a64(std::string_view bytes) {
    uint64_t h = kFnvOffsetBasis;
    for (const char byte : bytes) h = (h ^ static_cast<uint8_t>(byte)) * kFnvPrime;
    return h;
}

std::vector<BarcodeBar> barcodeBars(std::string_view seed, double width) {
    std::vector<BarcodeBar> bars;
    uint64_t h = fnv1a64(seed);
    for (double x = 0; x < width;) {
        h = h * kLcgMultiplier + kLcgIncrement;
        // Both draws come from the top bits, since the low bits of such a generator repeat with
        // short periods. A top byte of 0x71 gives gap 2 (bit 56 set) and bar 2 (7 % 3 + 1).
        const int gap = (h >> 56) & 1 ? 2 : 1;
        const int bar = static_cast<int>((h >> 60) % 3) + 1;
        bars.push_back({x, std::min(width - x, static_cast<double>(bar))});
        x += bar + gap;
    }
    return bars;
}

std::vector<QPointF> serratedEdgeOutline(const QRectF& rect) {
    const double minX = rect.left(), maxX = rect.right(), minY = rect.top(), maxY = rect.bottom();
    std::vector<QPointF> points{{minX, minY}, {maxX, minY}, {maxX, maxY - kToothDepth}};
    bool tip = true;
    for (double x = maxX; x > minX; tip = !tip) {
        x = std::max(minX, x - kFlankWidth);
        points.emplace_back(x, tip ? maxY : maxY - kToothDepth);
    }
    // A last flank that ends on a tip needs this step up to the notch; when it already ends in the
    // notch, the point is simply repeated.
    points.emplace_back(minX, maxY - kToothDepth);
    return points;
}

std::vector<QPointF> receiptLine(const QRectF& rect) {
    return {QPointF(0, rect.center().y()), QPointF(rect.right(), rect.center().y())};
}

}  // namespace velmar::insights
