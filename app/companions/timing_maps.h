#pragma once

#include <QEasingCurve>
#include <QVariantMap>

namespace velmar::companions {

// Timings as the overlay's TimedChange takes them: {kind ("none", "ease", "spring"), delay and
// duration in milliseconds, easing (a QML easing type), spring and damping (SpringAnimation's)}.
// Delays and durations are given here in seconds.
QVariantMap noTiming();
QVariantMap easedTiming(double delay, double duration, QEasingCurve::Type easing);
// A spring of that response and damping fraction.
QVariantMap springTiming(double delay, double response, double dampingFraction);

}  // namespace velmar::companions
