#include "app/companions/agents/agent_window_focus.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/desktop/accessibility_trust.h"
#include "platform/desktop/x11/testing/x11_test_window.h"
#include "platform/desktop/x11/testing/x11_window_manager_stand_in.h"
#include "platform/desktop/x11/x11_window_activation.h"
#include "platform/desktop/x11/x11_workspace.h"

namespace velmar::agents {
namespace {

platform::X11TestWindowOptions terminal(const char* className, const char* title) {
    platform::X11TestWindowOptions options;
    options.className = className;
    options.title = title;
    return options;
}

// Two terminals of their own processes under a window manager that takes activation requests;
// the session's AT-SPI bus is enabled, so the application counts as trusted.
class AgentWindowFocusDesktopTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running without a display.
    void SetUp() override { ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs with-desktop-session"; }

    // `expected` is a function because the window ids exist only once run() has made the windows.
    // Its arguments allow the tests to pass lambdas without captures.
    void run(const char* kittyTitle, const char* xtermTitle, const std::optional<std::string>& project,
             unsigned long (*expected)(const platform::X11ChildWindow& kitty, const platform::X11ChildWindow& xterm)) {
        platform::X11WindowManagerStandIn manager;
        ASSERT_TRUE(manager.ready());
        // XTerm is stacked above kitty, but kitty comes earlier among the candidates.
        platform::X11ChildWindow kitty(terminal("kitty", kittyTitle));
        platform::X11ChildWindow xterm(terminal("XTerm", xtermTitle));
        ASSERT_TRUE(kitty.ready() && xterm.ready());
        manager.publishClients({kitty.window(), xterm.window()});

        platform::X11Workspace workspace;
        platform::X11WindowActivation windows;
        platform::AtspiAccessibilityTrust trust;
        ASSERT_TRUE(trust.isTrusted());
        AgentWindowFocus focus(workspace, windows, trust);
        focus.focusAgent("claude", project);

        const auto requests = manager.requestsWithin(std::chrono::milliseconds(300));
        // Exactly one request: raising a window must not be followed by activating its application
        // too.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].window, expected(kitty, xterm));
        EXPECT_EQ(requests[0].source, platform::X11WindowActivation::pagerSource);
    }
};

TEST_F(AgentWindowFocusDesktopTest, TheTerminalWindowNamingTheProjectIsActivated) {
    // "Notes" in the title matches "notes" because case is ignored; kitty comes first but does not
    // name the project.
    run("zsh — ~/src", "claude ~/src/Notes", "notes",
        [](const auto&, const auto& xterm) { return xterm.window(); });
}

TEST_F(AgentWindowFocusDesktopTest, TheEarlierCandidateWinsWhenBothNameTheProject) {
    // Both titles match, so the order of the candidates decides, not the stacking.
    run("notes", "claude ~/src/notes", "notes", [](const auto& kitty, const auto&) { return kitty.window(); });
}

TEST_F(AgentWindowFocusDesktopTest, WithoutAMatchingWindowTheFirstCandidateIsActivated) {
    run("zsh", "htop", "notes", [](const auto& kitty, const auto&) { return kitty.window(); });
    // XTerm's title says "notes", but without a project no title is compared and kitty wins by
    // order.
    run("zsh", "notes", std::nullopt, [](const auto& kitty, const auto&) { return kitty.window(); });
}

}  // namespace
}  // namespace velmar::agents
