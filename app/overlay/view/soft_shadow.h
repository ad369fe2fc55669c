#pragma once

#include <vector>

#include <QPointF>

namespace velmar {

// One faded copy of a shape that, laid under it with the others, stands for a blurred shadow.
struct SoftShadowCopy {
    QPointF offset;
    double opacity = 0;

    bool operator==(const SoftShadowCopy&) const = default;
};

// A drop shadow of `opacity` and blur `radius`, moved by `offset`, drawn as copies of the shape:
// one under the shape and two rings of eight around it, weighted like a Gaussian of half the
// radius. Where every copy overlaps, their alphas compose to exactly `opacity`. The software
// renderer has no blur, so the copies stand in for it.
std::vector<SoftShadowCopy> softShadowCopies(double radius, double opacity, QPointF offset);

}  // namespace velmar
