#pragma once

// Header-only: the library glob takes every .cpp.

#include <optional>

#include <QByteArray>
#include <QPointF>
#include <QJSEngine>
#include <QJSValue>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <QUrl>
#include <QVariantMap>
#include <QTest>
#include <QVariant>

#include "app/support/testing/qml_view_harness.h"

namespace velmar::settingstest {

// A property of the item's Accessible attached object (the object is a child of its item); null
// when the item carries none.
inline QVariant accessibleProperty(QQuickItem* item, const char* name) {
    if (!item) return {};
    for (QObject* child : item->children())
        if (QByteArray(child->metaObject()->className()) == "QQuickAccessibleAttached") return child->property(name);
    return {};
}

// Rows and columns place their children when the window polishes, which a render makes happen.
inline void layOut(testing::QmlViewHarness& harness) { harness.window()->grabWindow(); }

// Loads a view built with the AppController (plus `more` properties) into an active window, so
// Escape and Return reach it, and lets it settle and lay out; null when it failed to load.
inline QQuickItem* loadWithController(testing::QmlViewHarness& harness, const QUrl& url, QObject* controller, QSize size,
                                      QVariantMap more = {}) {
    more.insert(QStringLiteral("controller"), QVariant::fromValue(controller));
    QQuickItem* root = harness.load(url, more, size);
    if (!root) return nullptr;
    harness.window()->requestActivate();
    harness.settle();
    layOut(harness);
    return root;
}

// A left click at `point` of the item (its centre by default), then the view settles.
inline void clickItem(testing::QmlViewHarness& harness, QQuickItem* item, std::optional<QPointF> point = {}) {
    ASSERT_TRUE(item);
    const QPointF local = point.value_or(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(harness.window(), Qt::LeftButton, {}, item->mapToScene(local).toPoint());
    harness.settle();
}

// Plays the owner of a two-way binding: each `chosen(value)` of the view writes `value` to its
// `property` at once, as a pane does in its handler.
inline void ownBinding(QQuickItem* view, const QString& property) {
    QJSEngine* engine = qmlEngine(view);
    ASSERT_TRUE(engine);
    QJSValue connect = engine->evaluate(QStringLiteral(
        "(function(view, name) { view.chosen.connect(function(value) { view[name] = value; }); })"));
    const QJSValue result = connect.call({engine->toScriptValue(view), QJSValue(property)});
    ASSERT_FALSE(result.isError()) << result.toString().toStdString();
}

}  // namespace velmar::settingstest
