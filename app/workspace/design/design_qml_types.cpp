/*
 * Registers the C++ types that the design module's QML uses under one import name, and builds the
 * resource addresses of that module's files. Asking for an address runs the registration first, so
 * a view loaded through designComponentUrl finds its native types without the caller having to
 * prepare anything.
 */
#include "app/workspace/design/design_qml_types.h"

#include <mutex>

#include <QQmlEngine>
#include <QString>

#include "app/workspace/design/tinted_image.h"
#include "app/workspace/design/brand_logo_rules.h"
#include "app/workspace/design/avatar_photo.h"
#include "app/workspace/design/brand_visuals.h"
#include "app/workspace/design/design_qml_objects.h"

namespace velmar::design {

void registerDesignQmlTypes() {
    static std::once_flag once;
    // Later calls fall through, and a call from a second thread waits here until the first has
    // finished registering.
    std::call_once(once, [] {
        qmlRegisterType<TintedImage>(kDesignNativeUri, 1, 0, "TintedImage");
        // The factory runs once for each engine that uses the singleton, and that engine owns the
        // object it gets.
        qmlRegisterSingletonType<BrandLogoRules>(kDesignNativeUri, 1, 0, "BrandLogoRules",
                                                 [](QQmlEngine*, QJSEngine*) -> QObject* { return new BrandLogoRules; });
        qmlRegisterSingletonType<DesignRules>(kDesignNativeUri, 1, 0, "DesignRules",
                                              [](QQmlEngine*, QJSEngine*) -> QObject* { return new DesignRules; });
        // One flag for the whole process; the engines must not take it over.
        QQmlEngine::setObjectOwnership(&DesignSettings::shared(), QQmlEngine::CppOwnership);
        qmlRegisterSingletonType<DesignSettings>(kDesignNativeUri, 1, 0, "DesignSettings",
                                                 [](QQmlEngine*, QJSEngine*) -> QObject* { return &DesignSettings::shared(); });
        qmlRegisterType<HandCursor>(kDesignNativeUri, 1, 0, "HandCursor");
        qmlRegisterType<AvatarPhoto>(kDesignNativeUri, 1, 0, "AvatarPhoto");
        qmlRegisterType<BrandWavesItem>(kDesignNativeUri, 1, 0, "BrandWavesItem");
        qmlRegisterType<BrandFeatureBackdropItem>(kDesignNativeUri, 1, 0, "BrandFeatureBackdropItem");
        qmlRegisterType<SoftShadowItem>(kDesignNativeUri, 1, 0, "SoftShadowItem");
        // QML can name this type, for a property for instance, but an attempt to create one fails
        // with the text given here.
        qmlRegisterUncreatableType<AccountAvatarModel>(kDesignNativeUri, 1, 0, "AccountAvatarModel",
                                                       QStringLiteral("made by the application"));
    });
}

QUrl designComponentUrl(const char* fileName) {
    registerDesignQmlTypes();
    return QUrl(QStringLiteral("qrc:/qt/qml/Velmar/Design/") + QString::fromUtf8(fileName));
}

}  // namespace velmar::design
