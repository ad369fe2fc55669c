#include "app/overlay/view/notch_shape.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

constexpr double kNear = 0.05;

// QRectF::contains refuses rectangles of no width; the outlines here may be that thin.
bool inside(const QRectF& outer, const QRectF& inner) {
    constexpr double e = 1e-9;
    return inner.left() >= outer.left() - e && inner.right() <= outer.right() + e &&
           inner.top() >= outer.top() - e && inner.bottom() <= outer.bottom() + e;
}

// Whether the outline passes through p: filled just on one side of it and clear just on the other.
void expectOnOutline(const QPainterPath& path, QPointF p, QPointF inward, const char* what) {
    EXPECT_TRUE(path.contains(p + inward * kNear)) << what;
    EXPECT_FALSE(path.contains(p - inward * kNear)) << what;
}

struct EarCase {
    const char* name;
    QRectF rect;
    double radius;
    double ear;
    double usedRadius;  // the bottom corner radius the shape must use
};

class NotchShapeEars : public ::testing::TestWithParam<EarCase> {};

TEST_P(NotchShapeEars, BodyHangsBetweenTheEarsWithQuadraticBottomCorners) {
    const EarCase& c = GetParam();
    const QPainterPath path = NotchShape{c.radius, c.ear}.path(c.rect);
    const double a = c.rect.left() + c.ear, b = c.rect.right() - c.ear;
    const double maxY = c.rect.bottom(), r = c.usedRadius;

    // The top edge is the rectangle's full width and the outline stays inside it.
    EXPECT_EQ(path.boundingRect(), c.rect);
    EXPECT_TRUE(inside(c.rect, path.controlPointRect()));
    EXPECT_TRUE(path.contains(QPointF(c.rect.left() + 2, c.rect.top() + 0.1)));
    EXPECT_TRUE(path.contains(QPointF(c.rect.right() - 2, c.rect.top() + 0.1)));
    // Below the ears the body is 2 × ear narrower, one ear on each side.
    const double wallY = (c.rect.top() + c.ear + maxY - r) / 2;
    expectOnOutline(path, {a, wallY}, {1, 0}, "left wall");
    expectOnOutline(path, {b, wallY}, {-1, 0}, "right wall");
    // The ear is a concave flare: the point where its quarter circle would bulge is clear.
    EXPECT_FALSE(path.contains(QPointF(c.rect.left() + c.ear * 0.3, c.rect.top() + c.ear * 0.7)));
    // Halfway along, each bottom corner passes r/4 from both sides of its corner point.
    expectOnOutline(path, {a + r / 4, maxY - r / 4}, {1, -1}, "bottom-left corner");
    expectOnOutline(path, {b - r / 4, maxY - r / 4}, {-1, -1}, "bottom-right corner");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NotchShapeEars,
    ::testing::Values(EarCase{"plain", {0, 0, 220, 38}, 12, 9, 12},
                      EarCase{"offset", {30, 14, 200, 60}, 16, 9, 16},
                      // Larger than half the body's width: one continuous curve between the walls.
                      EarCase{"halfBody", {0, 0, 60, 40}, 50, 9, 21}),
    [](const auto& info) { return std::string(info.param.name); });

struct SvgCase {
    const char* name;
    QRectF rect;
    double radius;
    double ear;
    const char* svg;
};

class NotchShapeSvg : public ::testing::TestWithParam<SvgCase> {};

TEST_P(NotchShapeSvg, WritesTheStepsWithTheRadiusUsed) {
    const SvgCase& c = GetParam();
    EXPECT_EQ(NotchShape({c.radius, c.ear}).svgPath(c.rect).toStdString(), c.svg);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NotchShapeSvg,
    ::testing::Values(
        SvgCase{"plain", {0, 0, 40, 30}, 6, 9,
                "M 0 0 C 4.9707 0 9 4.0293 9 9 L 9 24 Q 9 30 15 30 L 25 30 Q 31 30 31 24 L 31 9 C 31 4.0293 35.0293 0 40 0 Z"},
        // 2 × ear wide: r = 0, the walls meet the bottom at the same x.
        SvgCase{"twoEarsWide", {0, 0, 18, 20}, 5, 9,
                "M 0 0 C 4.9707 0 9 4.0293 9 9 L 9 20 Q 9 20 9 20 L 9 20 Q 9 20 9 20 L 9 9 C 9 4.0293 13.0293 0 18 0 Z"},
        SvgCase{"halfBody", {0, 0, 60, 40}, 50, 9,
                "M 0 0 C 4.9707 0 9 4.0293 9 9 L 9 19 Q 9 40 30 40 L 30 40 Q 51 40 51 19 L 51 9 C 51 4.0293 55.0293 0 60 0 Z"},
        // A radius past the height is reduced to the height.
        SvgCase{"height", {0, 0, 300, 14}, 20, 9,
                "M 0 0 C 4.9707 0 9 4.0293 9 9 L 9 0 Q 9 14 23 14 L 277 14 Q 291 14 291 0 L 291 9 C 291 4.0293 295.0293 0 300 0 Z"},
        SvgCase{"noRadius", {4, 6, 50, 20}, 0, 0, "M 4 6 L 54 6 L 54 26 L 4 26 Z"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NotchShapeTest, NegativeEarIsTheEarlessShape) {
    const QRectF rect(0, 0, 120, 30);
    EXPECT_EQ(NotchShape({10, -4}).svgPath(rect), NotchShape({10, 0}).svgPath(rect));
    EXPECT_EQ(NotchShape({10, -4}).path(rect), NotchShape({10, 0}).path(rect));
}

TEST(NotchShapeTest, EarlessShapeHasContinuousCornersAndFullyRoundedShortSides) {
    // Radius past half the height: r = 10, the short sides are fully round.
    const QRectF rect(0, 0, 100, 20);
    const QPainterPath path = NotchShape{30, 0}.path(rect);
    EXPECT_EQ(path.boundingRect(), rect);
    EXPECT_TRUE(inside(rect, path.controlPointRect()));
    expectOnOutline(path, {100, 10}, {-1, 0}, "right end");
    EXPECT_FALSE(path.contains(QPointF(99.5, 4))) << "no straight piece on the short side";
    // The corner runs 1.528 × r along the long edge before the straight top begins, so it leaves
    // the edge later than a circular arc would.
    EXPECT_TRUE(path.contains(QPointF(15.28 + 0.5, 0.02)));
    EXPECT_TRUE(path.contains(QPointF(10, 0.5)));
    EXPECT_FALSE(path.contains(QPointF(8, 0.5))) << "inside a circular arc of radius 10";
    // Through the middle of a corner it keeps as far from the corner point as a circular arc.
    const double fromCorner = 10 * (1 - 1 / std::sqrt(2.0));
    EXPECT_FALSE(path.contains(QPointF(fromCorner - 0.3, fromCorner - 0.3)));
    EXPECT_TRUE(path.contains(QPointF(fromCorner + 0.3, fromCorner + 0.3)));
}

TEST(NotchShapeTest, RectangleNarrowerThanBothEarsStaysInside) {
    for (const QRectF rect : {QRectF(0, 0, 10, 30), QRectF(5, 5, 2, 30), QRectF(0, 0, 0, 30)}) {
        const QPainterPath path = NotchShape{12, 9}.path(rect);
        EXPECT_TRUE(inside(rect, path.controlPointRect())) << rect.width();
    }
}

}  // namespace
}  // namespace velmar
