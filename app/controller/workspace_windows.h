#pragma once

namespace velmar {

enum class WorkspaceRoute { overview, dictionary, styles, snippets };
enum class SettingsPane { dictation, writing, account, privacy, insights, developer };

// How the controller opens the application's own windows.
class WorkspaceWindows {
public:
    virtual ~WorkspaceWindows() = default;
    virtual void showWorkspace(WorkspaceRoute route) = 0;
    // The workspace at its current route with the settings pane over it.
    virtual void showSettings(SettingsPane pane) = 0;
};

}  // namespace velmar
