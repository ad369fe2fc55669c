#pragma once

#include <QUrl>

namespace velmar::workspace {

// The C++ types and rules that the workspace's QML imports as "Velmar.Workspace.Native".
inline constexpr const char* kWorkspaceNativeUri = "Velmar.Workspace.Native";

// Registers them (and the design system's), once per process; before the first engine loads a
// workspace view.
void registerWorkspaceQmlTypes();

// The address of a file of the workspace module, such as "WorkspaceView.qml"; registers the types first.
QUrl workspaceComponentUrl(const char* fileName);

}  // namespace velmar::workspace
