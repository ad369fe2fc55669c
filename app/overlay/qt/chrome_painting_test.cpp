#include "app/overlay/qt/chrome_painting.h"

#include <cmath>

#include <gtest/gtest.h>

namespace velmar {
namespace {

// A 100 x 40 surface with radius 10, its shadow blurred by 9 and dropped by 3: the item is
// 124 x 64, the surface at (12, 12).
double at(double x, double y) { return SoftShadow::coverage({124, 64}, 10, 9, 3, {x, y}); }

TEST(SoftShadowTest, FadesOutsideTheSurfaceOnly) {
    // Nothing over the surface itself, not even where the dropped copy lies under it.
    EXPECT_EQ(at(62, 32), 0);
    EXPECT_EQ(at(62, 51.5), 0);
    // Just below the surface the dropped shape is still under the point: more than half.
    EXPECT_GT(at(62, 52.5), 0.5);
    // Its edge at y 55 is half covered, and the shadow fades further out.
    EXPECT_NEAR(at(62, 55), 0.5, 1e-9);
    EXPECT_GT(at(62, 57), at(62, 60));
    EXPECT_LT(at(62, 63.5), 0.05);
    // Above, the drop leaves less than below; beside, the two sides match.
    EXPECT_LT(at(62, 10), at(62, 54));
    EXPECT_NEAR(at(8, 35), at(116, 35), 1e-9);
    // Round corners: 4 beyond the corner's arc is as dark as 4 above the top edge.
    const double d = 14 / std::sqrt(2.0);
    EXPECT_NEAR(at(22 - d, 25 - d), at(62, 11), 1e-9);
}

TEST(SoftShadowTest, AnItemTooSmallForItsBandHasNoShadow) {
    EXPECT_EQ(SoftShadow::coverage({20, 20}, 4, 9, 3, {10, 10}), 0);
}

}  // namespace
}  // namespace velmar
