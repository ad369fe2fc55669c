#include "app/settings/settings_qml_types.h"

#include <mutex>

#include <QQmlEngine>
#include <QString>

#include "app/workspace/design/design_qml_types.h"
// 37a
// 37b
// 37c
// 37d
// 37e
#include "app/settings/developer_pane_model.h"
#include "app/stores/debug_view_model.h"

namespace velmar::settings {

void registerSettingsQmlTypes() {
    design::registerDesignQmlTypes();
    static std::once_flag once;
    std::call_once(once, [] {
        // 37a
        // 37b
        // 37c
        // 37d
        // 37e
        qmlRegisterType<DeveloperPaneModel>(kSettingsNativeUri, 1, 0, "DeveloperPaneModel");
        qmlRegisterType<DebugViewModel>(kSettingsNativeUri, 1, 0, "DebugViewModel");
    });
}

QUrl settingsComponentUrl(const char* fileName) {
    registerSettingsQmlTypes();
    return QUrl(QStringLiteral("qrc:/qt/qml/Velmar/Settings/") + QString::fromUtf8(fileName));
}

}  // namespace velmar::settings
