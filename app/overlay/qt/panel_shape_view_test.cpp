/*
 * Checks how items marked in QML become the outlines a panel's window is cut to. Small scenes
 * written out in the tests pin down which items count, how clips and transforms carry over, and
 * how a PanelShaper follows the frames of its window. The derived fixture then loads the overlay's
 * own view over a model, sets the model's mode and state, and compares the single outline left
 * with the named item it stands for.
 */
#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/overlay/model/overlay_model.h"
#include "app/overlay/qt/overlay_qml.h"
#include "app/overlay/qt/panel_shape_items.h"
#include "app/overlay/qt/panel_shaper.h"
#include "app/support/testing/manual_animation_driver.h"
#include "app/support/testing/qml_view_harness.h"

namespace velmar {
namespace {

using Mode = OverlayModel::Mode;

class PanelShapeViewTest : public ::testing::Test {
protected:
    // Loads QML text from a file of its own (the harness loads addresses).
    QQuickItem* loadText(const char* qml, QSize size) {
        const QString path = folder.filePath("Marks.qml");
        QFile file(path);
        // EXPECT rather than ASSERT, since a fatal assertion cannot stand in a function that
        // returns a value.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(qml);
        // Closing flushes the text to disk before the engine reads the file.
        file.close();
        // The overlay's types come with the first overlay address asked for.
        overlay::overlayViewUrl();
        return harness.load(QUrl::fromLocalFile(path), {}, size);
    }
    std::vector<PanelShapeOutline> shapes() { return overlay::drawnShapes(*harness.window()); }

    // Declared first, so it is built before the other members and destroyed after them: Qt's
    // windows need a living application.
    testing::OffscreenGuiApplication app;
    testing::ManualAnimationDriver animations;
    QTemporaryDir folder;
    // Outlives the views over it.
    OverlayModel model;
    testing::QmlViewHarness harness;
};

TEST_F(PanelShapeViewTest, OnlyMarkedItemsThatShowCountAsDrawn) {
    // An item's opacity multiplies with its parent's, so the nested 0.6 and 0.7 come to 0.42, and
    // that box is expected to be left out. The hidden, disabled and zero-width ones drop out too,
    // as does the one without a mark.
    ASSERT_TRUE(loadText(R"(
import QtQuick
import Velmar.Overlay.Native
Item {
    Rectangle { x: 10; y: 20; width: 50; height: 30; PanelShape.radius: 6 }
    Rectangle { x: 10; y: 60; width: 50; height: 30 }
    Rectangle { visible: false; width: 50; height: 30; PanelShape.radius: 6 }
    Item { visible: false; Rectangle { width: 50; height: 30; PanelShape.radius: 6 } }
    Rectangle { width: 50; height: 30; PanelShape.enabled: false }
    Rectangle { width: 0; height: 30; PanelShape.radius: 6 }
    Item { opacity: 0.6; Rectangle { opacity: 0.7; width: 50; height: 30; PanelShape.radius: 6 } }
    Item {
        x: 100; y: 100; width: 40; height: 40; clip: true
        Rectangle { x: 20; y: 5; width: 60; height: 10; PanelShape.radius: 2 }
    }
    Item {
        x: 200; y: 50; scale: 0.5; transformOrigin: Item.TopLeft
        Rectangle { x: 10; width: 40; height: 40; PanelShape.radius: 8; PanelShape.ear: 3 }
    }
}
)",
                         {300, 200}));
    const auto drawn = shapes();
    ASSERT_EQ(drawn.size(), 3u) << "the plain one, the clipped one and the scaled one";

    EXPECT_EQ(drawn[0].size, QSizeF(50, 30));
    EXPECT_EQ(drawn[0].radius, 6);
    EXPECT_EQ(drawn[0].toWindow.map(QPointF(0, 0)), QPointF(10, 20));
    EXPECT_FALSE(drawn[0].clip);

    // The clip is the ancestor's rectangle in window coordinates, while the size and origin stay
    // those of the whole bar: 100 + 20 across, 100 + 5 down.
    EXPECT_EQ(drawn[1].clip, QRectF(100, 100, 40, 40));
    EXPECT_EQ(drawn[1].toWindow.map(QPointF(0, 0)), QPointF(120, 105));

    EXPECT_EQ(drawn[2].ear, 3);
    // The far corner shows that scale and offset both count: 200 + 0.5 * (10 + 40) = 225 and 50 +
    // 0.5 * 40 = 70.
    EXPECT_EQ(drawn[2].toWindow.map(QPointF(40, 40)), QPointF(225, 70));

    // The region follows: the clipped bar stops at its ancestor's edge.
    const QRegion region = panelShapeRegion(drawn, 1, {300, 200});
    // The clip covers x from 100 up to but not including 140, so 139 is its last column although
    // the bar itself runs on to 180.
    EXPECT_TRUE(region.contains(QPoint(139, 108)));
    EXPECT_FALSE(region.contains(QPoint(140, 108)));
    EXPECT_FALSE(region.contains(QPoint(30, 70))) << "unmarked";
}

TEST_F(PanelShapeViewTest, TheShaperLooksAgainAtEachFrameAndAsksForNone) {
    // Radius 0 keeps the corners square, so the region can be compared with one plain rectangle.
    QQuickItem* root = loadText(R"(
import QtQuick
import Velmar.Overlay.Native
Item {
    property real side: 20
    Rectangle { objectName: "box"; x: 10; y: 10; width: parent.side; height: parent.side; PanelShape.radius: 0 }
}
)",
                                {100, 100});
    ASSERT_TRUE(root);
    overlay::PanelShaper shaper(*harness.window(), true);
    shaper.update();
    EXPECT_EQ(shaper.region(), QRegion(10, 10, 20, 20));
    // A frame of the window brings the new shape along.
    QSignalSpy frames(harness.window(), &QQuickWindow::afterAnimating);
    root->setProperty("side", 30);
    // The shaper connected to afterAnimating before the spy did, so its region is already new when
    // the wait returns.
    ASSERT_TRUE(frames.wait(2000)) << "no frame drawn";
    EXPECT_EQ(shaper.region(), QRegion(10, 10, 30, 30));
    // Looking asks for no frame of its own: a still view stays still.
    frames.clear();
    // Passing takes the full 300 ms, as the wait must run out without a frame.
    EXPECT_FALSE(frames.wait(300));
    EXPECT_FALSE(shaper.cut()) << "no X window to cut here";
}

class OverlayMarksTest : public PanelShapeViewTest {
protected:
    // Set the model up before calling this: the view is loaded over its current state, then the
    // animations are stepped by hand so that the shapes are read at rest.
    QQuickItem* show(QSize size) {
        QQuickItem* view =
            harness.load(overlay::overlayViewUrl(), {{"model", QVariant::fromValue<QObject*>(&model)}}, size);
        animations.step(1000);
        harness.settle();
        return view;
    }
    void floating() {
        OverlayStyle style;
        style.notch = false;
        model.setStyle(style);
        model.setNotch(false);
    }
    // The one drawn shape, as the item it stands for lies in the window.
    void expectOneShape(const char* objectName, double radius, bool continuous) {
        const auto drawn = shapes();
        // Guards the drawn[0] below. A failure here leaves only this helper, and the calling test
        // runs on.
        ASSERT_EQ(drawn.size(), 1u) << objectName;
        QQuickItem* item = harness.find(objectName);
        ASSERT_TRUE(item);
        EXPECT_EQ(drawn[0].size, item->size()) << objectName;
        EXPECT_EQ(drawn[0].toWindow.map(QPointF(0, 0)), item->mapToScene(QPointF(0, 0))) << objectName;
        EXPECT_EQ(drawn[0].radius, radius) << objectName;
        EXPECT_EQ(drawn[0].continuous, continuous) << objectName;
    }
};

TEST_F(OverlayMarksTest, FloatingSurfacesAreTheirChromeWithoutTheShadow) {
    floating();
    model.setMode(Mode::active);
    model.setState(DictationState::recording);
    ASSERT_TRUE(show({172, 58}));
    expectOneShape("capsuleChrome", 9, false);
    // Both sides are 28 less than the 172 by 58 view, so the margin around the chrome is no part
    // of the shape.
    EXPECT_EQ(harness.find("capsuleChrome")->size(), QSizeF(144, 30));

    // The same view stays loaded and changes through the model. Exactly one shape is expected
    // after each change, so the surface that leaves must no longer count as drawn.
    model.setMode(Mode::card);
    model.setTranscript("Dobrý den");
    animations.step(1000);
    harness.settle();
    expectOneShape("cardChrome", 14, false);

    model.setMode(Mode::idle);
    animations.step(1000);
    harness.settle();
    expectOneShape("idleLineChrome", 3, false);
}

TEST_F(OverlayMarksTest, TheNotchIsItsBodysOutline) {
    model.setNotch(true);
    NotchScreen screen;
    screen.topHeight = 24;
    model.setNotchScreen(screen);
    model.setMode(Mode::active);
    model.setState(DictationState::recording);
    ASSERT_TRUE(show({560, 160}));
    expectOneShape("notchFill", 14, true);
    // The outline is far smaller than the 560 by 160 view: what surrounds the notch body stays out
    // of it.
    EXPECT_EQ(harness.find("notchFill")->size(), QSizeF(110, 28));
}

}  // namespace
}  // namespace velmar
