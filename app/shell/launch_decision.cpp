/*
 * Maps a launch's inputs to a decision through ordered early returns, with no state or side
 * effects.
 */
#include "app/shell/launch_decision.h"

#include <algorithm>

#include "app/support/workspace_preview.h"
#include "platform/desktop/login_item.h"

namespace velmar {

bool isLoginItemLaunch(const std::vector<std::string>& arguments) {
    return std::find(arguments.begin(), arguments.end(), platform::loginItemArgument) != arguments.end();
}

LaunchDecision decideLaunch(const LaunchInputs& inputs) {
    // Tested first, so a preview wins even over a login-item launch.
    if (isWorkspacePreview(inputs.bundleIdentifier, inputs.arguments)) {
        return {false, LaunchWindow::workspaceOverview};
    }
    if (!inputs.loginItemLaunch) return {true, LaunchWindow::workspaceOverview};
    // At login the application stays in the menu bar unless something needs the user.
    if (inputs.credentialMode == CredentialMode::account && !inputs.accountSignedIn) {
        return {true, LaunchWindow::accountSettings};
    }
    return {true, inputs.allPermissionsGranted ? LaunchWindow::none : LaunchWindow::dictationSettings};
}

}  // namespace velmar
