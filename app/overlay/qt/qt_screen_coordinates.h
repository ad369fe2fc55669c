#pragma once

#include <QGuiApplication>
#include <QPointF>
#include <QRectF>
#include <QScreen>

namespace velmar::overlay {

// Between Qt's screen coordinates (y down) and the overlay's global ones (y up, origin at the
// bottom left of the first screen). The first screen's geometry gives the flip.
inline QRectF firstScreenGeometry() {
    const auto screens = QGuiApplication::screens();
    return screens.isEmpty() ? QRectF() : QRectF(screens.first()->geometry());
}

inline QPointF toGlobalUp(const QPointF& qtPoint) {
    const QRectF first = firstScreenGeometry();
    return {qtPoint.x() - first.x(), first.y() + first.height() - qtPoint.y()};
}

inline QRectF toGlobalUp(const QRectF& qtRect) {
    const QRectF first = firstScreenGeometry();
    return {qtRect.x() - first.x(), first.y() + first.height() - qtRect.y() - qtRect.height(), qtRect.width(),
            qtRect.height()};
}

inline QRectF toQtScreen(const QRectF& upRect) {
    const QRectF first = firstScreenGeometry();
    return {upRect.x() + first.x(), first.y() + first.height() - upRect.y() - upRect.height(), upRect.width(),
            upRect.height()};
}

}  // namespace velmar::overlay
