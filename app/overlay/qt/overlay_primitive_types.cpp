/*
 * Registers the overlay's native QML types under kNativeUri, version 1.0, together with the design
 * system's types; call it before loading QML that uses them.
 */
#include <QQmlEngine>

#include "app/overlay/qt/overlay_clock.h"
#include "app/overlay/qt/overlay_drawing.h"
#include "app/overlay/qt/overlay_qml_types.h"
#include "app/workspace/design/tinted_image.h"
#include "app/workspace/design/design_qml_types.h"

namespace velmar::overlay {

void registerPrimitiveTypes() {
    qmlRegisterType<TintedImage>(kNativeUri, 1, 0, "TintedImage");
    qmlRegisterType<OverlayClock>(kNativeUri, 1, 0, "OverlayClock");
    // Each engine gets its own instance from this factory and owns it.
    qmlRegisterSingletonType<OverlayDrawing>(kNativeUri, 1, 0, "OverlayDrawing",
                                             [](QQmlEngine*, QJSEngine*) -> QObject* { return new OverlayDrawing; });
    // The overlay shows the design system's brand logo too.
    design::registerDesignQmlTypes();
}

}  // namespace velmar::overlay
