/*
 * Renders the overlay's and the design system's small QML components offscreen and checks their
 * sizes, item geometry and pixels. A test loads a component through the harness with initial
 * properties and a view size, finds inner items by name, and grabs an image where colours matter.
 * After changing a live component it settles the harness before looking again. Pixel checks
 * compare against the harness's backdrop, and one shared helper proves that an area holds a single
 * tint blended over it.
 */
#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QObject>
#include <QQuickItem>

#include <gtest/gtest.h>

#include "app/overlay/model/overlay_model.h"
#include "app/overlay/qt/overlay_qml.h"
#include "app/support/testing/qml_view_harness.h"
#include "app/support/testing/scripted_notch_companions.h"
#include "app/workspace/design/design_qml_types.h"

namespace velmar {
namespace {

using testing::QmlViewHarness;
using testing::ScriptedMusicLevels;

// Every pixel of the grab inside `area` is the backdrop, `tint`, or a blend of the two; at least
// `minimumTinted` are exactly the tint.
void expectOnlyTintOverBackdrop(const QImage& image, QRect area, QColor tint, int minimumTinted) {
    // The tint's red must differ from the backdrop's, as the blend is worked out from that channel
    // by a division. Example with a backdrop of 128 per channel and a pure red tint: a pixel with
    // red 191 gives 63 / 127, about 0.5, so its green and blue must be near 64. The tolerance of 3
    // absorbs rounding. The first pixel that disagrees ends the helper.
    const QColor back = QmlViewHarness::backdrop;
    int tinted = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The fraction of tint the red channel says; the others must agree with it.
            const double f = double(c.red() - back.red()) / (tint.red() - back.red());
            const auto expected = [&](int from, int to) { return from + f * (to - from); };
            ASSERT_NEAR(c.green(), expected(back.green(), tint.green()), 3) << x << "," << y;
            ASSERT_NEAR(c.blue(), expected(back.blue(), tint.blue()), 3) << x << "," << y;
            // An exact match, so blended pixels at antialiased edges do not count towards the
            // minimum.
            tinted += c == tint;
        }
    }
    EXPECT_GE(tinted, minimumTinted);
}

class OverlayPrimitivesViewTest : public ::testing::Test {
protected:
    QQuickItem* load(const char* file, const QVariantMap& properties, QSize size) {
        return harness.load(overlay::overlayComponentUrl(file), properties, size);
    }
    QQuickItem* item(const QString& name) { return harness.find(name); }

    // Declared before the harness, so the application exists when the harness is built and is
    // still there when it is destroyed.
    testing::OffscreenGuiApplication app;
    QmlViewHarness harness;
};

// The ears take 9 pixels on each side, so below them the body spans x from 9 to 211. The sample
// points lie on either side of that outline, and those at x = 2 and x = 217 mirror each other.
TEST_F(OverlayPrimitivesViewTest, NotchShapeFillsInsideItsOutlineAndLeavesTheEarsClear) {
    QQuickItem* shape = load("NotchShape.qml", {{"radius", 10}, {"ear", 9}, {"fillColor", QColor(Qt::black)}}, {220, 38});
    ASSERT_TRUE(shape);
    const QImage image = harness.grab("primitives-notch-shape");
    EXPECT_EQ(image.pixelColor(110, 1), QColor(Qt::black)) << "the top edge runs the full width";
    EXPECT_EQ(image.pixelColor(110, 20), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(12, 30), QColor(Qt::black)) << "inside the left wall";
    EXPECT_EQ(image.pixelColor(2, 8), QmlViewHarness::backdrop) << "under the left ear";
    EXPECT_EQ(image.pixelColor(217, 8), QmlViewHarness::backdrop) << "under the right ear";
    EXPECT_EQ(image.pixelColor(4, 30), QmlViewHarness::backdrop) << "beside the body";
    // The left wall is at 9 and the radius is 10, so the corner's arc is centred on (19, 28). The
    // middle of this pixel is about 12.7 away from it, outside the arc.
    EXPECT_EQ(image.pixelColor(10, 37), QmlViewHarness::backdrop) << "outside the bottom corner";
    // Hover and clicks follow the outline.
    EXPECT_TRUE(shape->contains({110, 20}));
    // These points are inside the item's rectangle but outside its outline, so a plain bounding
    // box test would wrongly accept them.
    EXPECT_FALSE(shape->contains({2, 8}));
    EXPECT_FALSE(shape->contains({4, 30}));
}

TEST_F(OverlayPrimitivesViewTest, NotchShapeRebuildsItsOutlineFromTheRadius) {
    QQuickItem* shape = load("NotchShape.qml", {{"radius", 2}, {"ear", 9}}, {220, 38});
    ASSERT_TRUE(shape);
    // With radius 2 the corner's arc is centred on (11, 36), so this pixel is filled. With radius
    // 16 the centre moves to (25, 22), and the pixel's middle, almost 20 away, falls outside.
    EXPECT_EQ(harness.grab("primitives-notch-radius-2").pixelColor(11, 36), QColor(Qt::black));
    // Set on the loaded item rather than through a new load, so the outline has to follow a change
    // of the property.
    shape->setProperty("radius", 16);
    harness.settle();
    EXPECT_EQ(harness.grab("primitives-notch-radius-16").pixelColor(11, 36), QmlViewHarness::backdrop);
}

// The radius is half the height of 38, so the ends are half circles and the corner pixels stay
// clear.
TEST_F(OverlayPrimitivesViewTest, EarlessNotchShapeIsARoundedRectangleWithAStroke) {
    ASSERT_TRUE(load("NotchShape.qml",
                     {{"radius", 19}, {"ear", 0}, {"fillColor", QColor(Qt::black)}, {"strokeColor", QColor(Qt::white)},
                      {"strokeWidth", 2}},
                     {120, 38}));
    const QImage image = harness.grab("primitives-notch-earless");
    EXPECT_EQ(image.pixelColor(60, 19), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(1, 1), QmlViewHarness::backdrop);
    EXPECT_EQ(image.pixelColor(118, 36), QmlViewHarness::backdrop);
    EXPECT_EQ(image.pixelColor(60, 0), QColor(Qt::white)) << "the stroke along the top";
}

TEST_F(OverlayPrimitivesViewTest, BrandMarkShowsTheTemplateImageInTheTint) {
    const QColor tint(Qt::red);
    QQuickItem* mark = load("BrandMark.qml", {{"size", 12}, {"tint", tint}}, {56, 50});
    ASSERT_TRUE(mark);
    // The width is 1.12 times the size: 12 × 1.12 = 13.44. It does not depend on the larger view
    // the mark is loaded into.
    EXPECT_DOUBLE_EQ(mark->implicitWidth(), 13.44);
    EXPECT_DOUBLE_EQ(mark->implicitHeight(), 12);
    EXPECT_TRUE(harness.shown("brandMarkImage"));
    EXPECT_FALSE(harness.shown("brandMarkLetter"));
    EXPECT_TRUE(item("brandMarkImage")->property("ready").toBool());
    EXPECT_EQ(QmlViewHarness::accessibleName(mark), "Velmar");
    const QImage image = harness.grab("primitives-brand-mark");
    // At its implicit size the mark would cover about 13.44 × 12 = 161 pixels, so 200 solid ones
    // also prove that the image grows with the view.
    expectOnlyTintOverBackdrop(image, image.rect(), tint, 200);
}

TEST_F(OverlayPrimitivesViewTest, BrandMarkWithoutItsImageShowsTheInitialCentred) {
    const QColor tint(Qt::white);
    QQuickItem* mark = load("BrandMark.qml", {{"size", 12}, {"tint", tint}, {"source", ""}}, {13, 12});
    ASSERT_TRUE(mark);
    EXPECT_DOUBLE_EQ(mark->implicitWidth(), 13.44);
    EXPECT_DOUBLE_EQ(mark->implicitHeight(), 12);
    EXPECT_FALSE(harness.shown("brandMarkImage"));
    ASSERT_TRUE(harness.shown("brandMarkLetter"));
    QQuickItem* letter = item("brandMarkLetter");
    EXPECT_EQ(harness.text("brandMarkLetter"), "V");
    // The letter replaces the image at the same size and tint, and the accessible name must not
    // change with it.
    const QFont font = letter->property("font").value<QFont>();
    EXPECT_EQ(font.pixelSize(), 12);
    EXPECT_EQ(font.weight(), QFont::Black);
    EXPECT_EQ(letter->property("color").value<QColor>(), tint);
    // Centred, to the whole pixel.
    const QPointF offset = harness.geometry("brandMarkLetter").center() - QRectF(0, 0, mark->width(), mark->height()).center();
    EXPECT_LE(std::abs(offset.x()), 0.5);
    EXPECT_LE(std::abs(offset.y()), 0.5);
    EXPECT_EQ(QmlViewHarness::accessibleName(mark), "Velmar");
    harness.grab("primitives-brand-mark-letter");
}

TEST_F(OverlayPrimitivesViewTest, GlassIsATranslucentDarkFillClippedToItsRadius) {
    QQuickItem* glass = load("GlassBackground.qml", {{"radius", 15}, {"blur", 1}}, {120, 30});
    ASSERT_TRUE(glass);
    const QImage image = harness.grab("primitives-glass");
    // 72 % of the dark fill over the grey backdrop, no highlight halfway down.
    const QColor middle = image.pixelColor(60, 20);
    // Comes to about 56 for red and 58 for blue, so the fill is very slightly blue. The tolerance
    // of 2 covers rounding in the blend.
    EXPECT_NEAR(middle.red(), 0.28 * 128 + 0.72 * 0.11 * 255, 2);
    EXPECT_NEAR(middle.blue(), 0.28 * 128 + 0.72 * 0.12 * 255, 2);
    EXPECT_GT(image.pixelColor(60, 1).red(), middle.red()) << "the highlight at the top";
    EXPECT_EQ(image.pixelColor(1, 1), QmlViewHarness::backdrop) << "the corner is round";

    // Without blur the glass draws nothing, yet it must keep its width so that a layout around it
    // does not jump.
    glass->setProperty("blur", 0);
    harness.settle();
    EXPECT_EQ(harness.grab("primitives-glass-blur-0").pixelColor(60, 20), QmlViewHarness::backdrop);
    EXPECT_EQ(glass->width(), 120) << "still takes its frame";
}

TEST_F(OverlayPrimitivesViewTest, LiveBarsAtSilenceAreARowOfDotsCentredInTheFrame) {
    OverlayModel model;
    model.setLevel(0);
    QQuickItem* bars = load("LiveBars.qml", {{"model", QVariant::fromValue<QObject*>(&model)}}, {32, 12});
    ASSERT_TRUE(bars);
    EXPECT_EQ(bars->implicitWidth(), 32);
    EXPECT_EQ(bars->implicitHeight(), 12);
    const QRectF row = harness.geometry("liveBarsRow");
    // Eight bars and seven gaps: 17.6 + 13.3 = 30.9, which leaves 0.55 free on either side of the
    // 32 wide frame.
    EXPECT_NEAR(row.width(), 8 * 2.2 + 7 * 1.9, 1e-6);
    EXPECT_NEAR(row.center().x(), 16, 1e-6);
    for (int i = 0; i < 8; ++i) {
        const QRectF bar = harness.geometry(QString("liveBar%1").arg(i));
        EXPECT_NEAR(bar.width(), 2.2, 1e-6) << i;
        // At silence the height equals the width, which turns a bar into a dot.
        EXPECT_NEAR(bar.height(), 2.2, 1e-6) << i;
        EXPECT_NEAR(bar.center().y(), 6, 1e-6) << i;
    }
    harness.grab("primitives-live-bars-silent");
}

TEST_F(OverlayPrimitivesViewTest, LiveBarsFollowTheLevelUpToTheHeight) {
    OverlayModel model;
    // Loud enough to push at least one bar past the frame's height, so that the cap is exercised.
    model.setLevel(2);
    ASSERT_TRUE(load("LiveBars.qml",
                     {{"model", QVariant::fromValue<QObject*>(&model)}, {"meterWidth", 50}, {"meterHeight", 16},
                      {"bar", 2.5}, {"spacing", 2.5}},
                     {50, 16}));
    // Start values from the opposite ends of the range, so the first bar replaces them.
    double lowest = 16, highest = 0;
    for (int i = 0; i < 8; ++i) {
        const QRectF bar = harness.geometry(QString("liveBar%1").arg(i));
        EXPECT_NEAR(bar.width(), 2.5, 1e-6);
        EXPECT_GE(bar.height(), 2.5);
        EXPECT_LE(bar.height(), 16);
        EXPECT_NEAR(bar.center().y(), 8, 1e-6);
        lowest = std::min(lowest, bar.height());
        highest = std::max(highest, bar.height());
    }
    EXPECT_GT(highest - lowest, 1) << "the bars ripple";
    EXPECT_DOUBLE_EQ(highest, 16) << "at level 2 some bar is capped";
    harness.grab("primitives-live-bars-loud");
}

// With a count of zero the size has to come from the meter properties, since there is no row of
// bars to derive it from. The sampled pixel is the middle of the frame.
TEST_F(OverlayPrimitivesViewTest, BarRowsWithoutBarsKeepTheirFrame) {
    const std::pair<const char*, const char*> rows[] = {{"LiveBars.qml", "primitives-live-bars-none"},
                                                        {"ProcessingBars.qml", "primitives-processing-bars-none"}};
    for (const auto& [file, gallery] : rows) {
        QQuickItem* bars = load(file, {{"count", 0}, {"meterWidth", 40}, {"meterHeight", 14}}, {40, 14});
        ASSERT_TRUE(bars) << file;
        EXPECT_EQ(bars->implicitWidth(), 40) << file;
        EXPECT_EQ(bars->implicitHeight(), 14) << file;
        EXPECT_EQ(harness.grab(gallery).pixelColor(20, 7), QmlViewHarness::backdrop) << file;
    }
}

TEST_F(OverlayPrimitivesViewTest, ProcessingBarsSwingWithinTheirAmplitude) {
    ASSERT_TRUE(load("ProcessingBars.qml", {{"amplitude", 0}, {"color", QColor(Qt::white)}}, {32, 12}));
    // Without amplitude the bars do not swing, so their height can be checked exactly.
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(harness.geometry(QString("processingBar%1").arg(i)).height(), 2.2, 1e-6);
    harness.grab("primitives-processing-bars-flat");

    ASSERT_TRUE(load("ProcessingBars.qml", {{"amplitude", 1}, {"color", QColor(95, 164, 106)}}, {32, 12}));
    EXPECT_NEAR(harness.geometry("processingBarsRow").center().x(), 16, 1e-6);
    for (int i = 0; i < 8; ++i) {
        const QRectF bar = harness.geometry(QString("processingBar%1").arg(i));
        // The bars move between the dot height and the frame height, 12 - 2.2 = 9.8. At full
        // amplitude they keep at least 35 % of that, so the lower bound is 2.2 + 3.43 = 5.63. A
        // range is checked because the height depends on where the swing is.
        EXPECT_GE(bar.height(), 2.2 + 0.35 * 9.8 - 1e-6) << i;
        EXPECT_LE(bar.height(), 12 + 1e-6) << i;
        EXPECT_NEAR(bar.center().y(), 6, 1e-6) << i;
    }
    harness.grab("primitives-processing-bars");
}

TEST_F(OverlayPrimitivesViewTest, MusicBarsAreSixDotsAtSilenceAndFollowTheLevels) {
    ScriptedMusicLevels levels;
    QQuickItem* bars = load("MusicBars.qml", {{"levels", QVariant::fromValue<QObject*>(&levels)}}, {30, 12});
    ASSERT_TRUE(bars);
    EXPECT_EQ(bars->implicitWidth(), 30);
    EXPECT_EQ(bars->implicitHeight(), 12);
    EXPECT_EQ(bars->opacity(), 1);
    const QRectF row = harness.geometry("musicBarsRow");
    // Six bars of 2.4 make 14.4, which leaves 14 for the five gaps, or 2.8 each. The row is
    // centred: (30 - 28.4) / 2 = 0.8 on the left.
    EXPECT_NEAR(row.width(), 28.4, 1e-6);
    EXPECT_NEAR(row.left(), 0.8, 1e-6);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(harness.geometry(QString("musicBar%1").arg(i)).height(), 2.4, 1e-6);
    harness.grab("primitives-music-bars-silent");

    levels.levels = {0, 0.25, 0.5, 0.75, 1, 0.5};
    // Loaded anew because the levels were replaced without emitting changed().
    ASSERT_TRUE(load("MusicBars.qml", {{"levels", QVariant::fromValue<QObject*>(&levels)}}, {30, 12}));
    // The level scales the part above the dot: 2.4 + level × 9.6, so 0.25 gives 4.8 and 1 gives
    // the full 12. The bars grow from the middle, so their centres stay at 6.
    const double expected[] = {2.4, 4.8, 7.2, 9.6, 12, 7.2};
    for (int i = 0; i < 6; ++i) {
        const QRectF bar = harness.geometry(QString("musicBar%1").arg(i));
        EXPECT_NEAR(bar.height(), expected[i], 1e-6) << i;
        EXPECT_NEAR(bar.center().y(), 6, 1e-6) << i;
    }
    harness.grab("primitives-music-bars");
}

TEST_F(OverlayPrimitivesViewTest, MusicBarsAreInvisibleWhileCaptureIsUnavailable) {
    ScriptedMusicLevels levels;
    levels.available = false;
    // Full levels, so that the bars are hidden by the missing capture and not by silence.
    levels.levels = {1, 1, 1, 1, 1, 1};
    QQuickItem* bars = load("MusicBars.qml", {{"levels", QVariant::fromValue<QObject*>(&levels)}}, {30, 12});
    ASSERT_TRUE(bars);
    EXPECT_EQ(bars->opacity(), 0);
    EXPECT_EQ(bars->implicitWidth(), 30);
    const QImage image = harness.grab("primitives-music-bars-unavailable");
    // A minimum of 0, since nothing has to be tinted here; what is checked is that no foreign
    // colour appears.
    expectOnlyTintOverBackdrop(image, image.rect(), Qt::white, 0);
    EXPECT_EQ(image.pixelColor(15, 6), QmlViewHarness::backdrop);

    levels.available = true;
    // The fields are plain members, so the component learns of the new value through this signal.
    emit levels.changed();
    harness.settle();
    EXPECT_EQ(bars->opacity(), 1);
}

TEST_F(OverlayPrimitivesViewTest, SymbolsDrawInTheirColourAtTheirPointSize) {
    for (const char* name : {"checkmark", "xmark", "chevron.right"}) {
        QQuickItem* symbol = harness.load(design::designComponentUrl("DesignSymbol.qml"), {{"name", name}, {"pointSize", 9}, {"color", QColor(Qt::red)}}, {9, 9});
        ASSERT_TRUE(symbol) << name;
        EXPECT_EQ(symbol->implicitWidth(), 9) << name;
        EXPECT_EQ(symbol->implicitHeight(), 9) << name;
        EXPECT_TRUE(item("symbolImage")->property("ready").toBool()) << name;

        // Loaded again much larger: at 9 points the strokes would leave few solid pixels for the
        // colour check.
        ASSERT_TRUE(harness.load(design::designComponentUrl("DesignSymbol.qml"), {{"name", name}, {"pointSize", 48}, {"color", QColor(Qt::red)}}, {48, 48}));
        const QImage image = harness.grab(std::string("primitives-symbol-") + name);
        expectOnlyTintOverBackdrop(image, image.rect(), Qt::red, 40);
    }
}

TEST_F(OverlayPrimitivesViewTest, HeavierSymbolsDrawWiderStrokes) {
    const auto tintedPixels = [&](int weight, const char* gallery) {
        // An ASSERT cannot be used in a lambda that returns a value, so a failed load gives -1,
        // which the checks below reject.
        if (!harness.load(design::designComponentUrl("DesignSymbol.qml"), {{"name", "xmark"}, {"pointSize", 24}, {"weight", weight}, {"color", QColor(Qt::white)}},
                  {24, 24}))
            return -1;
        const QImage image = harness.grab(gallery);
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y) == QColor(Qt::white);
        return count;
    };
    const int regular = tintedPixels(QFont::Normal, "primitives-symbol-xmark-regular");
    const int bold = tintedPixels(QFont::Bold, "primitives-symbol-xmark-bold");
    // Also guards the comparison after it: if the regular symbol drew nothing, a single bold pixel
    // would be enough to pass.
    EXPECT_GT(regular, 20);
    // Bold must have over a quarter more solid pixels. The integer division rounds down: 50
    // regular pixels ask for more than 62.
    EXPECT_GT(bold, regular * 5 / 4);
}

class BrandLogoViewTest : public ::testing::Test {
protected:
    QQuickItem* load(const QVariantMap& properties, QSize size) {
        return harness.load(design::designComponentUrl("BrandLogo.qml"), properties, size);
    }

    testing::OffscreenGuiApplication app;
    QmlViewHarness harness;
};

// The implicit size follows from the size property: 5.2 × 20 by 1.6 × 20 for the full logo, while
// the compact one is as high as the size itself.
TEST_F(BrandLogoViewTest, FramesByItsSize) {
    QQuickItem* logo = load({{"size", 20}}, {104, 32});
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->implicitWidth(), 104);
    EXPECT_EQ(logo->implicitHeight(), 32);
    EXPECT_EQ(QmlViewHarness::accessibleName(logo), "Velmar");
    logo = load({{"size", 20}, {"compact", true}}, {37, 20});
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->implicitWidth(), 37);
    EXPECT_EQ(logo->implicitHeight(), 20);
}

TEST_F(BrandLogoViewTest, ImageInItsOwnColoursAtTheLeadingEdge) {
    // The view is larger than the logo's own 104 by 32, so alignment shows: the image has to stay
    // at the left edge and be centred at half of 40.
    ASSERT_TRUE(load({{"size", 20}}, {160, 40}));
    ASSERT_TRUE(harness.shown("brandLogoImage"));
    EXPECT_FALSE(harness.shown("brandLogoWord"));
    const QRectF image = harness.geometry("brandLogoImage");
    EXPECT_EQ(image.left(), 0);
    EXPECT_NEAR(image.center().y(), 20, 1e-6);
    // The proportions of the image, 3.25 to 1, must survive the fitting.
    EXPECT_NEAR(image.width() / image.height(), 624.0 / 192.0, 1e-6);
    const QImage grab = harness.grab("brand-logo-image");
    expectOnlyTintOverBackdrop(grab, grab.rect(), QColor(30, 58, 47), 100);
}

TEST_F(BrandLogoViewTest, TintMakesTheImageASilhouette) {
    ASSERT_TRUE(load({{"size", 20}, {"tint", QColor(Qt::white)}}, {104, 32}));
    const QImage grab = harness.grab("brand-logo-tinted");
    // A pixel left in the image's own ink would fail: red 30 against a backdrop of 128 asks for a
    // green near 30, but the ink's green is 58.
    expectOnlyTintOverBackdrop(grab, grab.rect(), Qt::white, 100);
}

TEST_F(BrandLogoViewTest, WordMarkWhenTheImageIsMissing) {
    QQuickItem* logo = load({{"size", 20}, {"source", ""}}, {104, 32});
    ASSERT_TRUE(logo);
    EXPECT_FALSE(harness.shown("brandLogoImage"));
    ASSERT_TRUE(harness.shown("brandLogoWord"));
    QQuickItem* word = harness.find("brandLogoWord");
    EXPECT_EQ(harness.text("brandLogoWord"), "Velmar");
    QFont font = word->property("font").value<QFont>();
    EXPECT_EQ(font.pixelSize(), 20);
    EXPECT_EQ(font.weight(), QFont::Black);
    EXPECT_DOUBLE_EQ(font.letterSpacing(), -1);
    EXPECT_EQ(word->property("color").value<QColor>(), QColor(30, 58, 47)) << "ink without a tint";
    EXPECT_EQ(harness.geometry("brandLogoWord").left(), 0);
    // Half of the 32 high frame; the half pixel of tolerance allows for text placed on whole
    // pixels.
    EXPECT_NEAR(harness.geometry("brandLogoWord").center().y(), 16, 0.5);
    harness.grab("brand-logo-word");

    logo = load({{"size", 20}, {"compact", true}, {"source", ""}, {"tint", QColor(Qt::white)}}, {37, 20});
    ASSERT_TRUE(logo);
    // Looked up again, as the earlier pointer belongs to the logo of the first load.
    word = harness.find("brandLogoWord");
    font = word->property("font").value<QFont>();
    EXPECT_EQ(font.pixelSize(), 17);  // 0.86 × 20, as whole pixels
    EXPECT_EQ(word->property("color").value<QColor>(), QColor(Qt::white));
    harness.grab("brand-logo-word-compact");
}

}  // namespace
}  // namespace velmar

