#pragma once

// Header-only: the library glob takes every .cpp.

#include <string>
#include <vector>

#include "app/settings/app_settings.h"
#include "app/settings/testing/recording_defaults.h"
#include "app/workspace/workspace_navigation.h"
#include "app/workspace/workspace_shell_model.h"
#include "platform/desktop/login_item.h"

namespace velmar::workspacetest {

// A shell model over real settings in memory, its account actions recorded.
struct ShellFixture {
    explicit ShellFixture(CredentialMode mode = CredentialMode::developerKey) {
        settings.setCredentialMode(mode);
    }

    // Everything granted and the hotkey working, the onboarding done: the workspace shows.
    void ready() {
        defaults.seed("onboardingFinished", true);
        defaults.seed("onboardingMigrated", true);
        shell.setPermissionsGranted(true);
        shell.setHotkeyActive(true);
    }

    settingstest::RecordingDefaults defaults;
    platform::InMemoryLoginItem loginItem;
    AppSettings settings{defaults, loginItem};
    WorkspaceNavigation navigation;
    std::vector<std::string> nicknamesSent;
    int signOuts = 0;
    WorkspaceShellModel shell{navigation, settings, defaults,
                              {.updateNickname = [this](const std::string& name) { nicknamesSent.push_back(name); },
                               .signOut = [this] { ++signOuts; }}};
};

}  // namespace velmar::workspacetest
