// Dragging the real floating idle line with the X server's own pointer: press, hold, move to
// another edge, release; the overlay lands there and reports the new placement.
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include "app/overlay/overlay_controller.h"
#include "app/overlay/testing/desktop_overlay_services.h"
#include "app/overlay/qt/qt_markers_window.h"
#include "app/support/testing/xcb_gui_test.h"

// Last: Xlib's macros clash with names of the headers above.
#include <X11/Xlib.h>

namespace velmar {
namespace {

using testing::DesktopOverlayServices;
using testing::spinQtFor;
using testing::spinQtUntil;

class OverlayDragDesktopTest : public testing::XcbGuiTest {
protected:
    void SetUp() override {
        XcbGuiTest::SetUp();
        ASSERT_TRUE(display) << "cannot open the X display";
        OverlayController::Services services = real.services();
        services.markersWindowFactory = qtMarkersWindowFactory();
        controller.emplace(std::move(services));
        controller->onPlacementChange = [this](OverlayPlacement placement) { reported.push_back(placement); };
    }
    void TearDown() override {
        pointer.button(1, false);
        controller.reset();
        if (display) XCloseDisplay(display);
    }

    QRectF serverFrame(WId id) { return testing::serverFrame(display, id, kScreenHeight); }
    QRectF panelFrame() { return testing::panelServerFrame(display, *controller, kScreenHeight); }
    // The root's children from the bottom of the stack to the top.
    std::vector<Window> stacking() {
        XSync(display, False);
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        std::vector<Window> order;
        if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
            order.assign(children, children + count);
            XFree(children);
        }
        return order;
    }
    // The item of that objectName in the visual tree below `item`.
    static const QQuickItem* descendant(const QQuickItem* item, const QString& name) {
        if (!item) return nullptr;
        if (item->objectName() == name) return item;
        for (const QQuickItem* child : item->childItems()) {
            if (const QQuickItem* found = descendant(child, name)) return found;
        }
        return nullptr;
    }
    // Moves the pointer in small steps, as a hand would, letting each move arrive.
    void glide(QPoint from, QPoint to) {
        constexpr int steps = 24;
        for (int i = 1; i <= steps; ++i) {
            pointer.moveTo(from.x() + (to.x() - from.x()) * i / steps, from.y() + (to.y() - from.y()) * i / steps);
            spinQtFor(15);
        }
    }

    Display* display = XOpenDisplay(nullptr);
    DesktopOverlayServices real;
    std::optional<OverlayController> controller;
    std::vector<OverlayPlacement> reported;
};

TEST_F(OverlayDragDesktopTest, HoldingAndDraggingTheIdleLineMovesItToTheLeftEdge) {
    controller->setPlacement(OverlayPlacement::bottomCenter);
    OverlayStyle floating;
    floating.notch = false;
    controller->setStyle(floating);
    controller->showIdle();
    ASSERT_TRUE(spinQtUntil([&] { return controller->panel().isVisible(); }));
    spinQtFor(200);
    const QRectF resting = panelFrame();
    ASSERT_EQ(resting, QRectF(576, 0, 128, 68));

    // Over the line, which opens the hover zone; then in the zone's gap between the timer and the
    // other two buttons (the zone's x 34...38), where a press belongs to no button.
    pointer.moveTo(640, kScreenHeight - 9);
    ASSERT_TRUE(spinQtUntil([&] { return controller->model().idleHovered(); })) << "the line did not open";
    spinQtFor(300);
    const QPoint press(640 - 50 + 36, kScreenHeight - 9);
    pointer.moveTo(press.x(), press.y());
    spinQtFor(100);
    pointer.button(1, true);
    ASSERT_TRUE(spinQtUntil([&] { return controller->holding(); })) << "the press did not reach the controller";
    spinQtFor(400);
    EXPECT_FALSE(controller->moving()) << "picked up before the hold";
    ASSERT_TRUE(spinQtUntil([&] { return controller->moving(); }, 2000)) << "the hold never fired";

    // Picked up: centred under the pointer at the dragged size, the markers shown below it.
    ASSERT_TRUE(spinQtUntil([&] {
        return panelFrame() == QRectF(press.x() - 62, kScreenHeight - press.y() - 25, 124, 50);
    }))
        << "the panel did not jump under the pointer";
    auto* markers = static_cast<QtMarkersWindow*>(controller->existingMarkersPanel());
    ASSERT_TRUE(markers);
    ASSERT_TRUE(spinQtUntil([&] { return markers->window()->isExposed(); })) << "the markers are not shown";
    EXPECT_TRUE(markers->window()->flags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_EQ(serverFrame(markers->window()->winId()), controller->layoutArea());
    const auto order = stacking();
    const auto at = [&](WId id) { return std::find(order.begin(), order.end(), Window(id)) - order.begin(); };
    EXPECT_GT(at(static_cast<OverlayPanel&>(controller->panel()).window()->winId()), at(markers->window()->winId()))
        << "the dragged panel stays above the markers";
    EXPECT_EQ(controller->markers().highlighted(), OverlayPlacement::bottomCenter);

    // Over to the left edge's middle: the panel follows and turns upright.
    const QPoint drop(24, kScreenHeight / 2);
    glide(press, drop);
    ASSERT_TRUE(spinQtUntil([&] { return controller->markers().highlighted() == OverlayPlacement::leftCenter; }));
    EXPECT_TRUE(controller->model().vertical());
    EXPECT_TRUE(controller->model().flipVertical());
    ASSERT_TRUE(spinQtUntil([&] {
        return panelFrame() == QRectF(drop.x() - 25, kScreenHeight - drop.y() - 62, 50, 124);
    })) << "the panel does not follow the pointer";
    EXPECT_TRUE(reported.empty());
    // The markers' panel draws the highlight where the pointer is: the left box filled black at
    // 55 %, the bottom one at 25 %, over a transparent window.
    const QImage drawn = markers->window()->grabWindow();
    const auto alphaAt = [&](const char* box) {
        const QQuickItem* item = descendant(markers->rootItem(), box);
        if (!item) return -1;
        const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        return qAlpha(drawn.pixel(centre));
    };
    EXPECT_NEAR(alphaAt("markerBox-leftCenter"), 140, 6);
    EXPECT_NEAR(alphaAt("markerBox-bottomCenter"), 64, 6);

    pointer.button(1, false);
    ASSERT_TRUE(spinQtUntil([&] { return !controller->moving(); })) << "the release did not end the drag";
    EXPECT_EQ(reported, std::vector<OverlayPlacement>{OverlayPlacement::leftCenter});
    EXPECT_EQ(controller->placement(), OverlayPlacement::leftCenter);
    EXPECT_TRUE(spinQtUntil([&] { return !markers->window()->isVisible(); }));
    // Laid out at the left edge: upright, stopped by the screen's edge, about the middle.
    ASSERT_TRUE(spinQtUntil([&] {
        const QRectF frame = panelFrame();
        return frame.x() == 0 && frame.size() == QSizeF(68, 128);
    })) << "the panel is not at the left edge";
    const QRectF area = controller->layoutArea();
    EXPECT_NEAR(panelFrame().center().y(), area.center().y(), 1);
    spinQtFor(300);
    EXPECT_EQ(reported.size(), 1u);
}

}  // namespace
}  // namespace velmar
