/*
 * Checks the candidate lists, the folder name of a path and the choice of window, using fakes for
 * the workspace, the windows and the accessibility permission. The fixture's applications and
 * windows are shared by the focus tests, which add to them or end some, then compare the recorded
 * activations by window id or process id.
 */
#include "app/companions/agents/agent_window_focus.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/desktop/testing/fake_accessibility_trust.h"
#include "platform/desktop/testing/fake_window_activation.h"
#include "platform/desktop/testing/fake_workspace.h"

namespace velmar::agents {
namespace {

platform::RunningApplication app(std::int32_t pid, const char* identity) {
    platform::RunningApplication application;
    application.processIdentifier = pid;
    application.bundleIdentifier = identity;
    return application;
}

class AgentWindowFocusTest : public ::testing::Test {
protected:
    // Ghostty and XTerm each with a window; the workspace lists XTerm first.
    AgentWindowFocusTest() {
        workspace.launch(app(20, "XTerm"));
        workspace.launch(app(10, "com.mitchellh.ghostty"));
        workspace.launch(app(30, "org.mozilla.firefox"));
        // Window 102 has no title, so searches through Ghostty also pass over an untitled window.
        windows.windows[10] = {{101, "~/src/web — zsh"}, {102, std::nullopt}};
        windows.windows[20] = {{201, "claude: Notes"}, {202, "notes-old"}};
        // This title contains "notes", but Firefox is no candidate, so window 301 must never be
        // chosen.
        windows.windows[30] = {{301, "notes — Firefox"}};
    }

    platform::FakeWorkspace workspace;
    platform::FakeWindowActivation windows;
    platform::FakeAccessibilityTrust trust{true};
    // Declared last: it is built from references to the three fakes, which must exist before it.
    AgentWindowFocus focus{workspace, windows, trust};
};

TEST(AgentFocusCandidatesTest, EachAgentTriesItsOwnProgramThenTheSharedTerminalsAndEditors) {
    const auto& codex = focusCandidates("codex");
    const auto& claude = focusCandidates("claude");
    // Two programs of its own and then the first shared entry show where the lists join; Claude's
    // list has one of its own.
    EXPECT_EQ(std::vector<std::string>(codex.begin(), codex.begin() + 3),
              (std::vector<std::string>{"com.openai.codex", "com.openai.chat", "com.mitchellh.ghostty"}));
    EXPECT_EQ(std::vector<std::string>(claude.begin(), claude.begin() + 2),
              (std::vector<std::string>{"com.anthropic.claudefordesktop", "com.mitchellh.ghostty"}));
    // Any text other than "codex" selects Claude's list.
    EXPECT_EQ(focusCandidates("anything"), claude);
    EXPECT_EQ(std::count(claude.begin(), claude.end(), "com.openai.codex"), 0);
    // The macOS identities keep their order among the Linux ones.
    const std::vector<std::string> macOrder{"com.mitchellh.ghostty", "com.googlecode.iterm2", "dev.warp.Warp-Stable",
                                            "com.apple.Terminal", "com.microsoft.VSCode",
                                            "com.todesktop.230313mzl4w4u92", "com.exafunction.windsurf", "dev.zed.Zed"};
    // Filtering keeps the list's order, so a moved, missing or repeated macOS identity makes the
    // comparison fail.
    std::vector<std::string> found;
    std::copy_if(claude.begin(), claude.end(), std::back_inserter(found),
                 [&](const std::string& id) { return std::find(macOrder.begin(), macOrder.end(), id) != macOrder.end(); });
    EXPECT_EQ(found, macOrder);
}

TEST(AgentLastPathComponentTest, TheFolderNameOfAPath) {
    const std::pair<const char*, const char*> cases[] = {
        {"/home/a/notes", "notes"}, {"/home/a/notes/", "notes"}, {"notes", "notes"}, {"/", "/"}, {"", ""}, {"//x//", "x"}};
    // For "//x//" the trailing slashes go first, leaving "//x", and the text after its last slash
    // is "x". The root keeps its slash and an empty path stays empty.
    for (const auto& [path, name] : cases) EXPECT_EQ(lastPathComponent(path), name) << path;
}

TEST_F(AgentWindowFocusTest, TheWindowNamingTheProjectIsRaised) {
    focus.focusAgent("claude", "notes");
    // Ghostty is tried first and has no such window; XTerm's first match wins, case ignored.
    EXPECT_EQ(windows.activatedWindows, (std::vector<std::uint64_t>{201}));
    EXPECT_TRUE(windows.activatedApplications.empty());
}

TEST_F(AgentWindowFocusTest, TheEarlierTerminalInTheListIsTriedFirst) {
    // Now both terminals have a match. Ghostty's window 103 wins although the workspace lists
    // XTerm first.
    windows.windows[10].push_back({103, "NOTES — claude"});
    focus.focusAgent("claude", "notes");
    EXPECT_EQ(windows.activatedWindows, (std::vector<std::uint64_t>{103}));
}

TEST_F(AgentWindowFocusTest, WithoutAMatchOrAProjectTheFirstCandidateIsActivated) {
    struct Case {
        const char* name;
        std::optional<std::string> project;
        bool trusted;
    } cases[] = {
        {"no window names it", "payments", true},
        {"no project folder", std::nullopt, true},
        {"an empty project name", "", true},
        // Without the accessibility permission the titles are not looked at.
        {"not trusted", "notes", false},
    };
    for (const auto& c : cases) {
        // The fakes record across calls, so each case starts with empty records.
        windows.activatedWindows.clear();
        windows.activatedApplications.clear();
        trust.setTrusted(c.trusted);
        focus.focusAgent("claude", c.project);
        EXPECT_TRUE(windows.activatedWindows.empty()) << c.name;
        // Process 10 is Ghostty, the first candidate, though XTerm was launched before it. In the
        // untrusted case window 201 would match, but its title must not be used.
        EXPECT_EQ(windows.activatedApplications, (std::vector<std::int32_t>{10})) << c.name;
    }
}

TEST_F(AgentWindowFocusTest, CodexPrefersItsOwnProgram) {
    // Launched last, yet ahead of the terminals in the Codex list.
    workspace.launch(app(40, "com.openai.chat"));
    windows.windows[40] = {{401, "ChatGPT"}};
    focus.focusAgent("codex", "notes");
    // The desktop program has no window of the project; the terminal does.
    EXPECT_EQ(windows.activatedWindows, (std::vector<std::uint64_t>{201}));
    // Only the window record needs clearing, as raising a window left no application activation
    // behind.
    windows.activatedWindows.clear();
    focus.focusAgent("codex", std::nullopt);
    EXPECT_EQ(windows.activatedApplications, (std::vector<std::int32_t>{40}));
    // Claude Code does not look for ChatGPT.
    focus.focusAgent("claude", std::nullopt);
    // The record still holds 40 from the call before; 10 is what this call added.
    EXPECT_EQ(windows.activatedApplications, (std::vector<std::int32_t>{40, 10}));
}

TEST_F(AgentWindowFocusTest, NothingHappensWithoutARunningCandidate) {
    // Ends both terminals, each by a different call of the fake. Firefox still runs, so this also
    // shows that an application outside the list is no fallback.
    workspace.terminate(10);
    workspace.markTerminated(20);
    focus.focusAgent("claude", "notes");
    focus.focusAgent("claude", std::nullopt);
    EXPECT_TRUE(windows.activatedWindows.empty());
    EXPECT_TRUE(windows.activatedApplications.empty());
}

}  // namespace
}  // namespace velmar::agents
