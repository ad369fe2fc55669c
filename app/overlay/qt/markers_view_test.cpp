// The placement markers view over a markers model as the drag fills it: which target is drawn
// highlighted, where each label sits, the flip of the frame's y axis, and that the view never
// takes the pointer.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include "app/overlay/model/overlay_markers_model.h"
#include "app/overlay/qt/overlay_qml.h"
#include "app/support/testing/qml_view_harness.h"

namespace velmar {
namespace {

using testing::QmlViewHarness;
using Target = OverlayMarkersModel::Target;

// The view's size, and the area the targets are computed for. Its height of 300 is what the y axis
// is flipped against in the expectations below.
constexpr QSize kArea{480, 300};

// The red channel alone serves as the brightness, which holds as long as the sampled pixels are
// neutral greys.
int gray(QColor c) { return c.red(); }

class MarkersViewTest : public ::testing::Test {
protected:
    // No highlight is set here, yet the first test expects bottomCenter to be the highlighted
    // target from the start.
    MarkersViewTest() {
        markers.setTargets(overlay::placementTargets(QRectF(0, 0, kArea.width(), kArea.height())));
        markers.setSize(QSizeF(kArea));
    }

    // The view gets a plain pointer to the fixture's own model, so a test can change the model
    // after loading and see the view follow.
    QQuickItem* load() {
        return harness.load(overlay::overlayComponentUrl("OverlayMarkersView.qml"),
                            {{"model", QVariant::fromValue<QObject*>(&markers)}}, kArea);
    }
    // Items are found by object name, such as markerBox-bottomCenter. The tests use these
    // rectangles directly as pixel positions in the grabbed image.
    QRectF box(const std::string& placement) { return harness.geometry(QString::fromStdString("markerBox-" + placement)); }
    QRectF label(const std::string& placement) {
        return harness.geometry(QString::fromStdString("markerLabel-" + placement));
    }
    QQuickItem* boxItem(const std::string& placement) {
        return harness.find(QString::fromStdString("markerBox-" + placement));
    }

    // Per column of the box's top edge (corners left out), the brightest of the rows the line
    // can cover.
    static std::vector<int> topEdge(const QImage& image, const QRectF& r) {
        std::vector<int> columns;
        // Leaving out 6 at each end of an 88 wide box gives 76 columns.
        for (int x = int(r.left()) + 6; x < int(r.right()) - 6; ++x) {
            int brightest = 0;
            for (int y = int(r.top()); y <= int(r.top()) + 1; ++y) brightest = std::max(brightest, gray(image.pixelColor(x, y)));
            columns.push_back(brightest);
        }
        return columns;
    }
    static int centre(const QImage& image, const QRectF& r) { return gray(image.pixelColor(r.center().toPoint())); }

    // The order of these members matters: the application object is built first and destroyed
    // last, because Qt Quick windows need a living QGuiApplication.
    testing::OffscreenGuiApplication app;
    QmlViewHarness harness;
    OverlayMarkersModel markers;
};

// The expected greys come from blending a layer's own grey by its opacity with what lies under it.
// Black at 55 % over 128 gives 128 x 0.45 = 57.6, and white at 55 % over 96 gives 140.25 + 43.2,
// about 183.
TEST_F(MarkersViewTest, TheHighlightedTargetIsSolidAndTheOthersDashedAndDimmer) {
    ASSERT_TRUE(load());
    const QImage image = harness.grab("overlay-markers-bottom");
    // Over the grey backdrop (128): black at 55 % leaves 58, at 25 % 96.
    EXPECT_NEAR(centre(image, box("bottomCenter")), 58, 3);
    for (const char* other : {"topCenter", "leftCenter", "rightCenter"}) EXPECT_NEAR(centre(image, box(other)), 96, 3) << other;

    const auto solid = topEdge(image, box("bottomCenter"));
    // The minimum is tested because one gap would be enough to let a column fall to the fill's 58.
    EXPECT_GE(*std::min_element(solid.begin(), solid.end()), 235) << "the whole top edge is white";

    // White at 55 % over the dim fill: about 183 on a dash, the fill in a gap.
    const auto dashed = topEdge(image, box("topCenter"));
    EXPECT_NEAR(*std::max_element(dashed.begin(), dashed.end()), 183, 12);
    EXPECT_LE(*std::min_element(dashed.begin(), dashed.end()), 110);
    // Counts the rises from gap to dash. The threshold of 140 lies midway between the fill's 96
    // and a dash's 183. A dash already under way in the first column is not counted, and with a
    // period of 7 there is room for about ten in 76 columns, so 8 leaves some slack.
    int dashes = 0;
    for (std::size_t i = 1; i < dashed.size(); ++i) dashes += dashed[i - 1] < 140 && dashed[i] >= 140;
    // 4 on, 3 off along 76 columns of edge.
    EXPECT_GE(dashes, 8);

    // The label capsules: black at 70 % leaves 38, at 40 % 77.
    const QRectF on = label("bottomCenter");
    const QRectF off = label("topCenter");
    // Three pixels in from the left edge, at mid-height, the sample falls on the capsule beside
    // the text.
    EXPECT_NEAR(gray(image.pixelColor(int(on.left()) + 3, int(on.center().y()))), 38, 3);
    EXPECT_NEAR(gray(image.pixelColor(int(off.left()) + 3, int(off.center().y()))), 77, 3);
    EXPECT_EQ(harness.text("markerText-bottomCenter"), "dole");
    EXPECT_EQ(harness.text("markerText-topCenter"), "nahoře");
    EXPECT_EQ(harness.text("markerText-leftCenter"), "vlevo");
    EXPECT_EQ(harness.text("markerText-rightCenter"), "vpravo");
    // The text is lighter than its capsule, so the brightest pixel of the whole label belongs to
    // the text, wherever the glyphs happen to fall.
    const auto brightestIn = [&](const QRectF& r) {
        int brightest = 0;
        for (int y = int(r.top()); y < int(r.bottom()); ++y)
            for (int x = int(r.left()); x < int(r.right()); ++x) brightest = std::max(brightest, gray(image.pixelColor(x, y)));
        return brightest;
    };
    // The dim label's text is white at 75 %: never brighter than about 210 over its capsule.
    EXPECT_LE(brightestIn(off), 212);
    EXPECT_GT(brightestIn(on), brightestIn(off) + 20);

    // The look follows the model as the pointer moves.
    markers.setHighlighted(OverlayPlacement::leftCenter);
    // The change has to reach the items before their properties are read and the next image is
    // grabbed.
    harness.settle();
    EXPECT_TRUE(boxItem("bottomCenter")->property("dashed").toBool());
    EXPECT_FALSE(boxItem("leftCenter")->property("dashed").toBool());
    EXPECT_EQ(boxItem("leftCenter")->property("lineWidth").toDouble(), 2);
    const QImage left = harness.grab("overlay-markers-left");
    EXPECT_NEAR(centre(left, box("leftCenter")), 58, 3);
    EXPECT_NEAR(centre(left, box("bottomCenter")), 96, 3);
}

// The highlight names a placement that has no target. It must not pass to another marker, so the
// three that remain keep the dashed line and the dim fill.
TEST_F(MarkersViewTest, AHighlightWithoutATargetLeavesEveryMarkerDashed) {
    std::vector<Target> targets = overlay::placementTargets(QRectF(0, 0, kArea.width(), kArea.height()));
    // The index relies on placementTargets() listing the top target second.
    targets.erase(targets.begin() + 1);  // no top target
    markers.setTargets(targets);
    markers.setHighlighted(OverlayPlacement::topCenter);
    ASSERT_TRUE(load());
    const QImage image = harness.grab("overlay-markers-no-highlight");
    for (const char* placement : {"bottomCenter", "leftCenter", "rightCenter"}) {
        EXPECT_TRUE(boxItem(placement)->property("dashed").toBool()) << placement;
        EXPECT_NEAR(centre(image, box(placement)), 96, 3) << placement;
    }
}

// The placement serves both to find the items and, through the name generator at the end of the
// suite, as the test's name. It therefore has to be unique and made of letters, digits or
// underscores.
struct SideCase {
    const char* placement;
    // The label's rectangle against the box's: it must hold.
    std::function<void(const QRectF& box, const QRectF& label)> check;
};

class MarkersLabelSideTest : public MarkersViewTest, public ::testing::WithParamInterface<SideCase> {};

TEST_P(MarkersLabelSideTest, TheLabelSitsOnItsSideCentredAcross) {
    ASSERT_TRUE(load());
    GetParam().check(box(GetParam().placement), label(GetParam().placement));
}

// The expected gap between box and label is 6 when the label is below or above and 8 when it is
// beside. On the other axis the two centres must coincide.
INSTANTIATE_TEST_SUITE_P(
    Sides, MarkersLabelSideTest,
    ::testing::Values(SideCase{"bottomCenter",
                               [](const QRectF& b, const QRectF& l) {
                                   EXPECT_DOUBLE_EQ(l.top(), b.bottom() + 6) << "below the box";
                                   EXPECT_DOUBLE_EQ(l.center().x(), b.center().x());
                               }},
                      SideCase{"topCenter",
                               [](const QRectF& b, const QRectF& l) {
                                   EXPECT_DOUBLE_EQ(l.bottom() + 6, b.top()) << "above the box";
                                   EXPECT_DOUBLE_EQ(l.center().x(), b.center().x());
                               }},
                      SideCase{"leftCenter",
                               [](const QRectF& b, const QRectF& l) {
                                   EXPECT_DOUBLE_EQ(l.left(), b.right() + 8) << "right of the box";
                                   EXPECT_DOUBLE_EQ(l.center().y(), b.center().y());
                               }},
                      SideCase{"rightCenter",
                               [](const QRectF& b, const QRectF& l) {
                                   EXPECT_DOUBLE_EQ(l.right() + 8, b.left()) << "left of the box";
                                   EXPECT_DOUBLE_EQ(l.center().y(), b.center().y());
                               }}),
    [](const auto& info) { return std::string(info.param.placement); });

TEST_F(MarkersViewTest, TheFrameYAxisIsFlippedIntoTheView) {
    ASSERT_TRUE(load());
    // bottomCenter (202, 8, 76, 8): its mid-y 12 above the bottom becomes 288 in the view, and the
    // stack stands 14 higher; the box is 88 x 16 with "dole" under it. The stack lies on whole
    // pixels, so its centre is within half a pixel of the layout's.
    const QRectF bottom = harness.geometry("marker-bottomCenter");
    // The frame's centre: 202 + 76 / 2 = 240.
    EXPECT_NEAR(bottom.center().x(), 240, 0.5);
    EXPECT_NEAR(bottom.center().y(), 300 - 12 - 14, 0.5);
    // The box is the frame grown by 6 at each end of its length and by 4 on each long side: 76 +
    // 12 = 88 and 8 + 8 = 16.
    EXPECT_EQ(box("bottomCenter").size(), QSizeF(88, 16));
    EXPECT_GT(label("bottomCenter").top(), box("bottomCenter").bottom());
    // topCenter (202, 284, 76, 8): near the top of the view, 14 lower.
    const QRectF top = harness.geometry("marker-topCenter");
    // The frame's mid-y of 288 flips to 12, and the stack's centre lies 14 further down, at 26.
    EXPECT_NEAR(top.center().y(), 300 - 288 + 14, 0.5);
    // The sides: their mid-y 150 stays 150, 24 in from the edge.
    const QRectF left = harness.geometry("marker-leftCenter");
    EXPECT_NEAR(left.center().x(), 12 + 24, 0.5);
    EXPECT_NEAR(left.center().y(), 150, 0.5);
    // At the sides the growth trades axes with the frame: 4 on the left and right, 6 at the top
    // and bottom.
    EXPECT_EQ(box("leftCenter").size(), QSizeF(16, 88));
    const QRectF right = harness.geometry("marker-rightCenter");
    // The right frame's centre is 12 from the edge, at 480 - 12 = 468, and the stack stands 24
    // further in, at 444.
    EXPECT_NEAR(right.center().x(), 468 - 24, 0.5);
    EXPECT_NEAR(right.center().y(), 150, 0.5);
}

// With a frame of no size only the growth around it remains: 12 x 8 for the bottom target and 8 x
// 12 for the left one. An empty rectangle must not be taken for a missing target.
TEST_F(MarkersViewTest, AnEmptyFrameStillGetsABoxAndItsLabel) {
    markers.setTargets({Target{OverlayPlacement::bottomCenter, QRectF(120, 60, 0, 0)},
                        Target{OverlayPlacement::leftCenter, QRectF(320, 150, 0, 0)}});
    ASSERT_TRUE(load());
    harness.grab("overlay-markers-empty-frames");
    EXPECT_EQ(box("bottomCenter").size(), QSizeF(12, 8));
    EXPECT_EQ(box("leftCenter").size(), QSizeF(8, 12));
    EXPECT_EQ(harness.text("markerText-bottomCenter"), "dole");
    EXPECT_EQ(harness.text("markerText-leftCenter"), "vlevo");
    EXPECT_TRUE(harness.shown("markerLabel-leftCenter"));
    // Only the axis along which the label does not push the box is checked: x for a label below, y
    // for a label beside.
    EXPECT_NEAR(box("bottomCenter").center().x(), 120, 0.5);
    EXPECT_NEAR(box("leftCenter").center().y(), 300 - 150, 0.5);
}

TEST_F(MarkersViewTest, NeverTakesAClickOrTheHover) {
    QQuickItem* root = load();
    ASSERT_TRUE(root);
    // In Qt Quick a disabled item gets no mouse events, and its children are disabled with it.
    EXPECT_FALSE(root->isEnabled());
    std::vector<QQuickItem*> items{root};
    // Walks the item tree breadth first, appending children to the list being read. It goes by
    // index because an insert may reallocate the vector and would invalidate iterators.
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto children = items[i]->childItems();
        items.insert(items.end(), children.begin(), children.end());
        EXPECT_EQ(items[i]->acceptedMouseButtons(), Qt::NoButton) << items[i]->objectName().toStdString();
        EXPECT_FALSE(items[i]->acceptHoverEvents()) << items[i]->objectName().toStdString();
    }
    // Keeps the walk from passing on a nearly empty tree: four markers with a stack, a box and a
    // label each already make 12, without the root.
    EXPECT_GT(items.size(), 12u);
    const QPointF point = box("bottomCenter").center();
    QMouseEvent press(QEvent::MouseButtonPress, point, harness.window()->mapToGlobal(point), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers the press before it returns, so the accepted flag can be read right
    // after.
    QGuiApplication::sendEvent(harness.window(), &press);
    EXPECT_FALSE(press.isAccepted()) << "a press on a marker reaches nothing";
}

}  // namespace
}  // namespace velmar
