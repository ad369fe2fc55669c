#include "app/insights/receipt_shapes.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velmar::insights {
namespace {

TEST(ReceiptShapesTest, Fnv1aMatchesTheStandardHashIncludingMultiByteText) {
    EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ull);  // the offset basis
    EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ull);
    // Hashed byte by byte: "Ý" is two bytes of UTF-8, the high one not sign-extended.
    EXPECT_EQ(fnv1a64("TÝDEN"), 0xd54dbf9555aa806eull);
}

TEST(ReceiptShapesTest, BarcodeBarsFollowTheSeed) {
    using Bars = std::vector<BarcodeBar>;
    struct Case {
        std::string seed;
        double width;
        Bars bars;
    };
    const Case cases[] = {
        // The empty seed starts from the offset basis; the last bar (3 wide) is cut at the edge.
        {"", 20, Bars{{0, 1}, {3, 3}, {8, 2}, {11, 1}, {13, 3}, {18, 2}}},
        // The next bar would start at 20, on the edge: none.
        {"a", 20, Bars{{0, 3}, {5, 3}, {9, 3}, {13, 1}, {16, 2}}},
        {"ÚČTENKA · 30 DNÍ", 20, Bars{{0, 1}, {3, 3}, {7, 3}, {11, 3}, {16, 1}, {18, 2}}},
        {"", 0, Bars{}},
        {"a", -5, Bars{}},
    };
    for (const Case& c : cases) EXPECT_EQ(barcodeBars(c.seed, c.width), c.bars) << c.seed << " @" << c.width;
}

TEST(ReceiptShapesTest, BarcodeOnTheReceiptsCanvasIsTheSameEveryTimeAndStaysInside) {
    struct Case {
        std::string seed;
        std::size_t count;
        BarcodeBar last;
    };
    const Case cases[] = {{"", 72, {237, 2}}, {"a", 69, {239, 1}}, {"ÚČTENKA · 30 DNÍ", 72, {239, 1}}};
    for (const Case& c : cases) {
        const std::vector<BarcodeBar> bars = barcodeBars(c.seed, 240);
        EXPECT_EQ(bars, barcodeBars(c.seed, 240)) << c.seed;
        ASSERT_EQ(bars.size(), c.count) << c.seed;
        EXPECT_EQ(bars.back(), c.last) << c.seed;
        EXPECT_EQ(bars.front().x, 0) << c.seed;
        for (std::size_t i = 1; i < bars.size(); ++i) {
            const double gap = bars[i].x - bars[i - 1].x - bars[i - 1].width;
            EXPECT_TRUE(gap == 1 || gap == 2) << c.seed << " bar " << i;
            EXPECT_GE(bars[i].width, 1);
            EXPECT_LE(bars[i].width, 3);
            EXPECT_LE(bars[i].x + bars[i].width, 240);
        }
    }
    EXPECT_NE(barcodeBars("a", 240), barcodeBars("b", 240));
}

TEST(ReceiptShapesTest, SerratedEdgeOnAWidthOf320EndsInANotchAtTheLeftEdge) {
    const std::vector<QPointF> points = serratedEdgeOutline(QRectF(0, 0, 320, 500));
    ASSERT_EQ(points.size(), 3u + 64u + 1u);
    EXPECT_EQ(points[0], QPointF(0, 0));
    EXPECT_EQ(points[1], QPointF(320, 0));
    EXPECT_EQ(points[2], QPointF(320, 492));
    std::vector<double> tips;
    for (std::size_t i = 3; i < 3 + 64; ++i) {
        const bool tip = (i - 3) % 2 == 0;
        EXPECT_EQ(points[i], QPointF(320 - 5.0 * (i - 2), tip ? 500 : 492)) << i;
        if (points[i].y() == 500) tips.push_back(points[i].x());
    }
    ASSERT_EQ(tips.size(), 32u);
    EXPECT_EQ(tips.front(), 315);
    EXPECT_EQ(tips.back(), 5);
    EXPECT_EQ(points[66], QPointF(0, 492));  // the last flank climbs back to the notch
    EXPECT_EQ(points.back(), QPointF(0, 492));
}

TEST(ReceiptShapesTest, SerratedEdgeOnAnUnevenWidthShortensTheLastFlank) {
    // 23 wide from x 10: flanks end at 28, 23, 18, 13, then a short one of 3 at the left edge.
    const std::vector<QPointF> points = serratedEdgeOutline(QRectF(10, 4, 23, 40));
    const std::vector<QPointF> expected{{10, 4},  {33, 4},  {33, 36}, {28, 44}, {23, 36},
                                        {18, 44}, {13, 36}, {10, 44}, {10, 36}};
    EXPECT_EQ(points, expected);
}

TEST(ReceiptShapesTest, ReceiptLineRunsAcrossTheMiddle) {
    const std::vector<QPointF> expected{{0, 0.5}, {280, 0.5}};
    EXPECT_EQ(receiptLine(QRectF(0, 0, 280, 1)), expected);
}

}  // namespace
}  // namespace velmar::insights
