#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/credential_mode.h"

namespace velmar {

// The window a launch opens.
enum class LaunchWindow { none, workspaceOverview, accountSettings, dictationSettings };

// What the application does when launching has finished. A preview start shows only the
// workspace and never starts the controller.
struct LaunchDecision {
    bool startController = false;
    LaunchWindow window = LaunchWindow::none;

    bool operator==(const LaunchDecision&) const = default;
};

// The account, settings and permission values are those after the controller has started (the
// window is chosen after start-up).
struct LaunchInputs {
    std::optional<std::string> bundleIdentifier;
    std::vector<std::string> arguments;
    bool loginItemLaunch = false;
    CredentialMode credentialMode = CredentialMode::account;
    bool accountSignedIn = false;
    bool allPermissionsGranted = false;
};

// The login item starts the program with "--login-item" as a whole argument.
bool isLoginItemLaunch(const std::vector<std::string>& arguments);

LaunchDecision decideLaunch(const LaunchInputs& inputs);

}  // namespace velmar
