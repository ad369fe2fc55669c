/*
 * Gives pages and panes their text names and moves the workspace between them. A setter stores the
 * new value before it signals, so a listener that reads it back gets the new one. Setting the
 * current value signals nothing.
 */
#include "app/workspace/workspace_navigation.h"

namespace velmar {

std::string_view rawValue(WorkspaceRoute route) {
    switch (route) {
        case WorkspaceRoute::overview: return "overview";
        case WorkspaceRoute::dictionary: return "dictionary";
        case WorkspaceRoute::styles: return "styles";
        case WorkspaceRoute::snippets: return "snippets";
    }
    // Reached only by a value outside the enumerators, which is then named like the starting page.
    return "overview";
}

std::string_view rawValue(SettingsPane pane) {
    switch (pane) {
        case SettingsPane::dictation: return "dictation";
        case SettingsPane::writing: return "writing";
        case SettingsPane::account: return "account";
        case SettingsPane::privacy: return "privacy";
        case SettingsPane::insights: return "insights";
        case SettingsPane::developer: return "developer";
    }
    return "dictation";
}

void WorkspaceNavigation::setRoute(WorkspaceRoute route) {
    if (route_ == route) return;
    route_ = route;
    emit routeChanged();
}

void WorkspaceNavigation::setSettingsPane(std::optional<SettingsPane> pane) {
    if (settingsPane_ == pane) return;
    settingsPane_ = pane;
    emit settingsPaneChanged();
}

}  // namespace velmar
