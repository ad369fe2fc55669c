#pragma once

#include "app/controller/workspace_windows.h"
#include "app/workspace/workspace_navigation.h"
#include "platform/desktop/application_activation.h"
#include "platform/log/logger.h"

namespace velmar {

// The owner of the application's plain windows (the workspace and the diagnostics window) and
// of the workspace's navigation. The windows themselves are not built yet: showing one sets the
// navigation and brings the application forward, and logs that the window is missing.
// Main thread.
class AppWindows final : public WorkspaceWindows {
public:
    explicit AppWindows(platform::ApplicationActivation& activation) : activation_(activation) {}

    // The page switches also when the window is already open.
    void showWorkspace(WorkspaceRoute route) override;
    // At the current page, with the pane over it.
    void showSettings(SettingsPane pane) override;
    // The diagnostics window, opened from the developer pane.
    void showLatencyWindow();

    WorkspaceNavigation& navigation() { return navigation_; }
    const WorkspaceNavigation& navigation() const { return navigation_; }

private:
    void presentWorkspace();

    platform::ApplicationActivation& activation_;
    WorkspaceNavigation navigation_;
    platform::Logger log_{"cz.tavrin.dictation.poc", "windows"};
};

}  // namespace velmar
