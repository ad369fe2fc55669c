#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/controller/workspace_windows.h"
#include "core/policies/dictation_state_machine.h"

namespace velmar::workspace {

inline constexpr WorkspaceRoute kRoutes[] = {WorkspaceRoute::overview, WorkspaceRoute::dictionary,
                                             WorkspaceRoute::styles, WorkspaceRoute::snippets};

std::string_view routeTitle(WorkspaceRoute route);
std::string_view routeSymbol(WorkspaceRoute route);
std::string_view routeSubtitle(WorkspaceRoute route);

// What decides the window's content.
struct GateInputs {
    bool accountCredentialMode = false;  // the credential mode is `account`
    bool signedIn = false;
    bool permissionsGranted = false;
    bool hotkeyActive = false;
    bool onboardingFinished = false;
};

enum class ShellContent { signIn, onboarding, workspace };

bool accountRequired(const GateInputs& in);
bool needsOnboarding(const GateInputs& in);
bool workspaceReady(const GateInputs& in);
ShellContent shellContent(const GateInputs& in);

// The trimmed profile name, else the account's display name as it is, else empty.
std::string displayName(std::string_view profileName, const std::optional<std::string>& accountDisplayName);

// "Ahoj, <name>." on the overview when there is a name; the route's title otherwise.
std::string headingTitle(WorkspaceRoute route, std::string_view displayName);

// The pill's text: the state's label while busy, "Připraveno" otherwise.
std::string_view statusLabel(DictationState state);

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};
// The settings modal inside the area the root occupies.
Size settingsModalSize(Size area);

// The settings row: closed opens the dictation pane, any open pane closes.
std::optional<SettingsPane> toggledSettings(const std::optional<SettingsPane>& open);

// The account gate: while an account is required only the account pane may stay open.
std::optional<SettingsPane> gatedSettings(bool accountRequired, const std::optional<SettingsPane>& open);

// The name field while it is being edited: the nickname rule, except that one space after the
// last word survives, so that a second word can be typed. Confirming applies the full rule.
std::string editingNickname(std::string_view value);

// The profile button's tooltip.
std::string profileTooltip(bool signedIn, const std::optional<std::string>& sessionEmail);

// The popover's identity lines; `detail` is absent when there is no second line.
struct IdentityLines {
    std::string name;
    std::optional<std::string> detail;
    bool operator==(const IdentityLines&) const = default;
};
IdentityLines identityLines(bool signedIn, bool snapshotLoaded, const std::optional<std::string>& snapshotDisplayName,
                            const std::optional<std::string>& sessionEmail);

}  // namespace velmar::workspace
