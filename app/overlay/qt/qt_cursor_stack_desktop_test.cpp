/*
 * Checks against a real X session that QtCursorStack keeps its pushes and pops balanced on Qt's
 * override cursor stack, which the whole application shares.
 */
#include <QCursor>

#include "app/overlay/qt/qt_cursor_stack.h"
#include "app/support/testing/xcb_gui_test.h"

namespace velmar {
namespace {


class QtCursorStackDesktopTest : public testing::XcbGuiTest {};

TEST_F(QtCursorStackDesktopTest, CursorStackPushesAndPopsThePointingHandInPairs) {
    QtCursorStack cursors;
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    cursors.pushPointingHand();
    cursors.pushPointingHand();
    ASSERT_TRUE(QGuiApplication::overrideCursor());
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
    // Two pushes need two pops: after the first one the hand is still set, after the second no
    // override is left.
    cursors.pop();
    EXPECT_TRUE(QGuiApplication::overrideCursor());
    cursors.pop();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // A pop without a push leaves someone else's cursor alone.
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    cursors.pop();
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QGuiApplication::restoreOverrideCursor();
}

}  // namespace
}  // namespace velmar
