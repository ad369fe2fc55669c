#pragma once

#include <QUrl>

namespace velmar::overlay {

// The overlay's QML module, compiled into the application's resources.
inline QUrl overlayViewUrl() { return QUrl(QStringLiteral("qrc:/qt/qml/Velmar/Overlay/OverlayView.qml")); }
inline QUrl quickTooltipUrl() { return QUrl(QStringLiteral("qrc:/qt/qml/Velmar/Overlay/QuickTooltip.qml")); }

}  // namespace velmar::overlay
