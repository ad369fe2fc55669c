#pragma once

#include <QPointF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QTest>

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

// A left click in the middle of the named item; a test failure when the window has none.
inline void clickItem(QQuickWindow& window, const QString& objectName) {
    QQuickItem* target = itemNamed(window, objectName);
    if (!target) {
        ADD_FAILURE() << "no item named " << objectName.toStdString();
        return;
    }
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
}

}  // namespace velmar::testing
