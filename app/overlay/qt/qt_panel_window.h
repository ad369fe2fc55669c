#pragma once

#include <memory>

#include <QUrl>
#include <QVariantMap>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace velmar::overlay {

// A panel of the overlay: frameless, above other windows, never taking the focus, transparent
// where nothing is drawn, on every workspace; `ignoresMouse` lets clicks through to what lies
// below. Created (not shown) with a window-system window.
std::unique_ptr<QQuickWindow> makePanelWindow(bool ignoresMouse);

// Creates the view of `url` with `properties` inside `window`, owned by the window; null (and
// an error logged) when it does not load.
QQuickItem* createPanelView(QQmlEngine& engine, const QUrl& url, const QVariantMap& properties, QQuickWindow& window);

}  // namespace velmar::overlay
