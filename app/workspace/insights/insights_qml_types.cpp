#include "app/workspace/insights/insights_qml_types.h"

#include <mutex>

#include <QQmlEngine>
#include <QString>

#include "app/workspace/design/design_qml_types.h"
// 39d
#include "app/workspace/insights/dictation_insights_model.h"
// 39e

namespace velmar::insights {

void registerInsightsQmlTypes() {
    design::registerDesignQmlTypes();
    static std::once_flag once;
    std::call_once(once, [] {
        // 39d
        qmlRegisterType<DictationInsightsModel>(kInsightsNativeUri, 1, 0, "DictationInsightsModel");
        qmlRegisterSingletonType<InsightsRules>(kInsightsNativeUri, 1, 0, "InsightsRules",
                                                [](QQmlEngine*, QJSEngine*) -> QObject* { return new InsightsRules; });
        // 39e
    });
}

QUrl insightsComponentUrl(const char* fileName) {
    registerInsightsQmlTypes();
    return QUrl(QStringLiteral("qrc:/qt/qml/Velmar/Insights/") + QString::fromUtf8(fileName));
}

}  // namespace velmar::insights
