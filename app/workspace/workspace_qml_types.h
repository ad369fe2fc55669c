#pragma once

#include <QUrl>

namespace velmar::workspace {

// The C++ types the workspace's QML imports as "Velmar.Workspace.Native".
inline constexpr const char* kWorkspaceNativeUri = "Velmar.Workspace.Native";

// Registers them, once per process; before the first engine loads a workspace view.
void registerWorkspaceQmlTypes();

// The address of a file of the workspace module, such as "DashboardGauge.qml"; registers the
// types (and the design system's) first.
QUrl workspaceComponentUrl(const char* fileName);

}  // namespace velmar::workspace
