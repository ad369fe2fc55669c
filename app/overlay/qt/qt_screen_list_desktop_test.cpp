#include <QScreen>

#include "app/overlay/qt/qt_screen_list.h"
#include "app/support/testing/xcb_gui_test.h"

// Last: Xlib's macros clash with names of the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace velmar {
namespace {

using testing::spinQtFor;
using testing::spinQtUntil;

class QtScreenListDesktopTest : public testing::XcbGuiTest {};

TEST_F(QtScreenListDesktopTest, ScreensAreInGlobalCoordinatesWithAStableNumber) {
    QtScreenList list;
    const auto screens = list.screens();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0].frame, QRectF(0, 0, 1280, 800));
    // No desktop panels in this session: the visible frame is the whole screen.
    EXPECT_EQ(screens[0].visibleFrame, QRectF(0, 0, 1280, 800));
    ASSERT_TRUE(screens[0].displayID);
    EXPECT_EQ(*screens[0].displayID, overlay::displayNumber(QGuiApplication::primaryScreen()->name()));
    EXPECT_EQ(list.mainScreen(), screens[0]);
    EXPECT_FALSE(screens[0].auxiliaryTopLeftArea);
}

TEST_F(QtScreenListDesktopTest, DisplayNumbersDifferByNameAndNeverChange) {
    EXPECT_EQ(overlay::displayNumber("HDMI-1"), overlay::displayNumber("HDMI-1"));
    EXPECT_NE(overlay::displayNumber("HDMI-1"), overlay::displayNumber("HDMI-2"));
    // FNV-1a of the empty name is its offset basis: the hash is not seeded per process.
    EXPECT_EQ(overlay::displayNumber(""), 2166136261u);
}

TEST_F(QtScreenListDesktopTest, WorkspaceChangesOfTheRootAreReported) {
    QtScreenList list;
    int changes = 0;
    auto token = list.observeSpaceChanges([&] { ++changes; });
    Display* other = XOpenDisplay(nullptr);
    ASSERT_TRUE(other);
    const auto setDesktop = [&](unsigned long desktop) {
        XChangeProperty(other, DefaultRootWindow(other), XInternAtom(other, "_NET_CURRENT_DESKTOP", False),
                        XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&desktop), 1);
        XSync(other, False);
    };
    setDesktop(1);
    EXPECT_TRUE(spinQtUntil([&] { return changes == 1; }));
    // Another root property is no workspace change.
    const unsigned long other_value = 7;
    XChangeProperty(other, DefaultRootWindow(other), XInternAtom(other, "VELMAR_TEST_PROPERTY", False), XA_CARDINAL,
                    32, PropModeReplace, reinterpret_cast<const unsigned char*>(&other_value), 1);
    setDesktop(0);
    EXPECT_TRUE(spinQtUntil([&] { return changes == 2; }));
    token.end();
    setDesktop(1);
    spinQtFor(200);
    EXPECT_EQ(changes, 2);
    XCloseDisplay(other);
}

}  // namespace
}  // namespace velmar
