#include "app/companions/timing_maps.h"

#include "app/settings/placement_tracks.h"

namespace velmar::companions {

QVariantMap noTiming() {
    return {{"kind", "none"}, {"delay", 0.0}, {"duration", 0.0}, {"easing", int(QEasingCurve::Linear)},
            {"spring", 0.0}, {"damping", 0.0}};
}

QVariantMap easedTiming(double delay, double duration, QEasingCurve::Type easing) {
    QVariantMap t = noTiming();
    t["kind"] = "ease";
    t["delay"] = delay * 1000;
    t["duration"] = duration * 1000;
    t["easing"] = int(easing);
    return t;
}

QVariantMap springTiming(double delay, double response, double dampingFraction) {
    const QtSpring spring = qtSpring(response, dampingFraction);
    QVariantMap t = noTiming();
    t["kind"] = "spring";
    t["delay"] = delay * 1000;
    t["spring"] = spring.spring;
    t["damping"] = spring.damping;
    return t;
}

}  // namespace velmar::companions
