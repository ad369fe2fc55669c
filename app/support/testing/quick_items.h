#pragma once

#include <QPoint>
#include <QPointF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

#include <gtest/gtest.h>

namespace velmar::testing {

// The item of that objectName at or below `item` in the visual tree (where Repeater delegates
// live), or null.
inline QQuickItem* itemNamed(QQuickItem* item, const QString& objectName) {
    if (!item) return nullptr;
    if (item->objectName() == objectName) return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = itemNamed(child, objectName)) return found;
    return nullptr;
}

inline QQuickItem* itemNamed(QQuickWindow& window, const QString& objectName) {
    return itemNamed(window.contentItem(), objectName);
}

// The middle of the named item on the screen, where a real pointer clicks it; a test failure
// (and the window's origin) when the window has none.
inline QPoint centreOnScreen(QQuickWindow& window, const QString& objectName) {
    QQuickItem* target = itemNamed(window, objectName);
    if (!target) {
        ADD_FAILURE() << "no item named " << objectName.toStdString();
        return window.mapToGlobal(QPoint());
    }
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    return window.mapToGlobal(centre.toPoint());
}

}  // namespace velmar::testing
