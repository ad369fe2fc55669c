#include "app/overlay/view/flow_layout.h"

#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace velmar {
namespace {

struct FlowCase {
    std::string name;
    std::optional<double> width;
    std::vector<QSizeF> sizes;
    QSizeF measured;
    std::vector<QPointF> placed;  // within bounds at (10, 20), the measured width wide
};

class FlowLayoutRowTest : public ::testing::TestWithParam<FlowCase> {};

TEST_P(FlowLayoutRowTest, MeasureAndPlaceAgree) {
    const auto& c = GetParam();
    const FlowLayoutRow flow{6};
    const QSizeF measured = flow.measure(c.width, c.sizes);
    EXPECT_EQ(measured, c.measured);
    const QRectF bounds(QPointF(10, 20), measured);
    EXPECT_EQ(flow.place(bounds, c.sizes), c.placed);
    // Every item lies within the measured height.
    const auto placed = flow.place(bounds, c.sizes);
    for (std::size_t i = 0; i < placed.size(); ++i)
        EXPECT_LE(placed[i].y() + c.sizes[i].height(), bounds.bottom()) << i;
}

const double kInfinite = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Cases, FlowLayoutRowTest,
    ::testing::Values(
        FlowCase{"empty", 300, {}, {300, 0}, {}},
        // 140 + 6 + 140 = 286 fits 300; the third starts the second line one chip and 6 lower.
        FlowCase{"threeChipsTwoLines", 300, {{140, 24}, {140, 24}, {140, 24}}, {300, 54},
                 {{10, 20}, {156, 20}, {10, 50}}},
        // The gap before an item counts, the gap after does not: 147 + 6 + 147 = 300 still fits.
        FlowCase{"exactFit", 300, {{147, 24}, {147, 24}, {1, 24}}, {300, 54}, {{10, 20}, {163, 20}, {10, 50}}},
        FlowCase{"oneOverTheEdge", 300, {{147, 24}, {148, 24}}, {300, 54}, {{10, 20}, {10, 50}}},
        // Wider than the row: alone on its line, never shrunk; the next item wraps after it.
        FlowCase{"overWide", 300, {{80, 24}, {420, 24}, {50, 24}}, {300, 84}, {{10, 20}, {10, 50}, {10, 80}}},
        FlowCase{"overWideFirst", 300, {{420, 24}}, {300, 24}, {{10, 20}}},
        FlowCase{"unspecifiedWidth", std::nullopt, {{140, 24}, {140, 24}, {140, 24}}, {400, 54},
                 {{10, 20}, {156, 20}, {10, 50}}},
        FlowCase{"infiniteWidth", kInfinite, {{240, 24}, {240, 24}}, {400, 54}, {{10, 20}, {10, 50}}},
        // Lines are as high as their tallest item; the shorter one stays at the top.
        FlowCase{"mixedHeights", 300, {{100, 20}, {100, 26}, {200, 20}}, {300, 52}, {{10, 20}, {116, 20}, {10, 52}}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velmar
