/*
 * Runs the window list against a live X server, so a desktop session is needed. Test windows are
 * created and changed through their own connections, while the list reads through another, so
 * changes made here are followed by XSync before the list is asked. Entries are recognised by the
 * process id given to each test window, which keeps other windows of the session out of the
 * checks. Root properties written by a test are shared by the whole session.
 */
#include "platform/desktop/x11/x11_window_list.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include <X11/Xatom.h>

#include "platform/desktop/x11/testing/x11_test_window.h"

namespace platform {
namespace {

class X11WindowListDesktopTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so a missing session gives one
    // clear message.
    void SetUp() override { ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs with-desktop-session"; }

    // The entries that name `pid` as their owner, front to back.
    static std::vector<WindowInfo> windowsOf(std::int32_t pid) {
        // A new list, and so a new connection, for each call: the result reflects what the server
        // holds at that moment.
        X11WindowList list;
        const auto windows = list.onScreenWindows();
        EXPECT_TRUE(windows.has_value());
        std::vector<WindowInfo> result;
        // A missing list is already recorded as a failure above; the empty fallback lets the
        // helper finish without reading an absent value.
        for (const auto& window : windows.value_or(std::vector<WindowInfo>{})) {
            if (window.ownerPID == pid) result.push_back(window);
        }
        return result;
    }

    static void setRootDesktop(Display* display, unsigned long desktop) {
        // Xlib takes format 32 data as an array of longs, so the address of an unsigned long is
        // right on 64-bit hosts too.
        XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_CURRENT_DESKTOP", False),
                        XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&desktop), 1);
        XSync(display, False);
    }
};

// Each window gets a pid of its own so that the entry can be told apart.
struct LayerCase {
    const char* name;
    X11TestWindowOptions options;
    // Only zero or non-zero counts: 0 expects the normal layer, and 1 stands for any other layer,
    // so a dock at 20 and a tooltip at 102 both pass.
    std::optional<std::int64_t> layer;  // absent: not listed
};

class X11WindowListLayerTest : public X11WindowListDesktopTest, public ::testing::WithParamInterface<LayerCase> {};

TEST_P(X11WindowListLayerTest, AMappedWindowIsListedWithItsLayer) {
    X11TestWindowOptions options = GetParam().options;
    // Replaces whatever pid the case's options hold, since the lookup below searches for this
    // number.
    options.pid = 4000001;
    X11TestWindow window(options);
    ASSERT_TRUE(window.ready()) << window.problem();
    ASSERT_TRUE(window.map());
    // The list compares desktops only when the root names a current one. Without this the
    // OnAnotherDesktop window, on desktop 2, would not be filtered out.
    setRootDesktop(window.display(), 0);
    const auto windows = windowsOf(4000001);
    if (!GetParam().layer) {
        EXPECT_TRUE(windows.empty());
        return;
    }
    // Fatal, because the checks below index the first element.
    ASSERT_EQ(windows.size(), 1u);
    if (*GetParam().layer == 0) {
        EXPECT_EQ(windows[0].layer, 0);
    } else {
        // An entry without a layer counts as 0 here and fails.
        EXPECT_NE(windows[0].layer.value_or(0), 0);
    }
}

// The case name becomes part of the test name, so googletest needs it to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Kinds, X11WindowListLayerTest,
    ::testing::Values(LayerCase{"Normal", {}, 0},
                      LayerCase{"ExplicitlyNormal", windowOptions([](auto& o) { o.windowType = "_NET_WM_WINDOW_TYPE_NORMAL"; }), 0},
                      LayerCase{"OnThisDesktop", windowOptions([](auto& o) { o.desktop = 0; }), 0},
                      LayerCase{"OnAllDesktops", windowOptions([](auto& o) { o.desktop = 0xFFFFFFFFul; }), 0},
                      LayerCase{"OverrideRedirect", windowOptions([](auto& o) { o.overrideRedirect = true; }), 1},
                      LayerCase{"Dock", windowOptions([](auto& o) { o.windowType = "_NET_WM_WINDOW_TYPE_DOCK"; }), 1},
                      LayerCase{"PopupMenu", windowOptions([](auto& o) { o.windowType = "_NET_WM_WINDOW_TYPE_POPUP_MENU"; }), 1},
                      LayerCase{"Tooltip", windowOptions([](auto& o) { o.windowType = "_NET_WM_WINDOW_TYPE_TOOLTIP"; }), 1},
                      LayerCase{"Notification", windowOptions([](auto& o) { o.windowType = "_NET_WM_WINDOW_TYPE_NOTIFICATION"; }), 1},
                      LayerCase{"Splash", windowOptions([](auto& o) { o.windowType = "_NET_WM_WINDOW_TYPE_SPLASH"; }), 1},
                      LayerCase{"Desktop", windowOptions([](auto& o) { o.windowType = "_NET_WM_WINDOW_TYPE_DESKTOP"; }), std::nullopt},
                      LayerCase{"Minimised", windowOptions([](auto& o) { o.hidden = true; }), std::nullopt},
                      LayerCase{"OnAnotherDesktop", windowOptions([](auto& o) { o.desktop = 2; }), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(X11WindowListDesktopTest, AnUnmappedWindowIsNotListed) {
    X11TestWindow window;
    ASSERT_TRUE(window.map());
    // Relies on default options giving the window this process's id. Seeing it listed first is
    // what gives the empty result after unmapping its meaning.
    ASSERT_EQ(windowsOf(getpid()).size(), 1u);
    window.unmap();
    EXPECT_TRUE(windowsOf(getpid()).empty());
}

TEST_F(X11WindowListDesktopTest, AFramedWindowIsListedByItsClient) {
    X11TestWindow window(windowOptions([](auto& o) { o.pid = 4000004; }));
    ASSERT_TRUE(window.frame());
    const auto windows = windowsOf(4000004);
    // Exactly one entry is expected, so frame and client must not both be reported, and the frame
    // must not change the normal layer.
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].layer, 0);
}

TEST_F(X11WindowListDesktopTest, WindowsComeFrontToBack) {
    X11TestWindow back(windowOptions([](auto& o) { o.pid = 4000002; }));
    X11TestWindow front(windowOptions([](auto& o) { o.pid = 4000003; }));
    ASSERT_TRUE(back.map());
    ASSERT_TRUE(front.map());
    X11WindowList list;
    // Asks the same list object each time, so this also covers reuse of its open connection. Other
    // windows of the session are ignored.
    auto order = [&] {
        std::vector<std::int64_t> pids;
        for (const auto& window : list.onScreenWindows().value_or(std::vector<WindowInfo>{})) {
            if (window.ownerPID == 4000002 || window.ownerPID == 4000003) pids.push_back(*window.ownerPID);
        }
        return pids;
    };
    EXPECT_EQ(order(), (std::vector<std::int64_t>{4000003, 4000002}));
    // Without a stacking property the order follows the server's tree, so raising the back window
    // swaps the two.
    XRaiseWindow(back.display(), back.window());
    XSync(back.display(), False);
    EXPECT_EQ(order(), (std::vector<std::int64_t>{4000002, 4000003}));

    // A window manager's stacking list is the order when it publishes one (bottom to top).
    const Window stacking[] = {front.window(), back.window()};
    Display* display = back.display();
    // The array ends with the back window, which puts it on top. That equals the tree order at
    // this point, so the next check alone cannot tell which source was used.
    XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_CLIENT_LIST_STACKING", False),
                    XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(stacking), 2);
    XSync(display, False);
    EXPECT_EQ(order(), (std::vector<std::int64_t>{4000002, 4000003}));
    // Now the sources disagree: the tree has the front window on top, the property still the back
    // one. The unchanged result shows that the property wins.
    XRaiseWindow(front.display(), front.window());
    XSync(front.display(), False);
    EXPECT_EQ(order(), (std::vector<std::int64_t>{4000002, 4000003}));
    // The root window outlives this test, so a list left here would keep naming these windows to
    // later readers.
    XDeleteProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_CLIENT_LIST_STACKING", False));
    XSync(display, False);
}

TEST_F(X11WindowListDesktopTest, ADisplayThatCannotBeOpenedGivesNoList) {
    X11WindowList list(":9876");
    // No connection must give an absent value, which callers can tell from an empty desktop.
    EXPECT_FALSE(list.onScreenWindows().has_value());
}

}  // namespace
}  // namespace platform
