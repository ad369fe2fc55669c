/*
 * Moves the X pointer and waits until QtPointerSource reports the same place with y counted from
 * the bottom.
 */
#include "app/overlay/qt/qt_pointer_source.h"
#include "app/support/testing/xcb_gui_test.h"

namespace velmar {
namespace {

using testing::spinQtUntil;

class QtPointerSourceDesktopTest : public testing::XcbGuiTest {};

TEST_F(QtPointerSourceDesktopTest, PointerLocationIsGlobalWithYUp) {
    QtPointerSource source;
    pointer.moveTo(100, 150);
    EXPECT_TRUE(spinQtUntil([&] { return source.mouseLocation() == QPointF(100, kScreenHeight - 150); }))
        << source.mouseLocation().x() << "," << source.mouseLocation().y();
    // The top row, y 0, maps to the full screen height, not to one less.
    pointer.moveTo(1279, 0);
    EXPECT_TRUE(spinQtUntil([&] { return source.mouseLocation() == QPointF(1279, kScreenHeight); }));
}

}  // namespace
}  // namespace velmar
