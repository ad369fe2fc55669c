/*
 * Turns the state of the app into what the workspace window shows: which screen is open, its
 * titles and symbols, the settings pane and the account lines. The functions keep no state, so the
 * same input gives the same answer and callers can ask again after each change. Sign-in comes
 * before onboarding, and onboarding before the workspace.
 */
#include "app/workspace/rules/workspace_shell_rules.h"

#include <algorithm>

#include "core/account/leaderboard.h"
#include "platform/text/text.h"

namespace velmar::workspace {

// The switch has no default; the empty result after it is for a value outside the enum. The symbol
// and the subtitle work the same way.
std::string_view routeTitle(WorkspaceRoute route) {
    switch (route) {
        case WorkspaceRoute::overview: return "Přehled";
        case WorkspaceRoute::dictionary: return "Slovník";
        case WorkspaceRoute::styles: return "Styly";
        case WorkspaceRoute::snippets: return "Textové zkratky";
    }
    return {};
}

std::string_view routeSymbol(WorkspaceRoute route) {
    switch (route) {
        case WorkspaceRoute::overview: return "square.grid.2x2";
        case WorkspaceRoute::dictionary: return "character.book.closed";
        case WorkspaceRoute::styles: return "slider.horizontal.3";
        case WorkspaceRoute::snippets: return "text.quote";
    }
    return {};
}

std::string_view routeSubtitle(WorkspaceRoute route) {
    switch (route) {
        case WorkspaceRoute::overview: return "Vaše myšlenky v hlavní roli.";
        case WorkspaceRoute::dictionary: return "Slova a názvy, kterým má Velmar rozumět.";
        case WorkspaceRoute::styles: return "Váš hlas. Přesně ten správný tón.";
        case WorkspaceRoute::snippets: return "Pár slov místo celého odstavce.";
    }
    return {};
}

bool accountRequired(const GateInputs& in) { return in.accountCredentialMode && !in.signedIn; }

bool needsOnboarding(const GateInputs& in) {
    return !in.permissionsGranted || !in.hotkeyActive || !in.onboardingFinished;
}

// Does not look at onboardingFinished: with permissions, hotkey and account in place this is true
// even while shellContent still returns onboarding.
bool workspaceReady(const GateInputs& in) { return !accountRequired(in) && in.permissionsGranted && in.hotkeyActive; }

ShellContent shellContent(const GateInputs& in) {
    if (accountRequired(in)) return ShellContent::signIn;
    if (needsOnboarding(in)) return ShellContent::onboarding;
    return ShellContent::workspace;
}

// A profile name of blanks only counts as missing and gives way to the account's name. The result
// is empty when neither exists, and headingTitle then shows the plain route title.
std::string displayName(std::string_view profileName, const std::optional<std::string>& accountDisplayName) {
    std::string name = platform::text::trimmingWhitespaceAndNewlines(profileName);
    if (!name.empty()) return name;
    return accountDisplayName.value_or(std::string());
}

std::string headingTitle(WorkspaceRoute route, std::string_view displayName) {
    if (route == WorkspaceRoute::overview && !displayName.empty()) {
        return "Ahoj, " + std::string(displayName) + ".";
    }
    return std::string(routeTitle(route));
}

std::string_view statusLabel(DictationState state) { return isBusy(state) ? label(state) : "Připraveno"; }

// Leaves a margin until the upper limit is reached: an area of 1000 by 700 gives 928 by 640.
Size settingsModalSize(Size area) {
    return {std::min(area.width - 72, 940.0), std::min(area.height - 56, 640.0)};
}

std::optional<SettingsPane> toggledSettings(const std::optional<SettingsPane>& open) {
    if (open) return std::nullopt;
    return SettingsPane::dictation;
}

std::optional<SettingsPane> gatedSettings(bool required, const std::optional<SettingsPane>& open) {
    // With nothing open the comparison is also true, so the result stays empty; only the account
    // pane survives the gate.
    if (required && open != SettingsPane::account) return std::nullopt;
    return open;
}

std::string editingNickname(std::string_view value) {
    const std::string full = LeaderboardPolicy::sanitizedNickname(value);
    if (full.empty()) return full;
    // A letter typed next lands after a space exactly when the value's kept scalars end in one
    // and there is room for it; only then the space is worth keeping.
    const std::string probe = LeaderboardPolicy::sanitizedNickname(std::string(value) + "x");
    if (probe == full + " x") return full + " ";
    return full;
}

std::string profileTooltip(bool signedIn, const std::optional<std::string>& sessionEmail) {
    if (!signedIn) return "Přihlásit se";
    return "Účet " + sessionEmail.value_or(std::string());
}

// The name falls back from the loaded snapshot to the session e-mail and then to a fixed text. The
// e-mail is the detail only until the snapshot loads, so before that it can appear in both lines.
IdentityLines identityLines(bool signedIn, bool snapshotLoaded, const std::optional<std::string>& snapshotDisplayName,
                            const std::optional<std::string>& sessionEmail) {
    if (!signedIn) return {"Nepřihlášeno", std::string("Přihlaste se e-mailem – bez hesla.")};
    IdentityLines lines;
    if (snapshotLoaded && snapshotDisplayName) {
        lines.name = *snapshotDisplayName;
    } else if (sessionEmail) {
        lines.name = *sessionEmail;
    } else {
        lines.name = "Přihlášeno";
    }
    if (!snapshotLoaded) lines.detail = sessionEmail.value_or(std::string());
    return lines;
}

}  // namespace velmar::workspace
