/*
 * Connects the application's life cycle to its windows and to the controller, which it reaches
 * through callbacks in `targets_`. A normal launch starts the controller, gathers the state for
 * `decideLaunch` and opens at most one window; a preview shows the workspace and never gets that
 * far. Callbacks may be left unset and are checked before use, except `relaunch`, which gets a
 * default.
 */
#include "app/shell/app_delegate.h"

#include <utility>

#include "app/shell/launch_decision.h"
#include "app/support/workspace_preview.h"

namespace velmar {

AppDelegate::AppDelegate(Targets targets, AppWindows& windows, Launch launch)
    : targets_(std::move(targets)), windows_(windows), launch_(std::move(launch)) {
    // Filled in here so that `relaunch()` can call it without a check.
    if (!targets_.relaunch) targets_.relaunch = [] { return relaunchApplication(); };
}

bool AppDelegate::isPreview() const {
    return isWorkspacePreview(launch_.bundleIdentifier, launch_.arguments);
}

void AppDelegate::setRegularActivationPolicy() {
    // A Linux application is always a regular one with its own windows and task-bar entries:
    // there is no policy to switch.
}

void AppDelegate::applicationDidFinishLaunching() {
    setRegularActivationPolicy();
    if (isPreview()) {
        windows_.showWorkspace(WorkspaceRoute::overview);
        return;
    }
    // Comes before the inputs are gathered, so the callbacks below report the state after the
    // start.
    if (targets_.startController) targets_.startController();

    LaunchInputs inputs;
    inputs.bundleIdentifier = launch_.bundleIdentifier;
    inputs.arguments = launch_.arguments;
    inputs.loginItemLaunch = isLoginItemLaunch(launch_.arguments);
    if (targets_.credentialMode) inputs.credentialMode = targets_.credentialMode();
    // An unset callback counts as signed out, and on the next line as permissions not granted.
    inputs.accountSignedIn = targets_.accountPhase && targets_.accountPhase().isSignedIn();
    inputs.allPermissionsGranted = targets_.allGranted && targets_.allGranted();

    switch (decideLaunch(inputs).window) {
        case LaunchWindow::none: break;
        case LaunchWindow::workspaceOverview: windows_.showWorkspace(WorkspaceRoute::overview); break;
        case LaunchWindow::accountSettings: windows_.showSettings(SettingsPane::account); break;
        case LaunchWindow::dictationSettings: windows_.showSettings(SettingsPane::dictation); break;
    }
}

void AppDelegate::openURLs(const std::vector<std::string>& urls) {
    for (const std::string& url : urls) {
        if (targets_.handleDeepLink && targets_.handleDeepLink(url)) {
            // The route is read after the link was handled, so the handler can choose it. A link
            // that is not handled opens no window.
            windows_.showWorkspace(windows_.navigation().route());
        }
    }
}

bool AppDelegate::applicationShouldHandleReopen() {
    windows_.showWorkspace(WorkspaceRoute::overview);
    return true;
}

void AppDelegate::applicationWillTerminate() {
    if (targets_.terminateController) targets_.terminateController();
}

// The new instance is requested first. If that fails, the error is passed on and this one keeps
// running with its controller intact; only on success is the controller ended, and then the
// application.
void AppDelegate::relaunch() {
    const RelaunchOutcome outcome = targets_.relaunch();
    if (outcome.error) {
        if (targets_.setLastError) targets_.setLastError(*outcome.error);
        return;
    }
    if (targets_.terminateController) targets_.terminateController();
    if (targets_.quitApplication) targets_.quitApplication();
}

}  // namespace velmar
