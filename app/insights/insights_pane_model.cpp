/*
 * Keeps the sign-in flag and the chosen tab that the pane's QML binds to. Attaching to a
 * controller subscribes to its account, and each notification re-reads the phase in refresh(),
 * which signals only a real change. The tab comes from QML by its raw name and decides which view
 * file is offered.
 */
#include "app/insights/insights_pane_model.h"

#include <QFile>
#include <QQuickItem>
#include <QVariantMap>

#include "app/controller/app_controller.h"
#include "app/support/qt_text.h"
#include "app/workspace/workspace_navigation.h"

namespace velmar::insights {

InsightsPaneModel::InsightsPaneModel(QObject* parent) : ControllerPaneModel(parent) {}

void InsightsPaneModel::attach() {
    delete watching_;
    watching_ = nullptr;
    if (AppController* c = controller()) {
        watching_ = new QObject(this);
        c->account().watch(watching_, [this] { refresh(); });
    }
    // Takes the phase as it stands now, without waiting for a notification; with no controller the
    // flag turns false.
    refresh();
}

void InsightsPaneModel::refresh() {
    AppController* c = controller();
    const bool signedIn = c && c->account().phase().isSignedIn();
    if (signedIn == signedIn_) return;
    signedIn_ = signedIn;
    emit signedInChanged();
}

QString InsightsPaneModel::tab() const { return toQString(rawValue(tab_)); }

void InsightsPaneModel::setTab(const QString& raw) {
    const auto parsed = insightsTabFromRaw(raw.toStdString());
    if (!parsed || *parsed == tab_) return;
    tab_ = *parsed;
    emit tabChanged();
}

QVariantList InsightsPaneModel::tabs() const {
    QVariantList list;
    for (const InsightsTab tab : kInsightsTabs)
        list.append(QVariantMap{{"id", toQString(rawValue(tab))}, {"title", toQString(segmentTitle(tab))}});
    return list;
}

QUrl InsightsPaneModel::tabSource() const {
    // QFile knows resources as ":/...", QML as "qrc:/...", so the same path serves both once "qrc"
    // is put before it.
    const QString resource = QStringLiteral(":/qt/qml/Velmar/Insights/") + toQString(tabViewFile(tab_));
    return QFile::exists(resource) ? QUrl(QStringLiteral("qrc") + resource) : QUrl();
}

void InsightsPaneModel::openAccount(QQuickItem* from) {
    for (QQuickItem* item = from; item; item = item->parentItem()) {
        const QVariant held = item->property("navigation");
        // An item without the property gives an invalid variant and so a null pointer, and the
        // climb goes on.
        if (auto* navigation = qobject_cast<WorkspaceNavigation*>(held.value<QObject*>())) {
            navigation->setSettingsPane(SettingsPane::account);
            return;
        }
    }
}

}  // namespace velmar::insights
