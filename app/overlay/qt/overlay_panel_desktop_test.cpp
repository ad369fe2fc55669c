/*
 * Puts a real OverlayPanel on an X display and checks it from outside: its place, properties and
 * effect on the focus are read through a separate Xlib connection, and its input comes from
 * pointer actions at screen positions. The fixture supplies the connection, a QML engine and the
 * model; a test builds its panel as a local, brings it up with showAt and may lay a content probe
 * over it. The window system answers late, so the tests spin the Qt event loop until a state
 * arrives, or for a fixed time where nothing should change.
 */
#include <optional>
#include <utility>
#include <vector>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include "app/overlay/model/overlay_model.h"
#include "app/overlay/qt/overlay_panel.h"
#include "app/overlay/qt/panel_shaper.h"
#include "app/support/testing/xcb_gui_test.h"
#include "platform/desktop/testing/desktop_app_process.h"

// Last: Xlib's macros (None, Bool) clash with names of the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/desktop/x11/x11_window_properties.h"

namespace velmar {
namespace {

using Phase = OverlayWindow::Phase;
using testing::spinQtFor;
using testing::spinQtUntil;

// A Qt point (x, y) is (x, kScreenHeight - y) in global coordinates.
class OverlayPanelDesktopTest : public testing::XcbGuiTest {
protected:
    // The connection is opened while the fixture is constructed; the fatal check here keeps a test
    // body from running with a null display.
    void SetUp() override {
        XcbGuiTest::SetUp();
        ASSERT_TRUE(display) << "cannot open the X display";
    }
    // GoogleTest calls this even after a fatal failure in SetUp, so the display can be null.
    void TearDown() override {
        if (display) XCloseDisplay(display);
    }

    // Where the X server has the window, in global coordinates (y up).
    QRectF serverFrame(WId window) {
        XSync(display, False);
        Window root = None, child = None;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        // The position is relative to the parent, which may be a window manager's frame, so it is
        // then translated to the root window. A failed query gives an empty rectangle, which
        // equals no frame the tests ask for.
        if (!XGetGeometry(display, window, &root, &x, &y, &width, &height, &border, &depth)) return {};
        XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child);
        // The y-up origin is the bottom edge, so the height is subtracted as well. The cast keeps
        // the height signed, so a window past the bottom edge can give a negative y such as -20.
        return QRectF(x, kScreenHeight - y - int(height), width, height);
    }
    // The answer can also be None or PointerRoot, which are not windows; callers waiting for a
    // real focus have to rule both out.
    Window inputFocus() {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        return focus;
    }
    std::optional<unsigned long> activeWindow() {
        return platform::x11::firstLong(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    }

    // A mouse area over the whole panel that counts what reaches the hosted content; drawn, as
    // the panel takes the pointer only over what it draws.
    QQuickItem* addContentProbe(OverlayPanel& panel) {
        QQmlComponent component(&probeEngine);
        component.setData("import QtQuick\nimport Velmar.Overlay.Native\nMouseArea { property int presses: 0;"
                          " property int releases: 0; PanelShape.radius: 0; onPressed: presses++;"
                          " onReleased: releases++ }",
                          QUrl());
        auto* probe = qobject_cast<QQuickItem*>(component.create());
        EXPECT_TRUE(probe) << component.errorString().toStdString();
        if (!probe) return nullptr;
        // The QObject parent owns the probe and deletes it with the window; the parent item is
        // what puts it into the scene. Both are needed.
        probe->setParent(panel.window());
        probe->setParentItem(panel.window()->contentItem());
        probe->setSize(panel.frame().size());
        // The panel takes the pointer there from its next frame on.
        const QRegion whole(QRect(QPoint(0, 0), panel.frame().size().toSize()));
        // An empty difference means the shaper's region covers the whole panel. Clicking before
        // that could miss the panel.
        EXPECT_TRUE(spinQtUntil([&] { return (whole - panel.shaper().region()).isEmpty(); }));
        return probe;
    }
    // The frame is set before the panel is shown, so it appears in place. A failed ASSERT ends
    // this helper but not the calling test.
    void showAt(OverlayPanel& panel, const QRectF& frame) {
        panel.setFrame(frame);
        panel.orderFrontRegardless();
        ASSERT_TRUE(spinQtUntil([&] { return panel.window()->isExposed(); })) << "the panel is not shown";
        spinQtFor(100);
    }

    Display* display = XOpenDisplay(nullptr);
    // Fixture members outlive the panels, which are locals of the test bodies: the probes go
    // before this engine, and the model stays valid for as long as a panel uses it.
    QQmlEngine probeEngine;
    OverlayModel model;
};

// A text field in another process holds the focus while the panel is shown, moved, faded and
// clicked; after each step the focus must still be on the same window.
TEST_F(OverlayPanelDesktopTest, ShownMovedFadedAndClickedWithoutTakingTheFocus) {
    std::string problem;
    auto target = platform::DesktopAppProcess::start(VELMAR_QT_TEXT_TARGET, problem);
    ASSERT_TRUE(target) << problem;
    ASSERT_EQ(target->command("focus line"), "ok");
    Window focused = None;
    // The reply to the command does not prove that the X server has moved the focus yet, so it is
    // polled until it names a real window.
    ASSERT_TRUE(spinQtUntil([&] {
        focused = inputFocus();
        return focused != None && focused != PointerRoot;
    })) << "the text field never got the focus";
    const auto active = activeWindow();

    OverlayPanel panel(model);
    bool closureRan = false;
    // The assignment is also the return value, so the closure consumes whatever it is given.
    panel.setIdleMouse([&](Phase, QPointF) { return closureRan = true; });
    showAt(panel, QRectF(600, 700, 128, 68));
    EXPECT_EQ(inputFocus(), focused) << "shown";
    panel.setFrame(QRectF(200, 300, 200, 80));
    spinQtFor(100);
    EXPECT_EQ(inputFocus(), focused) << "moved";
    bool faded = false;
    panel.animateAlpha(0.3, 0.1, [&] { faded = true; });
    ASSERT_TRUE(spinQtUntil([&] { return faded; }));
    EXPECT_DOUBLE_EQ(panel.alpha(), 0.3);
    EXPECT_EQ(inputFocus(), focused) << "faded";
    // The centre of the moved panel: 200 + 200 / 2 = 300 across and 300 + 80 / 2 = 340 up. The
    // panel is at alpha 0.3 by now and must still take the click.
    pointer.click(300, kScreenHeight - 340);
    ASSERT_TRUE(spinQtUntil([&] { return closureRan; })) << "the click did not reach the panel";
    spinQtFor(100);
    EXPECT_EQ(inputFocus(), focused) << "clicked";
    EXPECT_EQ(activeWindow(), active);
    EXPECT_EQ(target->command("text line"), "text ");
}

TEST_F(OverlayPanelDesktopTest, FrameLandsExactlyWhereAskedEvenOverTheTopOrOffScreen) {
    OverlayPanel panel(model);
    showAt(panel, QRectF(100, 100, 128, 68));
    for (const QRectF frame : {QRectF(100, 100, 128, 68), QRectF(576, 760, 128, 68) /* over the top edge */,
                               QRectF(-40, 300, 128, 68) /* past the left edge */,
                               QRectF(1200, -20, 160, 60) /* past the right and bottom */}) {
        panel.setFrame(frame);
        // The server applies a move asynchronously, so its answer is polled; the panel's own frame
        // is compared only once the server agrees.
        ASSERT_TRUE(spinQtUntil([&] { return serverFrame(panel.window()->winId()) == frame; }))
            << frame.x() << "," << frame.y() << " landed elsewhere";
        EXPECT_EQ(panel.frame(), frame);
        // The hosted view fills the panel.
        EXPECT_EQ(panel.rootItem()->size(), frame.size());
    }
}

TEST_F(OverlayPanelDesktopTest, OnEveryWorkspaceAndNeverAKeyWindowUntilAllowed) {
    OverlayPanel panel(model);
    showAt(panel, QRectF(100, 100, 128, 68));
    // In the EWMH window properties, this desktop value means all desktops.
    EXPECT_EQ(platform::x11::firstLong(display, panel.window()->winId(), "_NET_WM_DESKTOP", XA_CARDINAL),
              0xFFFFFFFFul);
    const auto states = platform::x11::longs(display, panel.window()->winId(), "_NET_WM_STATE", XA_ATOM);
    // The state property is a list of atoms in no set order, so it is searched.
    EXPECT_NE(std::find(states.begin(), states.end(), platform::x11::atom(display, "_NET_WM_STATE_STICKY")),
              states.end());
    EXPECT_FALSE(panel.allowsKey());
    EXPECT_TRUE(panel.window()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    panel.setAllowsKey(true);
    EXPECT_TRUE(panel.allowsKey());
    EXPECT_FALSE(panel.window()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(panel.isVisible()) << "changing the flags keeps the panel shown";
    // Allowing the keyboard does not take it: activation is a separate request, granted
    // asynchronously.
    panel.window()->requestActivate();
    ASSERT_TRUE(spinQtUntil([&] { return panel.isKeyWindow(); })) << "an allowed panel takes the keyboard";
    // Withdrawing the permission must also give up the keyboard, without a call to
    // resignKeyWindow.
    panel.setAllowsKey(false);
    EXPECT_TRUE(spinQtUntil([&] { return !panel.isKeyWindow(); }));
}

// One setup of the idle mouse closure: whether it is set, what it returns for a press and a
// release, and how many presses the content should then count. Without a closure the two return
// values play no part.
struct RoutingCase {
    const char* name;
    bool installed;
    bool consumeDown;
    bool consumeUp;
    int contentPresses;
};

class OverlayPanelRoutingTest : public OverlayPanelDesktopTest,
                                   public ::testing::WithParamInterface<RoutingCase> {};

TEST_P(OverlayPanelRoutingTest, IdleMouseSeesPressesFirstAtTheirScreenPosition) {
    const auto& c = GetParam();
    OverlayPanel panel(model);
    std::vector<std::pair<Phase, QPointF>> seen;
    if (c.installed)
        panel.setIdleMouse([&](Phase phase, QPointF point) {
            seen.emplace_back(phase, point);
            return phase == Phase::down ? c.consumeDown : phase == Phase::up ? c.consumeUp : false;
        });
    showAt(panel, QRectF(300, 300, 200, 100));
    QQuickItem* probe = addContentProbe(panel);
    ASSERT_TRUE(probe);
    // The position is read when the event is handled, so each step waits for the last.
    const auto arrived = [&](Phase phase, const char* property) {
        // With a closure, its latest phase tells that the event came. Without one, the probe's
        // counter does; an empty property name then means there is nothing to wait for, as for the
        // drag.
        return spinQtUntil([&] {
            return c.installed ? !seen.empty() && seen.back().first == phase
                               : std::string(property).empty() || probe->property(property).toInt() == 1;
        });
    };
    pointer.moveTo(350, kScreenHeight - 350);
    pointer.button(1, true);
    ASSERT_TRUE(arrived(Phase::down, c.installed ? "" : "presses")) << "the press did not arrive";
    // Global (360, 352): up on the screen is a smaller Qt y, so the y reported for the release
    // must grow by 2.
    pointer.moveTo(360, kScreenHeight - 352);
    ASSERT_TRUE(arrived(Phase::dragged, "")) << "the drag did not arrive";
    pointer.button(1, false);
    ASSERT_TRUE(arrived(Phase::up, "releases")) << "the release did not arrive";
    spinQtFor(100);
    // A consumed press stays hidden from the content even if the release is passed on, as in
    // consumesDownOnly.
    EXPECT_EQ(probe->property("presses").toInt(), c.contentPresses);
    if (!c.installed) return;
    // A move may arrive as several drags, so the press is checked at the front and the release at
    // the back.
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front(), std::make_pair(Phase::down, QPointF(350, 350)));
    EXPECT_EQ(seen[1].first, Phase::dragged);
    EXPECT_EQ(seen.back(), std::make_pair(Phase::up, QPointF(360, 352)));

    // The same spot on the screen gives the same point, wherever the panel is.
    seen.clear();
    // The spot (350, 350) was 50 across and 50 up inside the panel; after this move it is 100
    // across and 30 up. A point in panel coordinates would therefore differ.
    panel.setFrame(QRectF(250, 320, 200, 100));
    spinQtFor(100);
    pointer.click(350, kScreenHeight - 350);
    ASSERT_TRUE(spinQtUntil([&] { return !seen.empty() && seen.back().first == Phase::up; }));
    EXPECT_EQ(seen.front(), std::make_pair(Phase::down, QPointF(350, 350)));
}

INSTANTIATE_TEST_SUITE_P(Routing, OverlayPanelRoutingTest,
                         ::testing::Values(RoutingCase{"absent", false, false, false, 1},
                                           RoutingCase{"passes", true, false, false, 1},
                                           RoutingCase{"consumes", true, true, true, 0},
                                           RoutingCase{"consumesDownOnly", true, true, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// First shows that the panel catches a click over another window, then that the same click reaches
// that window once the panel ignores the mouse.
TEST_F(OverlayPanelDesktopTest, IgnoringTheMouseLetsAClickThroughToTheWindowBelow) {
    QQuickWindow below;
    below.setFlags(Qt::Tool | Qt::FramelessWindowHint);
    // In global coordinates this is (250, 250) to (550, 450), so it surrounds the panel, and the
    // click at (400, 350) is the centre of both.
    below.setGeometry(250, kScreenHeight - 450, 300, 200);
    QQmlComponent component(&probeEngine);
    component.setData("import QtQuick\nMouseArea { property int presses: 0; onPressed: presses++ }", QUrl());
    auto* belowProbe = qobject_cast<QQuickItem*>(component.create());
    ASSERT_TRUE(belowProbe);
    belowProbe->setParent(&below);
    belowProbe->setParentItem(below.contentItem());
    belowProbe->setSize({300, 200});
    below.show();
    ASSERT_TRUE(spinQtUntil([&] { return below.isExposed(); }));

    OverlayPanel panel(model);
    int routed = 0;
    panel.setIdleMouse([&](Phase, QPointF) {
        ++routed;
        return true;
    });
    showAt(panel, QRectF(300, 300, 200, 100));
    pointer.click(400, kScreenHeight - 350);
    ASSERT_TRUE(spinQtUntil([&] { return routed > 0; })) << "the panel lies over the window below";
    EXPECT_EQ(belowProbe->property("presses").toInt(), 0);

    // Cleared so that the final check counts just the second click.
    routed = 0;
    panel.setIgnoresMouseEvents(true);
    EXPECT_TRUE(panel.ignoresMouseEvents());
    spinQtFor(100);
    pointer.click(400, kScreenHeight - 350);
    ASSERT_TRUE(spinQtUntil([&] { return belowProbe->property("presses").toInt() == 1; }))
        << "the click did not go through";
    EXPECT_EQ(routed, 0);
    EXPECT_TRUE(panel.isVisible());
}

}  // namespace
}  // namespace velmar
