#include "platform/desktop/x11/x11_window_activation.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include <X11/Xutil.h>

#include "platform/desktop/x11/testing/x11_test_window.h"
#include "platform/desktop/x11/testing/x11_window_manager_stand_in.h"

namespace platform {
namespace {

// Made-up pids keep the test's windows apart from everything else on the display.
constexpr std::int32_t kTerminal = 910001;
constexpr std::int32_t kEditor = 910002;

// An empty title is for a window that gets its name by other means, as the legacy one below does.
X11TestWindowOptions window(std::int32_t pid, std::optional<std::string> title) {
    X11TestWindowOptions options;
    options.pid = pid;
    options.title = std::move(title);
    return options;
}

class X11WindowActivationDesktopTest : public ::testing::Test {
protected:
    // A fatal assertion in SetUp keeps the test body from running when there is no display.
    void SetUp() override { ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs with-desktop-session"; }
};

TEST_F(X11WindowActivationDesktopTest, AnApplicationsWindowsComeFrontToBackWithTheirTitles) {
    X11WindowManagerStandIn manager;
    ASSERT_TRUE(manager.ready());
    X11TestWindow back(window(kTerminal, "notes — zsh"));
    X11TestWindow other(window(kEditor, "main.cpp"));
    X11TestWindow front(window(kTerminal, "Příkazy: velmar"));
    X11TestWindow legacy(window(kTerminal, std::nullopt));
    // Mapped in this order, the last window ends up on top, so the terminal's windows are expected
    // as legacy, front, back.
    for (auto* w : {&back, &other, &front, &legacy}) ASSERT_TRUE(w->map());
    // XStoreName sets WM_NAME, which exercises the fallback for the title.
    XStoreName(legacy.display(), legacy.window(), "xterm");
    // The activation object reads through its own connection, so the server must have processed
    // the new name before it looks.
    XSync(legacy.display(), False);

    X11WindowActivation activation;
    // Without a window manager: the viewable top-level windows as the server stacks them.
    EXPECT_EQ(activation.windowsOf(kTerminal),
              (std::vector<ApplicationWindow>{{legacy.window(), "xterm"}, {front.window(), "Příkazy: velmar"},
                                              {back.window(), "notes — zsh"}}));

    // A window manager's stacking order wins, and names minimised windows as well.
    legacy.unmap();
    // The list is given bottom to top and contradicts the order of mapping. Reversed and filtered
    // for the terminal it gives back, legacy, front, with legacy included although it is unmapped.
    manager.publishClients({front.window(), other.window(), legacy.window(), back.window()});
    EXPECT_EQ(activation.windowsOf(kTerminal),
              (std::vector<ApplicationWindow>{{back.window(), "notes — zsh"}, {legacy.window(), "xterm"},
                                              {front.window(), "Příkazy: velmar"}}));
    EXPECT_EQ(activation.windowsOf(kEditor), (std::vector<ApplicationWindow>{{other.window(), "main.cpp"}}));
    EXPECT_TRUE(activation.windowsOf(910099).empty());
}

TEST_F(X11WindowActivationDesktopTest, ActivationAsksTheWindowManagerAsAPagerWould) {
    X11WindowManagerStandIn manager;
    ASSERT_TRUE(manager.ready());
    X11TestWindow back(window(kTerminal, "one"));
    X11TestWindow front(window(kTerminal, "two"));
    X11TestWindow editor(window(kEditor, "three"));
    for (auto* w : {&back, &front, &editor}) ASSERT_TRUE(w->map());
    // The editor is topmost, so choosing the terminal's front window below shows that the pid is
    // filtered before the first entry is taken.
    manager.publishClients({back.window(), front.window(), editor.window()});

    X11WindowActivation activation;
    // The rear window is requested, so that a request which always named the front one would fail
    // the test.
    ASSERT_TRUE(activation.activateWindow(back.window()));
    auto request = manager.nextRequest();
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->window, back.window());
    EXPECT_EQ(request->source, X11WindowActivation::pagerSource);

    // The application's front window.
    ASSERT_TRUE(activation.activateApplication(kTerminal));
    request = manager.nextRequest();
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->window, front.window());

    // An application without windows asks for nothing.
    EXPECT_FALSE(activation.activateApplication(910099));
    // Requests arrive asynchronously, so their absence can be judged only after waiting a while.
    EXPECT_TRUE(manager.requestsWithin(std::chrono::milliseconds(200)).empty());
}

}  // namespace
}  // namespace platform
