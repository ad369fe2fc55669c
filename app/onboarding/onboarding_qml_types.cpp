/*
 * Makes the onboarding's C++ types known to QML and builds the qrc addresses of its QML files.
 * Asking for an address registers first, so a view loaded from it finds its types. The settings'
 * registration is called on each pass, while the onboarding's own runs once even with several
 * threads.
 */
#include "app/onboarding/onboarding_qml_types.h"

#include <mutex>

#include <QQmlEngine>
#include <QString>

#include "app/settings/settings_qml_types.h"
// 41a
// 41b
#include "app/onboarding/permission_toggles_demo.h"
// 41c
#include "app/onboarding/how_it_works_demo.h"  // 41d
// 41e
#include "app/onboarding/helpers_showcase_rules.h"

namespace velmar::onboarding {

void registerOnboardingQmlTypes() {
    settings::registerSettingsQmlTypes();
    static std::once_flag once;
    std::call_once(once, [] {
        // 41a
        // 41b
        qmlRegisterType<PermissionTogglesDemo>(kOnboardingNativeUri, 1, 0, "PermissionTogglesDemo");
        // 41c
        // 41d
        qmlRegisterType<HowItWorksDemoModel>("Velmar.Onboarding.Native", 1, 0, "HowItWorksDemoModel");
        // 41e
        qmlRegisterType<HelpersRotation>(kOnboardingNativeUri, 1, 0, "HelpersRotation");
        // QML calls this factory for each engine, and that engine owns and deletes the object.
        qmlRegisterSingletonType<HelperRules>(kOnboardingNativeUri, 1, 0, "HelperRules",
                                              [](QQmlEngine*, QJSEngine*) -> QObject* { return new HelperRules; });
    });
}

QUrl onboardingComponentUrl(const char* fileName) {
    registerOnboardingQmlTypes();
    return QUrl(QStringLiteral("qrc:/qt/qml/Velmar/Onboarding/") + QString::fromUtf8(fileName));
}

}  // namespace velmar::onboarding
