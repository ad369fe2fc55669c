/*
 * Makes the companions' C++ classes known to QML and builds the addresses of their QML files.
 * Asking for an address registers the types first, so a view loaded from it finds its imports. The
 * design and overlay registrations run on every call, the companions' own only on the first.
 */
#include "app/companions/companions_qml_types.h"

#include <mutex>

#include <QQmlEngine>
#include <QString>

#include "app/overlay/qt/overlay_qml_types.h"
#include "app/workspace/design/design_qml_types.h"
// 42d
#include "app/companions/timer/timer_view_objects.h"
// 43
#include "app/companions/mirror/mirror_view_objects.h"

namespace velmar::companions {

void registerCompanionsQmlTypes() {
    design::registerDesignQmlTypes();
    // The views time their changes with the overlay's TimedChange.
    overlay::registerOverlayQmlTypes();
    static std::once_flag once;
    // A second caller on another thread waits here until the first has finished, so nobody returns
    // with half the types registered.
    std::call_once(once, [] {
        // 42d
        qmlRegisterSingletonType<TimerViewRules>(kCompanionsNativeUri, 1, 0, "TimerViewRules",
                                                 [](QQmlEngine*, QJSEngine*) -> QObject* { return new TimerViewRules; });
        qmlRegisterType<MinuteRulerDrag>(kCompanionsNativeUri, 1, 0, "MinuteRulerDrag");
        // 43
        qmlRegisterSingletonType<MirrorViewRules>(kCompanionsNativeUri, 1, 0, "MirrorViewRules",
                                                  [](QQmlEngine*, QJSEngine*) -> QObject* { return new MirrorViewRules; });
        // QML knows this class under another name than C++ does; views must write
        // LevelCapsuleCanvas.
        qmlRegisterType<LevelCapsuleItem>(kCompanionsNativeUri, 1, 0, "LevelCapsuleCanvas");
        qmlRegisterType<PanelDrag>(kCompanionsNativeUri, 1, 0, "PanelDrag");
        // QML may name this type but not create it; an attempt fails with the text below.
        qmlRegisterUncreatableType<CameraSettingsLink>(kCompanionsNativeUri, 1, 0, "CameraSettingsLink",
                                                       "handed to the mirror's card by its panel");
    });
}

QUrl companionsComponentUrl(const char* fileName) {
    registerCompanionsQmlTypes();
    return QUrl(QStringLiteral("qrc:/qt/qml/Velmar/Companions/") + QString::fromUtf8(fileName));
}

}  // namespace velmar::companions
