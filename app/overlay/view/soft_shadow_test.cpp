/*
 * Checks that the copies from softShadowCopies compose to the requested opacity, stay centred on
 * the offset and fade outwards for three blurred shadows, and that a zero radius yields a single
 * unblurred copy.
 */
#include "app/overlay/view/soft_shadow.h"

#include <cmath>

#include <gtest/gtest.h>

namespace velmar {
namespace {

// The alpha where every copy covers the point.
double composedOpacity(const std::vector<SoftShadowCopy>& copies) {
    double through = 1;
    for (const SoftShadowCopy& copy : copies) through *= 1 - copy.opacity;
    return 1 - through;
}

struct ShadowCase {
    double radius;
    double opacity;
    QPointF offset;
};

class SoftShadowTest : public ::testing::TestWithParam<ShadowCase> {};

TEST_P(SoftShadowTest, CopiesComposeToTheOpacityAroundTheOffsetWithinTheRadius) {
    const auto& c = GetParam();
    const auto copies = softShadowCopies(c.radius, c.opacity, c.offset);
    // One copy in the middle and two rings of eight; the indexes used below rely on that order.
    ASSERT_EQ(copies.size(), 17u);
    EXPECT_NEAR(composedOpacity(copies), c.opacity, 1e-9);
    QPointF centre;
    for (const SoftShadowCopy& copy : copies) {
        const QPointF d = copy.offset - c.offset;
        // The outer ring is the farthest, at two thirds of the radius: 6 for a radius of 9.
        EXPECT_LE(std::hypot(d.x(), d.y()), c.radius * 2 / 3 + 1e-9);
        centre += copy.offset / double(copies.size());
    }
    // Spread evenly about the offset.
    EXPECT_NEAR(centre.x(), c.offset.x(), 1e-9);
    EXPECT_NEAR(centre.y(), c.offset.y(), 1e-9);
    // Fainter away from the middle.
    EXPECT_GT(copies[0].opacity, copies[1].opacity);
    // Index 0 is the middle, 1 the first of the inner ring, 16 the last of the outer ring.
    EXPECT_GT(copies[1].opacity, copies[16].opacity);
}

INSTANTIATE_TEST_SUITE_P(Shadows, SoftShadowTest,
                         ::testing::Values(ShadowCase{5, 0.3, {0, 1}}, ShadowCase{9, 0.18, {0, 3}},
                                           ShadowCase{2, 0.9, {-1, 0}}));

TEST(SoftShadowSharpTest, WithoutBlurOneCopyAtTheOffset) {
    EXPECT_EQ(softShadowCopies(0, 0.3, {0, 1}), (std::vector<SoftShadowCopy>{{{0, 1}, 0.3}}));
}

}  // namespace
}  // namespace velmar
