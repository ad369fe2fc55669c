/*
 * Makes each window on its first showing, keeps it for later ones, and asks for activation every
 * time, even when there is no maker and only a notice is logged.
 */
#include "app/shell/app_windows.h"

#include <string>

namespace velmar {

void AppWindows::showWorkspace(WorkspaceRoute route) {
    navigation_.setRoute(route);
    presentWorkspace();
}

void AppWindows::showSettings(SettingsPane pane) {
    presentWorkspace();
    // Set after presenting, so a window made by this very call already exists when the pane change
    // is announced.
    navigation_.setSettingsPane(pane);
}

void AppWindows::showLatencyWindow() {
    if (!latencyWindow_ && makeLatencyWindow_) latencyWindow_ = makeLatencyWindow_();
    if (latencyWindow_) {
        latencyWindow_->present();
    } else {
        log_.notice("diagnostics window not built yet");
    }
    activation_.activateIgnoringOtherApps();
}

void AppWindows::presentWorkspace() {
    // Without a maker the pointer stays null, so a maker set later takes effect at the next
    // showing.
    if (!workspaceWindow_ && makeWorkspaceWindow_) workspaceWindow_ = makeWorkspaceWindow_(navigation_);
    if (workspaceWindow_) {
        workspaceWindow_->present();
    } else {
        log_.notice("workspace window not built yet: route %{public}s", std::string(rawValue(navigation_.route())));
    }
    activation_.activateIgnoringOtherApps();
}

}  // namespace velmar
