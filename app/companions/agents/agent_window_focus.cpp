/*
 * Picks the running application and window to bring forward for an agent. focusAgent puts the
 * running applications in the order of focusCandidates, then lets raiseWindow search the window
 * titles of one after another until a title names the project. Without a match, the first
 * application collected is activated as a whole.
 */
#include "app/companions/agents/agent_window_focus.h"

#include "platform/text/text.h"

namespace velmar::agents {
namespace {

std::vector<std::string> withShared(std::vector<std::string> own) {
    static const char* const shared[] = {
        // Ghostty, the same identity on both systems.
        "com.mitchellh.ghostty",
        "com.googlecode.iterm2",
        "dev.warp.Warp-Stable", "dev.warp.Warp",
        // The system's terminal; on Linux the desktops' own terminals.
        "com.apple.Terminal", "org.gnome.Terminal", "org.gnome.Console", "org.gnome.Ptyxis", "org.kde.konsole",
        "konsole", "xfce4-terminal", "Xfce4-terminal", "com.gexperts.Tilix", "kitty", "Alacritty",
        "org.wezfurlong.wezterm", "XTerm",
        "com.microsoft.VSCode", "code", "com.visualstudio.code", "Code",
        // Cursor.
        "com.todesktop.230313mzl4w4u92", "cursor", "Cursor",
        "com.exafunction.windsurf", "windsurf", "Windsurf",
        "dev.zed.Zed",
    };
    // Appended after the agent's own programs, as an earlier place in the list means preference.
    own.insert(own.end(), std::begin(shared), std::end(shared));
    return own;
}

}  // namespace

const std::vector<std::string>& focusCandidates(std::string_view agent) {
    // Both lists are built once, on the first call, so the returned reference stays valid for
    // later callers.
    static const std::vector<std::string> codex = withShared({"com.openai.codex", "com.openai.chat"});
    static const std::vector<std::string> claude = withShared({"com.anthropic.claudefordesktop"});
    return agent == "codex" ? codex : claude;
}

std::string lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // The loop above leaves one character, so "/" and "//" both end here and give "/" instead of
    // an empty name.
    if (path == "/") return std::string(path);
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

AgentWindowFocus::AgentWindowFocus(platform::Workspace& workspace, platform::WindowActivation& windows,
                                   platform::AccessibilityTrust& trust)
    : workspace_(workspace), windows_(windows), trust_(trust) {}

void AgentWindowFocus::focusAgent(std::string_view agent, const std::optional<std::string>& project) {
    const auto running = workspace_.runningApplications();
    std::vector<platform::RunningApplication> collected;
    // The candidates form the outer loop, so their order decides and not the workspace's. The
    // comparison is exact, which is why the list holds both "code" and "Code".
    for (const auto& candidate : focusCandidates(agent)) {
        for (const auto& application : running) {
            if (!application.terminated && application.bundleIdentifier == candidate) collected.push_back(application);
        }
    }
    if (collected.empty()) return;
    // An empty name would be found in every title and raise an arbitrary window.
    if (project && !project->empty()) {
        for (const auto& application : collected) {
            // The window manager's activation of that window brings its application forward
            // with it: nothing more to activate.
            if (raiseWindow(application, *project)) return;
        }
    }
    windows_.activateApplication(collected.front().processIdentifier);
}

bool AgentWindowFocus::raiseWindow(const platform::RunningApplication& application, const std::string& title) {
    // Never asks the user: without the permission there is just no window to choose.
    if (!trust_.isTrusted()) return false;
    const std::string wanted = platform::text::lowercased(title);
    for (const auto& window : windows_.windowsOf(application.processIdentifier)) {
        // Untitled windows are skipped. The match is a substring, so "notes" also accepts
        // "notes-old".
        if (!window.title || platform::text::lowercased(*window.title).find(wanted) == std::string::npos) continue;
        windows_.activateWindow(window.id);
        return true;
    }
    return false;
}

}  // namespace velmar::agents
