#include "app/overlay/view/panel_shape_region.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

PanelShapeOutline shapeAt(QRectF frame, double radius = 0) {
    PanelShapeOutline shape;
    shape.size = frame.size();
    shape.radius = radius;
    shape.toWindow = QTransform::fromTranslate(frame.x(), frame.y());
    return shape;
}

// The pixels of one row of a region, as runs [left, right).
std::vector<std::pair<int, int>> row(const QRegion& region, int y) {
    std::vector<std::pair<int, int>> runs;
    for (const QRect& r : region.intersected(QRect(-10000, y, 20000, 1))) runs.emplace_back(r.left(), r.right() + 1);
    std::sort(runs.begin(), runs.end());
    return runs;
}

const QSize kWindow(400, 300);

TEST(PanelShapeRegion, ARectangleCoversExactlyItsPixelsAtEveryScale) {
    struct Case {
        QRectF frame;
        double ratio;
        QRect pixels;
    };
    for (const Case& c : {Case{{10, 20, 30, 40}, 1, {10, 20, 30, 40}},
                          Case{{10, 20, 30, 40}, 2, {20, 40, 60, 80}},
                          // Half pixels: a pixel counts when its centre is inside.
                          Case{{10.6, 20.25, 30, 40}, 1, {11, 20, 30, 40}},
                          Case{{10, 20, 30, 40}, 1.5, {15, 30, 45, 60}}}) {
        const QRegion region = panelShapeRegion({shapeAt(c.frame)}, c.ratio, kWindow * c.ratio);
        EXPECT_EQ(region, QRegion(c.pixels)) << c.frame.x() << "," << c.frame.y() << " at " << c.ratio;
    }
}

TEST(PanelShapeRegion, RoundedCornersLeaveTheCornerPixelsOut) {
    // 100 x 40 at (50, 50), radius 10: a circle of 10 at each corner.
    const QRegion region = panelShapeRegion({shapeAt({50, 50, 100, 40}, 10)}, 1, kWindow);
    EXPECT_EQ(region.boundingRect(), QRect(50, 50, 100, 40));
    EXPECT_FALSE(region.contains(QPoint(50, 50)));
    EXPECT_FALSE(region.contains(QPoint(149, 89)));
    EXPECT_FALSE(region.contains(QPoint(52, 52))) << "outside the corner's arc";
    EXPECT_TRUE(region.contains(QPoint(54, 54))) << "inside the corner's arc";
    // The top row starts about where the arc meets it and the middle rows span the full width.
    const auto top = row(region, 50);
    ASSERT_EQ(top.size(), 1u);
    // The row's centre is 9.5 above the arc's centre (60, 60).
    EXPECT_NEAR(top[0].first, 60 - std::sqrt(100 - 9.5 * 9.5) + 0.5, 1);
    EXPECT_EQ(top[0].second, 150 - (top[0].first - 50)) << "symmetric";
    EXPECT_EQ(row(region, 70), (std::vector<std::pair<int, int>>{{50, 150}}));
    EXPECT_EQ(row(region, 89), top) << "the bottom mirrors the top";
}

TEST(PanelShapeRegion, ARadiusBeyondHalfTheHeightMakesACapsule) {
    const QRegion capsule = panelShapeRegion({shapeAt({0, 0, 56, 6}, 40)}, 1, kWindow);
    const QRegion exact = panelShapeRegion({shapeAt({0, 0, 56, 6}, 3)}, 1, kWindow);
    EXPECT_EQ(capsule, exact);
    EXPECT_FALSE(capsule.contains(QPoint(0, 0)));
    EXPECT_TRUE(capsule.contains(QPoint(28, 0)));
    EXPECT_TRUE(capsule.contains(QPoint(0, 3)));
}

TEST(PanelShapeRegion, TheNotchOutlineFlaresAtTheTopAndRoundsAtTheBottom) {
    // 200 x 40 with ears of 10: the top row reaches nearly across, lower rows only between the ears.
    PanelShapeOutline notch = shapeAt({100, 0, 200, 40}, 12);
    notch.ear = 10;
    const QRegion region = panelShapeRegion({notch}, 1, kWindow);
    ASSERT_EQ(row(region, 0).size(), 1u);
    EXPECT_LT(row(region, 0).front().first, 105);
    EXPECT_GT(row(region, 0).back().second, 295);
    EXPECT_EQ(row(region, 20), (std::vector<std::pair<int, int>>{{110, 290}}));
    EXPECT_FALSE(region.contains(QPoint(110, 39))) << "bottom corner rounded";
    EXPECT_TRUE(region.contains(QPoint(200, 39)));

    // Without ears: continuous corners on all four sides, inside a circular corner of the same radius.
    PanelShapeOutline tab = shapeAt({100, 100, 108, 28}, 10);
    tab.continuous = true;
    const QRegion continuous = panelShapeRegion({tab}, 1, kWindow);
    const QRegion circular = panelShapeRegion({shapeAt({100, 100, 108, 28}, 10)}, 1, kWindow);
    EXPECT_EQ(continuous.boundingRect(), QRect(100, 100, 108, 28));
    EXPECT_FALSE(continuous.contains(QPoint(100, 100)));
    EXPECT_FALSE(continuous.contains(QPoint(207, 127)));
    EXPECT_TRUE(continuous.contains(QPoint(154, 100)));
    EXPECT_NE(continuous, circular) << "the corners differ in shape";
    EXPECT_EQ(continuous.intersected(QRect(120, 100, 68, 28)), QRegion(120, 100, 68, 28)) << "straight between";
}

TEST(PanelShapeRegion, TransformsClipsAndTheWindowCutTheShape) {
    // Scaled to half about its own origin, as a shrinking item draws.
    PanelShapeOutline scaled = shapeAt({40, 40, 100, 60});
    scaled.toWindow = QTransform::fromScale(0.5, 0.5) * QTransform::fromTranslate(40, 40);
    EXPECT_EQ(panelShapeRegion({scaled}, 1, kWindow), QRegion(40, 40, 50, 30));

    // A clipping ancestor cuts it; a clip elsewhere leaves nothing.
    PanelShapeOutline clipped = shapeAt({40, 40, 100, 60});
    clipped.clip = QRectF(0, 0, 90, 70);
    EXPECT_EQ(panelShapeRegion({clipped}, 1, kWindow), QRegion(40, 40, 50, 30));
    clipped.clip = QRectF(200, 200, 10, 10);
    EXPECT_TRUE(panelShapeRegion({clipped}, 1, kWindow).isEmpty());

    // Past the window's edges nothing is kept.
    EXPECT_EQ(panelShapeRegion({shapeAt({380, -10, 40, 30})}, 1, kWindow), QRegion(380, 0, 20, 20));
}

TEST(PanelShapeRegion, ShapesUniteWithNothingBetweenThem) {
    const QRegion two = panelShapeRegion({shapeAt({10, 10, 20, 20}), shapeAt({50, 10, 20, 20}, 10)}, 1, kWindow);
    EXPECT_TRUE(two.contains(QPoint(15, 15)));
    EXPECT_TRUE(two.contains(QPoint(60, 20)));
    EXPECT_FALSE(two.contains(QPoint(40, 20))) << "between the shapes";
    EXPECT_FALSE(two.contains(QPoint(50, 10))) << "outside the circle";
    // Overlapping shapes make one region, each pixel once.
    const QRegion overlapping = panelShapeRegion({shapeAt({10, 10, 20, 20}), shapeAt({20, 10, 20, 20})}, 1, kWindow);
    EXPECT_EQ(overlapping, QRegion(10, 10, 30, 20));
    // Nothing given, or nothing of any size: no pixels.
    EXPECT_TRUE(panelShapeRegion({}, 1, kWindow).isEmpty());
    EXPECT_TRUE(panelShapeRegion({shapeAt({10, 10, 0, 20})}, 1, kWindow).isEmpty());
}

}  // namespace
}  // namespace velmar
