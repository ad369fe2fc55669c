#include "app/workspace/workspace_qml_types.h"

#include <mutex>

#include <QQmlEngine>
#include <QString>

#include "app/workspace/design/design_qml_types.h"
#include "app/workspace/stats/dashboard_motion.h"
#include "app/workspace/stats/dashboard_stats.h"

namespace velmar::workspace {

void registerWorkspaceQmlTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        // statistics
        qmlRegisterType<GaugeReveal>(kWorkspaceNativeUri, 1, 0, "GaugeReveal");
        qmlRegisterType<CountUpRun>(kWorkspaceNativeUri, 1, 0, "CountUpRun");
        qmlRegisterUncreatableType<DashboardStats>(kWorkspaceNativeUri, 1, 0, "DashboardStats",
                                                   QStringLiteral("made by the overview page"));
    });
}

QUrl workspaceComponentUrl(const char* fileName) {
    design::registerDesignQmlTypes();
    registerWorkspaceQmlTypes();
    return QUrl(QStringLiteral("qrc:/qt/qml/Velmar/Workspace/") + QString::fromUtf8(fileName));
}

}  // namespace velmar::workspace
