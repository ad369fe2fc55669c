#include "app/workspace/workspace_qml_types.h"

#include <mutex>

#include <QQmlEngine>
#include <QString>

#include "app/workspace/design/design_qml_types.h"
#include "app/onboarding/onboarding_qml_types.h"
#include "app/workspace/library/library_qml_types.h"
// shell
#include "app/workspace/workspace_shell_model.h"
// dashboard and history
#include "app/workspace/line_limited_text.h"
#include "app/workspace/text_line_spacing.h"
// statistics
#include "app/workspace/stats/dashboard_motion.h"
#include "app/workspace/stats/dashboard_stats.h"

namespace velmar::workspace {

void registerWorkspaceQmlTypes() {
    // The library pages are the workspace's; they bring the settings and design types.
    library::registerLibraryQmlTypes();
    // The sign-in screen and the onboarding fill the window before the workspace does.
    onboarding::registerOnboardingQmlTypes();
    static std::once_flag once;
    std::call_once(once, [] {
        // shell
        qmlRegisterUncreatableType<WorkspaceShellModel>(kWorkspaceNativeUri, 1, 0, "WorkspaceShellModel",
                                                        QStringLiteral("given by the window"));
        // dashboard and history
        qmlRegisterType<TextLineSpacing>(kWorkspaceNativeUri, 1, 0, "TextLineSpacing");
        qmlRegisterType<LineLimitedText>(kWorkspaceNativeUri, 1, 0, "LineLimitedText");
        // statistics
        qmlRegisterType<GaugeReveal>(kWorkspaceNativeUri, 1, 0, "GaugeReveal");
        qmlRegisterType<CountUpRun>(kWorkspaceNativeUri, 1, 0, "CountUpRun");
        qmlRegisterUncreatableType<DashboardStats>(kWorkspaceNativeUri, 1, 0, "DashboardStats",
                                                   QStringLiteral("made by the overview page"));
    });
}

QUrl workspaceComponentUrl(const char* fileName) {
    registerWorkspaceQmlTypes();
    return QUrl(QStringLiteral("qrc:/qt/qml/Velmar/Workspace/") + QString::fromUtf8(fileName));
}

}  // namespace velmar::workspace
