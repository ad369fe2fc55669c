#include "app/overlay/view/soft_shadow.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velmar {

std::vector<SoftShadowCopy> softShadowCopies(double radius, double opacity, QPointF offset) {
    if (radius <= 0 || opacity <= 0) return {SoftShadowCopy{offset, std::max(0.0, opacity)}};
    const double sigma = radius / 2;
    const auto weight = [sigma](double distance) { return std::exp(-distance * distance / (2 * sigma * sigma)); };

    struct Ring {
        double distance;
        int count;
    };
    // The inner ring sits at a third of the radius, the outer one at two thirds.
    const Ring rings[] = {{0, 1}, {radius / 3, 8}, {radius * 2 / 3, 8}};
    double total = 0;
    for (const Ring& ring : rings) total += ring.count * weight(ring.distance);

    // Each copy lets (1 − opacity)^(w / total) through, so all of them together let 1 − opacity through.
    std::vector<SoftShadowCopy> copies;
    for (const Ring& ring : rings) {
        const double alpha = 1 - std::pow(1 - opacity, weight(ring.distance) / total);
        for (int i = 0; i < ring.count; ++i) {
            const double angle = 2 * std::numbers::pi * i / ring.count;
            copies.push_back({offset + QPointF(ring.distance * std::cos(angle), ring.distance * std::sin(angle)), alpha});
        }
    }
    return copies;
}

}  // namespace velmar
