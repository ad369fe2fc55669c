/*
 * Each step moves the smoothed bar value first and then lets the peak marker hold or fall in
 * relation to it. The shapes are worked out from the meter without changing it, so they show the
 * state the latest step left behind.
 */
#include "app/companions/mirror/level_meter.h"

#include <algorithm>

namespace velmar::companions {

void LevelMeter::step(double dt, double level, bool active, bool reduceMotion) {
    const double target = active ? level : 0;
    // Per frame, not scaled by the frame's length.
    smoothed += (target - smoothed) * (target > smoothed ? kAttack : kRelease);
    if (reduceMotion) smoothed = target;
    // Equality counts as well: a bar resting at the peak renews the hold.
    if (smoothed >= peak) {
        peak = smoothed;
        peakHold = kPeakHold;
        return;
    }
    const double d = std::clamp(dt, 0.0, kLongestFrame);
    peakHold -= d;
    if (peakHold <= 0) peak = std::max(smoothed, peak - kPeakFall * d);
}

LevelCapsuleShapes levelCapsuleShapes(const LevelMeter& meter, QSizeF size, bool active) {
    const double w = size.width();
    const double y = (size.height() - LevelCapsuleShapes::kTrackHeight) / 2;
    LevelCapsuleShapes shapes;
    shapes.track = QRectF(0, y, w, LevelCapsuleShapes::kTrackHeight);
    const double bar = std::max(meter.smoothed * w, LevelCapsuleShapes::kMinimumBar);
    shapes.bar = QRectF(0, y, bar, LevelCapsuleShapes::kTrackHeight);
    shapes.highlight = QRectF(3, y + 1, std::max(0.0, bar - 6), 3);
    // At peak 1 and width 168 the marker starts at 166.
    if (active) shapes.marker = QRectF(std::min(meter.peak * w, w - 2), y - 1, 2, 12);
    return shapes;
}

}  // namespace velmar::companions
