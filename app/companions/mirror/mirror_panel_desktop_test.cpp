/*
 * Drives the mirror's panel end to end on a real X server: a mirror opens beside an anchor, its
 * window is checked on screen, and injected pointer presses show which of them close it. The
 * fixture wires real Qt services into the mirror and fakes only the settings and the capture
 * session. Anchors and panel frames count y up from the bottom, window geometries count y down, so
 * the tests convert between the two. Exposure, presses and closing arrive through the event loop,
 * so the tests spin it until a condition holds, or for a fixed time where nothing should happen.
 */
#include "app/companions/mirror/mirror_panel.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QWindow>

#include "app/companions/mirror/testing/fake_mirror_capture_session.h"
#include "app/overlay/qt/qt_panel_window.h"
#include "app/overlay/qt/qt_pointer_source.h"
#include "app/overlay/qt/qt_screen_list.h"
#include "app/overlay/qt/x11_pointer_event_monitor.h"
#include "app/support/qt_main_queue.h"
#include "app/support/testing/xcb_gui_test.h"
#include "platform/desktop/testing/fake_system_settings.h"

namespace velmar {
namespace {

// The panel on the session's X server, with the real screens, pointer and press monitor, made by
// a camera mirror over a capture session the test plays.
class MirrorPanelDesktopTest : public testing::XcbGuiTest {
protected:
    MirrorPanelDesktopTest() {
        // The session and the mirror's list must name the same uids, since a choice in the menu is
        // checked by uid later on.
        session.microphones = {{"builtin", "Interní mikrofon"}, {"jabra", "Jabra Evolve"}};
        mirror.setMics({{1, "builtin", "Interní mikrofon", false}, {2, "jabra", "Jabra Evolve", false}});
    }

    void open(QRectF anchor, OverlayPlacement placement) {
        mirror.open([anchor] { return anchor; }, placement, "jabra");
    }
    // Both accessors dereference the result of a cast, so they may be called only after open() has
    // made the panel and its window.
    QtMirrorPanel& window() { return *dynamic_cast<QtMirrorPanel*>(panel().window()); }
    AnchoredMirrorPanel& panel() { return *dynamic_cast<AnchoredMirrorPanel*>(mirror.existingPanel()); }
    bool isClosed() const { return mirror.phase() == CameraMirrorPort::Phase::closed; }

    platform::SystemClock clock;
    QtScheduler scheduler;
    QtMainQueue mainQueue;
    QtScreenList screens;
    QtPointerSource pointerSource;
    X11PointerEventMonitor pointerEvents{mainQueue};
    platform::FakeSystemSettings settings;
    // A plain reference lets the tests play the session's answers after the mirror has taken
    // ownership through the unique_ptr below.
    testing::FakeMirrorCaptureSession& session = *new testing::FakeMirrorCaptureSession;  // owned by the mirror
    // Declared last, so it is destroyed first, while the clock, queue, screens and pointer
    // services it was given still exist.
    CameraMirror mirror{CameraMirror::Services{
        clock, scheduler, mainQueue, std::unique_ptr<mirror::MirrorCaptureSession>(&session),
        anchoredMirrorPanelFactory({qtMirrorPanelWindowFactory(settings), screens, pointerSource, pointerEvents, mainQueue})}};
};

TEST_F(MirrorPanelDesktopTest, OpensAboveTheOverlayAndClosesOnAPressOutsideEveryPanel) {
    // The overlay at the bottom centre: a panel of the application itself (y up: 20 from the bottom).
    const QRectF overlayFrame(590, 20, 100, 30);
    auto overlay = overlay::makePanelWindow(false);
    // With y up the overlay spans 20 to 50, so its top edge is 50 above the screen's bottom, which
    // is kScreenHeight - 50 with y down.
    overlay->setGeometry(590, kScreenHeight - 50, 100, 30);
    overlay->show();
    QWindow other;
    other.setGeometry(40, 40, 200, 150);
    other.show();
    ASSERT_TRUE(testing::spinQtUntil([&] { return overlay->isExposed() && other.isExposed(); }));

    open(overlayFrame, OverlayPlacement::bottomCenter);
    ASSERT_NE(mirror.existingPanel(), nullptr);
    ASSERT_TRUE(testing::spinQtUntil([&] { return window().window().isExposed() && mirror.shown(); }));
    // Centred on the overlay, 590 + 50 - 384 / 2 = 448, and 4 above its top edge at 50, hence 54
    // from the bottom.
    EXPECT_EQ(window().window().geometry(), QRect(448, kScreenHeight - 54 - 282, 384, 282));
    EXPECT_EQ(window().frame(), QRectF(448, 54, 384, 282));
    EXPECT_EQ(mirror.growsFrom(), companion_panel::bottom);
    EXPECT_TRUE(window().window().flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    ASSERT_NE(window().content(), nullptr);
    EXPECT_EQ(window().content()->objectName(), "mirrorView");

    // Presses into the mirror's panel and into the overlay's leave it open.
    pointer.click(640, kScreenHeight - 200);
    pointer.click(640, kScreenHeight - 35);
    // A wrong close would come only through the event loop, so the check needs time to pass before
    // it means anything.
    testing::spinQtFor(300);
    EXPECT_FALSE(isClosed());

    // One into another window of the application closes it; the panel goes a moment later.
    pointer.click(100, 100);
    EXPECT_TRUE(testing::spinQtUntil([&] { return isClosed(); }));
    // The monitors go at once with the close, while the window stays visible until it is ordered
    // out.
    EXPECT_EQ(panel().clickMonitorCount(), 0u);
    EXPECT_TRUE(window().isVisible());
    EXPECT_TRUE(testing::spinQtUntil([&] { return !window().isVisible(); }));

    // And so does one onto the desktop.
    open(overlayFrame, OverlayPlacement::bottomCenter);
    ASSERT_TRUE(testing::spinQtUntil([&] { return window().window().isExposed(); }));
    // This point is right of the panel, which ends at 832, and far from the other window.
    pointer.click(1000, 100);
    EXPECT_TRUE(testing::spinQtUntil([&] { return isClosed(); }));
}

TEST_F(MirrorPanelDesktopTest, APressOnTheMicrophoneMenuKeepsTheMirrorOpen) {
    open(QRectF(590, 20, 100, 30), OverlayPlacement::bottomCenter);
    ASSERT_TRUE(testing::spinQtUntil([&] { return session.pendingConfiguration.has_value(); }));
    // Plays the session's answer to the configuration the mirror asked for, which turns the phase
    // to live.
    session.pendingConfiguration->running(true);
    EXPECT_EQ(mirror.phaseName(), "live");
    ASSERT_TRUE(testing::spinQtUntil([&] { return window().window().isExposed() && mirror.shown(); }));
    // Gives the reveal time to finish, because mapToGlobal below takes the card's scale into
    // account and would give a moving target.
    testing::spinQtFor(600);
    QQuickItem* chip = nullptr;
    // A std::function, so that the lambda can call itself; it walks the visual children depth
    // first and stops at the first match.
    std::function<QQuickItem*(QQuickItem*)> find = [&](QQuickItem* item) -> QQuickItem* {
        if (item->objectName() == "mirrorMicChooser") return item;
        for (QQuickItem* child : item->childItems())
            if (QQuickItem* found = find(child)) return found;
        return nullptr;
    };
    chip = find(window().content());
    ASSERT_NE(chip, nullptr);
    const QPoint centre = chip->mapToGlobal(QPointF(chip->width() / 2, chip->height() / 2)).toPoint();
    pointer.click(centre.x(), centre.y());
    QWindow* menu = nullptr;
    ASSERT_TRUE(testing::spinQtUntil([&] {
        menu = qobject_cast<QWindow*>(chip->property("menuWindow").value<QObject*>());
        return menu && menu->isExposed();
    }));
    // The first entry, above the checked one under the pointer, near its end beyond the panel.
    const QPoint first(menu->geometry().right() - 12, menu->geometry().top() + 5 + 11);
    // The press proves something only beyond the mirror's own window, where nothing but the menu
    // can keep it from counting as outside.
    ASSERT_FALSE(window().window().geometry().contains(first));
    // Held a moment, as a hand does: the press reaches the monitor while the menu is up.
    pointer.moveTo(first.x(), first.y());
    pointer.button(1, true);
    testing::spinQtFor(150);
    pointer.button(1, false);
    EXPECT_TRUE(testing::spinQtUntil([&] { return mirror.micUID() == "builtin"; }));
    EXPECT_EQ(session.swaps.size(), 1u);
    testing::spinQtFor(300);
    EXPECT_FALSE(isClosed());
}

TEST_F(MirrorPanelDesktopTest, StaysInsideTheScreenAndRelayoutBringsItBackAfterAMove) {
    const struct {
        OverlayPlacement placement;
        QRectF anchor;
        QRect geometry;  // Qt's, y down
    } cases[] = {
        {OverlayPlacement::topCenter, QRectF(0, 770, 60, 30), QRect(6, 34, 384, 282)},
        {OverlayPlacement::rightCenter, QRectF(1250, 0, 30, 60), QRect(862, 800 - 6 - 282, 384, 282)},
        {OverlayPlacement::leftCenter, QRectF(0, 350, 30, 100), QRect(34, 800 - 259 - 282, 384, 282)},
    };
    for (const auto& c : cases) {
        open(c.anchor, c.placement);
        // Each case is placed beside its anchor and then kept 6 from the edges. The first would
        // centre at x = 30 - 192 = -162 and is pushed to 6; its bottom is 770 - 4 - 282 = 484,
        // which is 800 - 484 - 282 = 34 with y down.
        ASSERT_TRUE(testing::spinQtUntil([&] { return window().window().isExposed(); }));
        EXPECT_EQ(window().window().geometry(), c.geometry);
        window().window().setPosition(c.geometry.topLeft() + QPoint(200, 150));
        // Without this wait relayout() could run before the move shows, and the check after it
        // would pass with nothing undone.
        ASSERT_TRUE(testing::spinQtUntil([&] { return window().window().position() != c.geometry.topLeft(); }));
        mirror.relayout();
        EXPECT_TRUE(testing::spinQtUntil([&] { return window().window().geometry() == c.geometry; }));
        mirror.close();
        // The next case must not start while the last window is still up, or its wait for exposure
        // could be met by the old one.
        ASSERT_TRUE(testing::spinQtUntil([&] { return !window().isVisible(); }));
    }
}

}  // namespace
}  // namespace velmar
