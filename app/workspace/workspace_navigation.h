#pragma once

#include <optional>
#include <string_view>

#include <QObject>

#include "app/controller/workspace_windows.h"

namespace velmar {

std::string_view rawValue(WorkspaceRoute route);
std::string_view rawValue(SettingsPane pane);

// Where the workspace window is: its page and the settings pane open over it. Main thread.
class WorkspaceNavigation : public QObject {
    Q_OBJECT
    Q_PROPERTY(int route READ routeIndex NOTIFY routeChanged)
    Q_PROPERTY(int settingsPane READ settingsPaneIndex NOTIFY settingsPaneChanged)

public:
    explicit WorkspaceNavigation(QObject* parent = nullptr) : QObject(parent) {}

    WorkspaceRoute route() const { return route_; }
    void setRoute(WorkspaceRoute route);
    const std::optional<SettingsPane>& settingsPane() const { return settingsPane_; }
    // A pane opens over the current page; none closes it.
    void setSettingsPane(std::optional<SettingsPane> pane);

    // For the views: the enumerators' positions, -1 for no pane.
    int routeIndex() const { return static_cast<int>(route_); }
    int settingsPaneIndex() const { return settingsPane_ ? static_cast<int>(*settingsPane_) : -1; }

signals:
    void routeChanged();
    void settingsPaneChanged();

private:
    WorkspaceRoute route_ = WorkspaceRoute::overview;
    std::optional<SettingsPane> settingsPane_;
};

}  // namespace velmar
