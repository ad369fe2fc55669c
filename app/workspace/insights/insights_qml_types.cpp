/*
 * Registers the insights pane's model with QML and builds the addresses of its components,
 * registering first so that a component loaded from such an address finds its types.
 */
#include "app/workspace/insights/insights_qml_types.h"

#include <mutex>

#include <QQmlEngine>
#include <QString>

#include "app/workspace/design/design_qml_types.h"
// 39d
// 39e
// 39c
#include "app/workspace/insights/insights_pane_model.h"

namespace velmar::insights {

void registerInsightsQmlTypes() {
    design::registerDesignQmlTypes();
    static std::once_flag once;
    // Callers on other threads wait here until the first has finished registering.
    std::call_once(once, [] {
        // 39d
        // 39e
        // 39c
        qmlRegisterType<InsightsPaneModel>(kInsightsNativeUri, 1, 0, "InsightsPaneModel");
    });
}

QUrl insightsComponentUrl(const char* fileName) {
    registerInsightsQmlTypes();
    return QUrl(QStringLiteral("qrc:/qt/qml/Velmar/Insights/") + QString::fromUtf8(fileName));
}

}  // namespace velmar::insights
