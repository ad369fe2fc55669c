/*
 * Checks the pure functions behind the brand visuals with plain numbers: the ellipses of the glow,
 * the ribbon path, the backdrop layout and the blur. No item is created and nothing is painted, so
 * the tests need neither a window nor a scene. Positions are written as fractions times the size
 * of the space, which keeps the expected values readable as proportions. The blur is judged by its
 * effect on alpha values rather than by exact pixels.
 */
#include "app/workspace/design/brand_visuals.h"

#include <gtest/gtest.h>

#include "app/workspace/design/palette.h"

namespace velmar {
namespace {

// The space is twice as wide as it is high, so swapping width and height in a fraction would show.
// The first ellipse is centred at x = 0.795 * 400 = 318 and is 300 wide, so it spans 168 to 468
// and runs past the right edge at 400.
TEST(BrandWavesTest, EllipsesSitWhereTheirSharedCentreAndOffsetsPutThem) {
    const std::vector<GlowEllipse> layers = brandWavesLayers({400, 200}, 1);
    // Stops the test on a wrong count, because the loop below uses the layer's index to read the
    // three cases.
    ASSERT_EQ(layers.size(), 3u);
    struct Case {
        QPointF centre;
        QSizeF size;
        double blur;
    };
    const Case cases[] = {
        {{0.795 * 400, 0.90 * 200}, {0.75 * 400, 0.9 * 200}, 28},
        {{0.925 * 400, 0.55 * 200}, {0.6 * 400, 0.55 * 200}, 22},
        {{0.625 * 400, 1.07 * 200}, {0.5 * 400, 0.4 * 200}, 26},
    };
    for (size_t i = 0; i < layers.size(); ++i) {
        EXPECT_NEAR(layers[i].frame.center().x(), cases[i].centre.x(), 1e-9) << i;
        EXPECT_NEAR(layers[i].frame.center().y(), cases[i].centre.y(), 1e-9) << i;
        EXPECT_NEAR(layers[i].frame.width(), cases[i].size.width(), 1e-9) << i;
        EXPECT_NEAR(layers[i].frame.height(), cases[i].size.height(), 1e-9) << i;
        EXPECT_EQ(layers[i].blur, cases[i].blur) << i;
    }
    EXPECT_EQ(layers[0].gradient, GlowEllipse::Gradient::diagonal);
    EXPECT_EQ(layers[1].gradient, GlowEllipse::Gradient::horizontal);
    EXPECT_EQ(layers[2].gradient, GlowEllipse::Gradient::flat);
}

TEST(BrandWavesTest, IntensityScalesEveryOpacityLinearly) {
    struct Case {
        double intensity;
        double first[2], second[2], third;
    };
    const Case cases[] = {
        {1, {0.9, 0.55}, {0.35, 0}, 0.5},
        {0.5, {0.45, 0.275}, {0.175, 0}, 0.25},
        {0, {0, 0}, {0, 0}, 0},
    };
    for (const Case& c : cases) {
        const std::vector<GlowEllipse> layers = brandWavesLayers({100, 100}, c.intensity);
        // The tolerance covers the rounding of a stored opacity: half a step of 1/255 is about
        // 0.002.
        EXPECT_NEAR(layers[0].from.alphaF(), c.first[0], 0.003) << c.intensity;
        EXPECT_NEAR(layers[0].to.alphaF(), c.first[1], 0.003) << c.intensity;
        EXPECT_NEAR(layers[1].from.alphaF(), c.second[0], 0.003) << c.intensity;
        EXPECT_NEAR(layers[1].to.alphaF(), c.second[1], 0.003) << c.intensity;
        EXPECT_NEAR(layers[2].from.alphaF(), c.third, 0.003) << c.intensity;
        // rgb() leaves the alpha out, so the base colours must match at every intensity, even at 0
        // where nothing is visible.
        EXPECT_EQ(layers[0].from.rgb(), Palette::mint().rgb());
        EXPECT_EQ(layers[0].to.rgb(), Palette::accent().rgb());
        EXPECT_EQ(layers[1].from.rgb(), Palette::accent().rgb());
    }
}

TEST(BrandFeatureRibbonTest, RisingWedgeFromTheLeftEdgeToTheTopRight) {
    const QPainterPath ribbon = brandFeatureRibbon(QRectF(0, 0, 200, 100));
    struct Case {
        QPointF point;
        bool inside;
    };
    const Case cases[] = {
        {{2, 95}, true},      // bottom-left, below the curve's start at 82
        {{2, 70}, false},     // above the start on the left edge
        {{198, 3}, true},     // the top-right corner is reached
        {{20, 10}, false},    // the top-left stays open
        {{100, 90}, true},
        {{198, 98}, true},
    };
    // The points lie a little inside the edges, where contains() doesn't depend on how the outline
    // itself is counted.
    for (const Case& c : cases) EXPECT_EQ(ribbon.contains(c.point), c.inside) << c.point.x() << "," << c.point.y();
    // An exact match means that the curve reaches the top and both sides without bulging past
    // them.
    EXPECT_EQ(ribbon.boundingRect(), QRectF(0, 0, 200, 100));
}

TEST(FeatureBackdropTest, LayersCentreWhereTheTallHighlightPutsThem) {
    struct Case {
        double active;
        QPointF low, high;
    };
    const Case cases[] = {
        {0, {0.84, 1.005}, {0.77, 0.555}},
        {1, {0.81, 0.945}, {0.73, 0.515}},
        {0.5, {0.825, 0.975}, {0.75, 0.535}},
    };
    for (const Case& c : cases) {
        const BackdropLayout layout = featureBackdropLayout({100, 100}, c.active);
        EXPECT_NEAR(layout.lowRibbon.center().x(), 100 * c.low.x(), 1e-9) << c.active;
        EXPECT_NEAR(layout.lowRibbon.center().y(), 100 * c.low.y(), 1e-9) << c.active;
        EXPECT_NEAR(layout.highRibbon.center().x(), 100 * c.high.x(), 1e-9) << c.active;
        EXPECT_NEAR(layout.highRibbon.center().y(), 100 * c.high.y(), 1e-9) << c.active;
        // These expectations don't use the case, so the highlight and the washes must stay put
        // while the ribbons move.
        EXPECT_NEAR(layout.highlight.center().x(), 26, 1e-9);
        EXPECT_NEAR(layout.highlight.center().y(), 62.5, 1e-9);
        EXPECT_NEAR(layout.wash.top(), 22.5, 1e-9) << "the washes span 0.225 H to 1.225 H";
        EXPECT_NEAR(layout.wash.bottom(), 122.5, 1e-9);
    }
}

// The opaque square covers 11 * 11 = 121 pixels, an alpha total of 30855. The 15 clear pixels on
// each side give the blur room to spread without losing much over the border.
TEST(BlurImageTest, SpreadsAnEdgeAndKeepsTheTotal) {
    QImage image(41, 41, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    for (int y = 15; y <= 25; ++y)
        for (int x = 15; x <= 25; ++x) image.setPixelColor(x, y, Qt::white);
    auto total = [](const QImage& i) {
        long sum = 0;
        for (int y = 0; y < i.height(); ++y)
            for (int x = 0; x < i.width(); ++x) sum += qAlpha(i.pixel(x, y));
        return sum;
    };
    const long before = total(image);
    blurImage(image, 6);
    EXPECT_GT(qAlpha(image.pixel(12, 20)), 0) << "spreads outside the square";
    EXPECT_LT(qAlpha(image.pixel(15, 20)), 255) << "softens its edge";
    // Spreading moves alpha without creating or removing it; the 3 % leaves room for rounding,
    // about 925 of 30855.
    EXPECT_NEAR(double(total(image)), double(before), before * 0.03);
}

}  // namespace
}  // namespace velmar
