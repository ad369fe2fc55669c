/*
 * Makes the settings' models, the mark item and the sign-in rules available to QML under one
 * import, and builds the qrc address of a settings QML file. Both entry points meet in the
 * registration: asking for an address registers first, so a view loaded through that address finds
 * its C++ types in place. Calls may be repeated; the settings' own types are entered once per
 * process.
 */
#include "app/settings/settings_qml_types.h"

#include <mutex>

#include <QQmlEngine>
#include <QString>

#include "app/workspace/design/design_qml_types.h"
#include "app/insights/insights_qml_types.h"
// 37a
#include "app/settings/settings_modal_model.h"
// 37b
#include "app/settings/hotkey_tiles_model.h"
#include "app/settings/permission_status_model.h"
#include "app/settings/placement_picker_model.h"
// 37c
#include "app/settings/dictation_pane_model.h"
#include "app/settings/writing_pane_model.h"
// 37d
#include "app/settings/privacy_pane_model.h"
// 37e
#include "app/settings/developer_pane_model.h"
#include "app/stores/debug_view_model.h"
// 38d
#include "app/settings/account_pane_model.h"
// 38b
#include "app/settings/ai_connection_section_model.h"
#include "app/settings/styles_editor_model.h"
// 38c
#include "app/settings/sign_in_form_model.h"
// 38a
#include "app/settings/settings_content_model.h"

namespace velmar::settings {

void registerSettingsQmlTypes() {
    // These two calls stand outside the flag below and run on every call, so both must accept
    // being repeated.
    design::registerDesignQmlTypes();
    // The insights pane is one of the modal's.
    insights::registerInsightsQmlTypes();
    // A second thread that arrives during the first registration waits in call_once until it is
    // complete, so nobody returns with half of the types known.
    static std::once_flag once;
    std::call_once(once, [] {
        // 37a
        qmlRegisterType<SettingsModalModel>(kSettingsNativeUri, 1, 0, "SettingsModalModel");
        // 37b
        qmlRegisterType<PermissionStatusModel>(kSettingsNativeUri, 1, 0, "PermissionStatusModel");
        qmlRegisterType<HotkeyTilesModel>(kSettingsNativeUri, 1, 0, "HotkeyTilesModel");
        qmlRegisterType<PlacementPickerModel>(kSettingsNativeUri, 1, 0, "PlacementPickerModel");
        // 37c
        qmlRegisterType<WritingPaneModel>(kSettingsNativeUri, 1, 0, "WritingPaneModel");
        qmlRegisterType<DictationPaneModel>(kSettingsNativeUri, 1, 0, "DictationPaneModel");
        // 37d
        qmlRegisterType<PrivacyPaneModel>(kSettingsNativeUri, 1, 0, "PrivacyPaneModel");
        // 37e
        qmlRegisterType<DeveloperPaneModel>(kSettingsNativeUri, 1, 0, "DeveloperPaneModel");
        qmlRegisterType<DebugViewModel>(kSettingsNativeUri, 1, 0, "DebugViewModel");
        // 38d
        qmlRegisterType<AccountPaneModel>(kSettingsNativeUri, 1, 0, "AccountPaneModel");
        // 38b
        qmlRegisterType<AIConnectionSectionModel>(kSettingsNativeUri, 1, 0, "AIConnectionSectionModel");
        qmlRegisterType<StylesEditorModel>(kSettingsNativeUri, 1, 0, "StylesEditorModel");
        // 38c
        qmlRegisterType<SignInFormModel>(kSettingsNativeUri, 1, 0, "SignInFormModel");
        qmlRegisterType<ProviderMarkImage>(kSettingsNativeUri, 1, 0, "ProviderMarkImage");
        // The engine calls this factory when QML first uses SignInRules and then owns the returned
        // object, so it needs no parent and no delete here.
        qmlRegisterSingletonType<SignInRules>(kSettingsNativeUri, 1, 0, "SignInRules",
                                              [](QQmlEngine*, QJSEngine*) -> QObject* { return new SignInRules; });
        // 38a
        qmlRegisterType<SettingsContentModel>(kSettingsNativeUri, 1, 0, "SettingsContentModel");
    });
}

QUrl settingsComponentUrl(const char* fileName) {
    registerSettingsQmlTypes();
    // The name is appended as it stands: "SettingsModal.qml" gives
    // "qrc:/qt/qml/Velmar/Settings/SettingsModal.qml". Nothing checks that such a file exists.
    return QUrl(QStringLiteral("qrc:/qt/qml/Velmar/Settings/") + QString::fromUtf8(fileName));
}

}  // namespace velmar::settings
