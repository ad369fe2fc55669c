#include "app/overlay/qt/x11_pointer_event_monitor.h"
#include "app/support/testing/xcb_gui_test.h"
#include "platform/desktop/x11/testing/x11_test_keyboard.h"

namespace velmar {
namespace {


class X11PointerEventMonitorDesktopTest : public testing::XcbGuiTest {};

TEST_F(X11PointerEventMonitorDesktopTest, MonitorSeesLeftAndRightPressesAndMovesAnywhere) {
    platform::ManualMainQueue queue;
    X11PointerEventMonitor monitor(queue);
    int downs = 0, moves = 0;
    auto downToken = monitor.observeMouseDown([&] { ++downs; });
    auto moveToken = monitor.observeMouseMoved([&] { ++moves; });
    ASSERT_TRUE(downToken);
    ASSERT_TRUE(moveToken);

    pointer.click(500, 500, 1);
    EXPECT_TRUE(platform::drainUntil(queue, [&] { return downs == 1; }));
    pointer.click(500, 500, 2);  // the middle button is not reported
    pointer.click(500, 500, 3);
    EXPECT_TRUE(platform::drainUntil(queue, [&] { return downs == 2; }));
    pointer.moveTo(600, 400);
    EXPECT_TRUE(platform::drainUntil(queue, [&] { return moves > 0; }));
    // Moves with the left button held count as moves too.
    const int before = moves;
    pointer.button(1, true);
    pointer.moveTo(620, 420);
    pointer.button(1, false);
    EXPECT_TRUE(platform::drainUntil(queue, [&] { return moves > before && downs == 3; }));

    downToken->end();
    moveToken->end();
    pointer.click(100, 100, 1);
    pointer.moveTo(50, 50);
    platform::drainUntil(queue, [] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(downs, 3);
}

}  // namespace
}  // namespace velmar
