#pragma once

#include <optional>

#include <QRectF>
#include <QSizeF>

namespace velmar::companions {

// The microphone level capsule's meter: the bar follows the level quickly up and slowly down,
// and a peak marker holds for 0.8 s before it falls at half the scale a second, never below the
// bar. One step per drawn frame.
struct LevelMeter {
    static constexpr double kAttack = 0.35;
    static constexpr double kRelease = 0.08;
    static constexpr double kPeakHold = 0.8;
    static constexpr double kPeakFall = 0.5;
    // A frame after a long pause counts as this long for the marker.
    static constexpr double kLongestFrame = 0.05;

    double smoothed = 0;
    double peak = 0;
    double peakHold = 0;

    // `dt`: seconds since the previous frame. Without `active` the bar heads for 0; with
    // `reduceMotion` it stands at once where the level is.
    void step(double dt, double level, bool active, bool reduceMotion);
};

// The capsule's shapes in a canvas of `size` (168 × 22 in the mirror).
struct LevelCapsuleShapes {
    static constexpr double kTrackHeight = 10;
    static constexpr double kMinimumBar = 10;

    QRectF track;
    QRectF bar;
    // The gloss line along the top of the bar.
    QRectF highlight;
    // Drawn only while a microphone is attached.
    std::optional<QRectF> marker;
    bool operator==(const LevelCapsuleShapes&) const = default;
};
LevelCapsuleShapes levelCapsuleShapes(const LevelMeter& meter, QSizeF size, bool active);

}  // namespace velmar::companions
