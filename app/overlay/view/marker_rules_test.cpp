/*
 * Checks the marker's layout, stacking and look against values worked out by hand. The first two
 * run as parameterized tests, one per table entry, and compare whole structs, so a wrong value in
 * any field fails the case. The look is checked field by field because its opacities need a
 * tolerance.
 */
#include "app/overlay/view/marker_rules.h"

#include <gtest/gtest.h>

namespace velmar::markers {
namespace {

using P = OverlayPlacement;

struct LayoutCase {
    // Becomes part of the test's name, so it has to be unique within its table and limited to
    // letters, digits and underscores.
    const char* name;
    OverlayPlacement placement;
    // Given with y upward from the area's bottom-left corner, while the expected centre has y
    // downward.
    QRectF frame;
    MarkerLayout expected;
};

class MarkerLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// Runs once per entry on the same area. Only the area's height matters to the result, as it is
// what flips the y axis.
TEST_P(MarkerLayoutTest, LabelBoxAndCentrePerEdge) {
    const auto& c = GetParam();
    EXPECT_EQ(markerLayout(c.placement, c.frame, QSizeF(1440, 875)), c.expected);
}

// The targets of a 1440 x 875 area; the view's y is 875 minus the frame's.
INSTANTIATE_TEST_SUITE_P(
    Edges, MarkerLayoutTest,
    ::testing::Values(
        // Near the bottom of the view (mid-y 12 up from the bottom), then 14 higher.
        LayoutCase{"bottom", P::bottomCenter, QRectF(682, 8, 76, 8), {"dole", LabelSide::below, 6, {88, 16}, {720, 849}}},
        LayoutCase{"top", P::topCenter, QRectF(682, 859, 76, 8), {"nahoře", LabelSide::above, 6, {88, 16}, {720, 26}}},
        LayoutCase{"left", P::leftCenter, QRectF(8, 400, 8, 76), {"vlevo", LabelSide::right, 8, {16, 88}, {36, 437}}},
        LayoutCase{"right", P::rightCenter, QRectF(1424, 400, 8, 76),
                   {"vpravo", LabelSide::left, 8, {16, 88}, {1404, 437}}},
        // An empty frame still gets a box.
        LayoutCase{"emptyBottom", P::bottomCenter, QRectF(100, 50, 0, 0), {"dole", LabelSide::below, 6, {12, 8}, {100, 811}}},
        LayoutCase{"emptyLeft", P::leftCenter, QRectF(100, 50, 0, 0), {"vlevo", LabelSide::right, 8, {8, 12}, {124, 825}}}),
    [](const auto& info) { return info.param.name; });

struct StackCase {
    const char* name;
    LabelSide side;
    double spacing;
    QSizeF box;
    QSizeF label;
    MarkerStack expected;
};

// Empty, but needed as a type of its own so that the stack cases are kept apart from the layout
// cases.
class MarkerStackTest : public ::testing::TestWithParam<StackCase> {};

TEST_P(MarkerStackTest, PutsTheLabelOnItsSideCentredAcross) {
    const auto& c = GetParam();
    EXPECT_EQ(markerStack(c.side, c.spacing, c.box, c.label), c.expected);
}

// In the first case the height is 16 + 6 + 19 = 41, and the label starts at x (88 - 34) / 2 = 27
// and y 16 + 6 = 22. The wide and tall label cases make the label, not the box, set the stack's
// size across its axis.
INSTANTIATE_TEST_SUITE_P(
    Sides, MarkerStackTest,
    ::testing::Values(
        StackCase{"below", LabelSide::below, 6, {88, 16}, {34, 19}, {{88, 41}, {0, 0}, {27, 22}}},
        StackCase{"above", LabelSide::above, 6, {88, 16}, {50, 19}, {{88, 41}, {0, 25}, {19, 0}}},
        // A label wider than its box widens the stack; the box is centred under it.
        StackCase{"belowWideLabel", LabelSide::below, 6, {12, 8}, {34, 19}, {{34, 33}, {11, 0}, {0, 14}}},
        StackCase{"right", LabelSide::right, 8, {16, 88}, {38, 19}, {{62, 88}, {0, 0}, {24, 34.5}}},
        StackCase{"left", LabelSide::left, 8, {16, 88}, {44, 19}, {{68, 88}, {52, 0}, {0, 34.5}}},
        StackCase{"leftTallLabel", LabelSide::left, 8, {8, 12}, {44, 19}, {{60, 19}, {52, 3.5}, {0, 0}}}),
    [](const auto& info) { return info.param.name; });

TEST(MarkerLookTest, TheHighlightIsSolidAndBrighterThanTheDashedOthers) {
    const MarkerLook on = markerLook(true);
    // The plain QColor is fully opaque, so this equality covers the outline's opacity too.
    EXPECT_EQ(on.outline, QColor(255, 255, 255));
    EXPECT_EQ(on.lineWidth, 2);
    EXPECT_FALSE(on.dashed);
    // QColor keeps its channels as integers, so an opacity such as 0.55 comes back slightly
    // rounded.
    EXPECT_NEAR(on.fill.alphaF(), 0.55, 0.001);
    EXPECT_NEAR(on.labelFill.alphaF(), 0.7, 0.001);
    EXPECT_NEAR(on.labelText.alphaF(), 1.0, 0.001);

    const MarkerLook off = markerLook(false);
    EXPECT_NEAR(off.outline.alphaF(), 0.55, 0.001);
    // rgb() leaves the opacity out, so the translucent outline can be compared with opaque white.
    EXPECT_EQ(off.outline.rgb(), QColor(255, 255, 255).rgb());
    EXPECT_EQ(off.lineWidth, 1.5);
    EXPECT_TRUE(off.dashed);
    EXPECT_NEAR(off.fill.alphaF(), 0.25, 0.001);
    EXPECT_EQ(off.fill.rgb(), QColor(0, 0, 0).rgb());
    EXPECT_NEAR(off.labelFill.alphaF(), 0.4, 0.001);
    EXPECT_NEAR(off.labelText.alphaF(), 0.75, 0.001);
}

}  // namespace
}  // namespace velmar::markers
