#include "app/companions/timer/line_timer_panel.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QWindow>

#include "app/companions/timer/line_timer.h"
#include "app/overlay/qt/qt_panel_window.h"
#include "app/overlay/qt/qt_pointer_source.h"
#include "app/overlay/qt/qt_screen_list.h"
#include "app/overlay/qt/x11_pointer_event_monitor.h"
#include "app/settings/testing/recording_defaults.h"
#include "app/support/qt_main_queue.h"
#include "app/support/testing/xcb_gui_test.h"
#include "platform/desktop/testing/fake_looping_sound_player.h"
#include "platform/desktop/testing/fake_media_players.h"
#include "platform/desktop/testing/fake_output_volume.h"

namespace velmar {
namespace {

// The panel on the session's X server, with the real screens, pointer and press monitor.
class LineTimerPanelDesktopTest : public testing::XcbGuiTest {
protected:
    settingstest::RecordingDefaults defaults;
    platform::SystemClock clock;
    QtScheduler scheduler;
    QtMainQueue mainQueue;
    platform::FakeMediaPlayers players;
    platform::FakeOutputVolume output;
    platform::FakeLoopingSoundPlayer sounds;
    QtScreenList screens;
    QtPointerSource pointerSource;
    X11PointerEventMonitor pointerEvents{mainQueue};
    LineTimer timer{LineTimer::Services{defaults, clock, scheduler, mainQueue,
                                        LineTimerAlarm::Services{players, output, sounds, {}},
                                        qtLineTimerPanelFactory(), screens, pointerSource, pointerEvents}};

    QtLineTimerPanel& panel() { return *dynamic_cast<QtLineTimerPanel*>(timer.existingPanel()); }
};

TEST_F(LineTimerPanelDesktopTest, OpensAboveTheOverlayAndClosesOnAPressOutsideEveryPanel) {
    // The overlay at the bottom centre: a panel of the application itself (y up: 20 from the bottom).
    const QRectF overlayFrame(590, 20, 100, 30);
    auto overlay = overlay::makePanelWindow(false);
    overlay->setGeometry(590, kScreenHeight - 50, 100, 30);
    overlay->show();
    // An ordinary window of the application.
    QWindow window;
    window.setGeometry(40, 40, 200, 150);
    window.show();
    ASSERT_TRUE(testing::spinQtUntil([&] { return overlay->isExposed() && window.isExposed(); }));

    timer.open(overlayFrame, OverlayPlacement::bottomCenter);
    ASSERT_NE(timer.existingPanel(), nullptr);
    ASSERT_TRUE(testing::spinQtUntil([&] { return panel().window().isExposed() && timer.shown(); }));
    EXPECT_EQ(panel().window().geometry(), QRect(420, kScreenHeight - 54 - 150, 440, 150));
    EXPECT_EQ(timer.growsFrom(), line_timer_panel::bottom);
    EXPECT_TRUE(panel().window().flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    // The card fills the panel.
    ASSERT_NE(panel().content(), nullptr);
    EXPECT_EQ(panel().content()->objectName(), "lineTimerView");

    // Presses into the timer's panel and into the overlay's leave it open.
    pointer.click(640, kScreenHeight - 130);
    pointer.click(640, kScreenHeight - 35);
    testing::spinQtFor(300);
    EXPECT_TRUE(timer.isOpen());

    // One into another window of the application closes it; the panel goes a moment later.
    pointer.click(100, 100);
    EXPECT_TRUE(testing::spinQtUntil([&] { return !timer.isOpen(); }));
    EXPECT_TRUE(panel().isVisible());
    EXPECT_TRUE(testing::spinQtUntil([&] { return !panel().isVisible(); }));

    // And so does one onto the desktop.
    timer.open(overlayFrame, OverlayPlacement::bottomCenter);
    ASSERT_TRUE(testing::spinQtUntil([&] { return panel().window().isExposed(); }));
    pointer.click(1000, 100);
    EXPECT_TRUE(testing::spinQtUntil([&] { return !timer.isOpen(); }));
}

TEST_F(LineTimerPanelDesktopTest, StaysInsideTheScreenBesideAnOverlayAtItsEdge) {
    const struct {
        OverlayPlacement placement;
        QRectF anchor;
        QRect geometry;  // Qt's, y down
    } cases[] = {
        {OverlayPlacement::topCenter, QRectF(0, 770, 60, 30), QRect(6, 34, 440, 150)},
        {OverlayPlacement::rightCenter, QRectF(1250, 0, 30, 60), QRect(806, 800 - 6 - 150, 440, 150)},
        {OverlayPlacement::leftCenter, QRectF(0, 350, 30, 100), QRect(34, 800 - 325 - 150, 440, 150)},
    };
    for (const auto& c : cases) {
        timer.open(c.anchor, c.placement);
        ASSERT_TRUE(testing::spinQtUntil([&] { return panel().window().isExposed(); }));
        EXPECT_EQ(panel().window().geometry(), c.geometry);
        timer.close();
        ASSERT_TRUE(testing::spinQtUntil([&] { return !panel().isVisible(); }));
    }
}

}  // namespace
}  // namespace velmar
