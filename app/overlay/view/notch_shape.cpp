#include "app/overlay/view/notch_shape.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QStringList>

namespace velmar {
namespace {

// One drawing step; both the painter path and the SVG text are written from the same steps, so
// the quadratic corners stay quadratic in the SVG (QPainterPath keeps them only as cubics).
struct Step {
    enum Kind { move, line, quad, cubic, close } kind;
    QPointF p1{}, p2{}, p3{};
};

// A corner of a continuous-corner rectangle: one cubic from the point `span` along the incoming
// edge to the point `span` along the outgoing edge. Its control points sit close to the corner
// so the curvature starts low at the edges and peaks in the middle, where the curve passes as
// far from the corner as a circular arc of radius r would.
constexpr double kSpanPerRadius = 1.528;

// Where a control point sits, measured from the corner, for a span along its edge: the cubic's
// midpoint then lies (1 − 1/√2) × r from each side, as the arc's does.
double controlFromCorner(double radius, double span) {
    return (8.0 * (1.0 - 1.0 / std::sqrt(2.0)) * radius - span) / 3.0;
}

std::vector<Step> continuousRoundedRect(const QRectF& rect, double radius) {
    const double minX = rect.left(), maxX = rect.right(), minY = rect.top(), maxY = rect.bottom();
    radius = std::min({radius, rect.width() / 2, rect.height() / 2});
    if (radius <= 0) {
        return {{Step::move, {minX, minY}}, {Step::line, {maxX, minY}}, {Step::line, {maxX, maxY}},
                {Step::line, {minX, maxY}}, {Step::close}};
    }
    // A span never runs past the middle of its edge: a capsule's short sides are one curve.
    const double sx = std::min(kSpanPerRadius * radius, rect.width() / 2);
    const double sy = std::min(kSpanPerRadius * radius, rect.height() / 2);
    const double cx = controlFromCorner(radius, sx), cy = controlFromCorner(radius, sy);
    return {
        {Step::move, {minX + sx, minY}},
        {Step::line, {maxX - sx, minY}},
        {Step::cubic, {maxX - cx, minY}, {maxX, minY + cy}, {maxX, minY + sy}},
        {Step::line, {maxX, maxY - sy}},
        {Step::cubic, {maxX, maxY - cy}, {maxX - cx, maxY}, {maxX - sx, maxY}},
        {Step::line, {minX + sx, maxY}},
        {Step::cubic, {minX + cx, maxY}, {minX, maxY - cy}, {minX, maxY - sy}},
        {Step::line, {minX, minY + sy}},
        {Step::cubic, {minX, minY + cy}, {minX + cx, minY}, {minX + sx, minY}},
        {Step::close},
    };
}

std::vector<Step> steps(const NotchShape& shape, const QRectF& rect) {
    if (!(shape.ear > 0)) return continuousRoundedRect(rect, std::min(rect.height() * 0.5, shape.radius));
    const double minX = rect.left(), maxX = rect.right(), minY = rect.top(), maxY = rect.bottom();
    // A rectangle narrower than both ears: the ears shrink to meet in the middle, so the outline
    // still stays inside the rectangle (the walls would cross otherwise).
    const double ear = std::min(shape.ear, rect.width() / 2);
    const double a = minX + ear;
    const double b = maxX - ear;
    const double r = std::max(0.0, std::min({shape.radius, (b - a) * 0.5, rect.height()}));
    const double k = 0.5523 * ear;
    return {
        {Step::move, {minX, minY}},
        {Step::cubic, {minX + k, minY}, {a, minY + ear - k}, {a, minY + ear}},
        {Step::line, {a, maxY - r}},
        {Step::quad, {a, maxY}, {a + r, maxY}},
        {Step::line, {b - r, maxY}},
        {Step::quad, {b, maxY}, {b, maxY - r}},
        {Step::line, {b, minY + ear}},
        {Step::cubic, {b, minY + ear - k}, {maxX - k, minY}, {maxX, minY}},
        {Step::close},
    };
}

QString number(double value) {
    // Short, locale-free and exact enough for a path a few hundred points across.
    if (std::abs(value) < 5e-7) value = 0;
    return QString::number(value, 'g', 8);
}

QString point(const QPointF& p) { return number(p.x()) + ' ' + number(p.y()); }

}  // namespace

QPainterPath NotchShape::path(const QRectF& rect) const {
    QPainterPath path;
    for (const Step& step : steps(*this, rect)) {
        switch (step.kind) {
        case Step::move: path.moveTo(step.p1); break;
        case Step::line: path.lineTo(step.p1); break;
        case Step::quad: path.quadTo(step.p1, step.p2); break;
        case Step::cubic: path.cubicTo(step.p1, step.p2, step.p3); break;
        case Step::close: path.closeSubpath(); break;
        }
    }
    return path;
}

QString NotchShape::svgPath(const QRectF& rect) const {
    QStringList parts;
    for (const Step& step : steps(*this, rect)) {
        switch (step.kind) {
        case Step::move: parts << "M " + point(step.p1); break;
        case Step::line: parts << "L " + point(step.p1); break;
        case Step::quad: parts << "Q " + point(step.p1) + ' ' + point(step.p2); break;
        case Step::cubic: parts << "C " + point(step.p1) + ' ' + point(step.p2) + ' ' + point(step.p3); break;
        case Step::close: parts << "Z"; break;
        }
    }
    return parts.join(' ');
}

}  // namespace velmar
