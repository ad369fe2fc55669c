/*
 * Builds the resource address of a file in the overlay's QML module; the name is not checked, so a
 * wrong one fails only on loading.
 */
#include "app/overlay/qt/overlay_qml.h"

#include <QString>

#include "app/overlay/qt/overlay_qml_types.h"

namespace velmar::overlay {

QUrl overlayComponentUrl(const char* fileName) {
    registerOverlayQmlTypes();
    return QUrl(QStringLiteral("qrc:/qt/qml/Velmar/Overlay/") + QString::fromUtf8(fileName));
}

QUrl overlayViewUrl() { return overlayComponentUrl("OverlayView.qml"); }
QUrl quickTooltipUrl() { return overlayComponentUrl("QuickTooltip.qml"); }

}  // namespace velmar::overlay
