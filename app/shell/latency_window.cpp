/*
 * Builds a Quick view over DebugView.qml, hands it the store and settings as root properties, and
 * brings it forward on each present().
 */
#include "app/shell/latency_window.h"

#include <QColor>
#include <QQmlEngine>
#include <QQuickView>

#include "app/settings/app_settings.h"
#include "app/settings/settings_qml_types.h"
#include "app/stores/latency_store.h"
#include "app/support/qml_imports.h"

namespace velmar {

QtLatencyWindow::QtLatencyWindow(LatencyStore& store, AppSettings& settings) {
    view_ = std::make_unique<QQuickView>();
    addResourceImportPath(*view_->engine());
    view_->setTitle(QString::fromUtf8(kTitle));
    view_->setResizeMode(QQuickView::SizeRootObjectToView);
    view_->setColor(QColor::fromRgbF(0.965, 0.965, 0.972));
    view_->resize(kWidth, kHeight);
    // Set before setSource, which creates the root object with them. Only pointers are passed, so
    // both objects must outlive the view.
    view_->setInitialProperties({{"store", QVariant::fromValue<QObject*>(&store)},
                                 {"settings", QVariant::fromValue<QObject*>(&settings)}});
    view_->setSource(settings::settingsComponentUrl("DebugView.qml"));
}

// Defined here, where QQuickView is a complete type.
QtLatencyWindow::~QtLatencyWindow() = default;

void QtLatencyWindow::present() {
    view_->show();
    view_->raise();
    view_->requestActivate();
}

}  // namespace velmar
