#include "app/workspace/design/design_qml_types.h"

#include <mutex>

#include <QQmlEngine>
#include <QString>

#include "app/workspace/design/tinted_image.h"
#include "app/workspace/design/brand_logo_rules.h"

namespace velmar::design {

void registerDesignQmlTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        qmlRegisterType<TintedImage>(kDesignNativeUri, 1, 0, "TintedImage");
        qmlRegisterSingletonType<BrandLogoRules>(kDesignNativeUri, 1, 0, "BrandLogoRules",
                                                 [](QQmlEngine*, QJSEngine*) -> QObject* { return new BrandLogoRules; });
    });
}

QUrl designComponentUrl(const char* fileName) {
    registerDesignQmlTypes();
    return QUrl(QStringLiteral("qrc:/qt/qml/Velmar/Design/") + QString::fromUtf8(fileName));
}

}  // namespace velmar::design
