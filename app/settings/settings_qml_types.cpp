#include "app/settings/settings_qml_types.h"

#include <mutex>

#include <QQmlEngine>
#include <QString>

#include "app/workspace/design/design_qml_types.h"
// 37a
// 37b
// 37c
#include "app/settings/dictation_pane_model.h"
#include "app/settings/writing_pane_model.h"
// 37d
// 37e

namespace velmar::settings {

void registerSettingsQmlTypes() {
    design::registerDesignQmlTypes();
    static std::once_flag once;
    std::call_once(once, [] {
        // 37a
        // 37b
        // 37c
        qmlRegisterType<WritingPaneModel>(kSettingsNativeUri, 1, 0, "WritingPaneModel");
        qmlRegisterType<DictationPaneModel>(kSettingsNativeUri, 1, 0, "DictationPaneModel");
        // 37d
        // 37e
    });
}

QUrl settingsComponentUrl(const char* fileName) {
    registerSettingsQmlTypes();
    return QUrl(QStringLiteral("qrc:/qt/qml/Velmar/Settings/") + QString::fromUtf8(fileName));
}

}  // namespace velmar::settings
