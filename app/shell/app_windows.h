#pragma once

#include <functional>
#include <memory>

#include "app/controller/workspace_windows.h"
#include "app/shell/workspace_window.h"
#include "app/workspace/workspace_navigation.h"
#include "platform/desktop/application_activation.h"
#include "platform/log/logger.h"

namespace velmar {

// The owner of the application's plain windows (the workspace and the diagnostics window) and
// of the workspace's navigation. The workspace window is made on its first showing by the maker
// given once the controller exists; without one, showing it only logs. Main thread.
class AppWindows final : public WorkspaceWindows {
public:
    explicit AppWindows(platform::ApplicationActivation& activation) : activation_(activation) {}

    // The page switches also when the window is already open.
    void showWorkspace(WorkspaceRoute route) override;
    // At the current page, with the pane over it.
    void showSettings(SettingsPane pane) override;
    // The diagnostics window, opened from the developer pane; made on its first showing.
    void showLatencyWindow();

    using WorkspaceWindowMaker = std::function<std::unique_ptr<WorkspaceWindowHost>(WorkspaceNavigation&)>;
    void setWorkspaceWindowMaker(WorkspaceWindowMaker make) { makeWorkspaceWindow_ = std::move(make); }
    // Null until the workspace was first shown.
    WorkspaceWindowHost* workspaceWindow() const { return workspaceWindow_.get(); }

    using LatencyWindowMaker = std::function<std::unique_ptr<WorkspaceWindowHost>()>;
    void setLatencyWindowMaker(LatencyWindowMaker make) { makeLatencyWindow_ = std::move(make); }
    // Null until the diagnostics window was first shown.
    WorkspaceWindowHost* latencyWindow() const { return latencyWindow_.get(); }

    WorkspaceNavigation& navigation() { return navigation_; }
    const WorkspaceNavigation& navigation() const { return navigation_; }

private:
    void presentWorkspace();

    platform::ApplicationActivation& activation_;
    WorkspaceNavigation navigation_;
    WorkspaceWindowMaker makeWorkspaceWindow_;
    std::unique_ptr<WorkspaceWindowHost> workspaceWindow_;
    LatencyWindowMaker makeLatencyWindow_;
    std::unique_ptr<WorkspaceWindowHost> latencyWindow_;
    platform::Logger log_{"cz.tavrin.dictation.poc", "windows"};
};

}  // namespace velmar
