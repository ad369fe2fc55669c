#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/accessibility_trust.h"
#include "platform/desktop/window_activation.h"
#include "platform/desktop/workspace.h"

namespace velmar::agents {

// The applications that can host an agent ("codex", or any other text for Claude Code), by the
// identity the workspace reports, in the order they are tried: the agent's own desktop program,
// then the terminals and editors it runs in. The Linux identities (desktop-file ids and window
// classes) of an application follow its macOS one.
const std::vector<std::string>& focusCandidates(std::string_view agent);

// The last component of a folder path, a trailing slash ignored; empty for an empty path.
std::string lastPathComponent(std::string_view path);

// Brings the window in which an agent runs to the front. The monitor does not know that window:
// it tries the running applications that can host the agent and prefers the window whose title
// names the agent's project folder. Every failure is silent. Main thread.
class AgentWindowFocus {
public:
    AgentWindowFocus(platform::Workspace& workspace, platform::WindowActivation& windows,
                     platform::AccessibilityTrust& trust);

    // `project`: the name of the agent's project folder, when known.
    void focusAgent(std::string_view agent, const std::optional<std::string>& project);

    // Raises the application's first window whose title contains `title`, case ignored; false
    // when none does or the application's windows may not be looked at.
    bool raiseWindow(const platform::RunningApplication& application, const std::string& title);

private:
    platform::Workspace& workspace_;
    platform::WindowActivation& windows_;
    platform::AccessibilityTrust& trust_;
};

}  // namespace velmar::agents
