#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/controller/account_controlling.h"
#include "app/settings/credential_mode.h"
#include "app/shell/app_windows.h"
#include "app/shell/relaunch.h"

namespace velmar {

// The application-level events: launch finished, links to open, reopen, termination, and the
// restart of the permission screens. It reaches the controller only through the targets, so a
// preview start never needs it started. Main thread.
class AppDelegate {
public:
    struct Targets {
        std::function<void()> startController;
        std::function<void()> terminateController;
        std::function<bool(const std::string& url)> handleDeepLink;
        // Read after the controller has started.
        std::function<CredentialMode()> credentialMode;
        std::function<AccountPhase()> accountPhase;
        std::function<bool()> allGranted;
        std::function<void(std::string message)> setLastError;
        // Asks the application to quit, once the controller has terminated.
        std::function<void()> quitApplication;
        // Starts the program again once this process is gone; relaunchApplication() by default.
        std::function<RelaunchOutcome()> relaunch;
    };

    struct Launch {
        std::optional<std::string> bundleIdentifier;
        std::vector<std::string> arguments;
    };

    AppDelegate(Targets targets, AppWindows& windows, Launch launch);

    // The launch decision: the preview shows the workspace only; a normal start starts the
    // controller and then picks the window the launch needs (none at login when nothing is
    // missing).
    void applicationDidFinishLaunching();
    // Each link the account handles shows the workspace at its current page; others are ignored.
    void openURLs(const std::vector<std::string>& urls);
    // A second start or a click on the application: the overview, whatever is open.
    bool applicationShouldHandleReopen();
    void applicationWillTerminate();
    // Closing the last window never quits: the application lives in the tray.
    bool applicationShouldTerminateAfterLastWindowClosed() const { return false; }

    // Restarts the application: on success the controller terminates and the application
    // quits; on failure the reason goes to the menu's error line and everything keeps running.
    void relaunch();

    bool isPreview() const;

private:
    void setRegularActivationPolicy();

    Targets targets_;
    AppWindows& windows_;
    Launch launch_;
};

}  // namespace velmar
