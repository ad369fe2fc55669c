#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include "app/settings/controller_pane_model.h"
#include "app/insights/insights_tab.h"

class QQuickItem;

namespace velmar::insights {

// The insights pane's state: whether the account is signed in (followed as it changes), the
// chosen tab and the view file that shows it. The tab is view state only; nothing is stored.
// Main thread.
class InsightsPaneModel : public ControllerPaneModel {
    Q_OBJECT
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY signedInChanged)
    // The raw value of the chosen tab; a name of no tab is ignored.
    Q_PROPERTY(QString tab READ tab WRITE setTab NOTIFY tabChanged)
    // [{id, title}] in the picker's order.
    Q_PROPERTY(QVariantList tabs READ tabs CONSTANT)
    // The chosen tab's view, empty while the module has no file for it.
    Q_PROPERTY(QUrl tabSource READ tabSource NOTIFY tabChanged)

public:
    explicit InsightsPaneModel(QObject* parent = nullptr);

    bool signedIn() const { return signedIn_; }
    QString tab() const;
    void setTab(const QString& raw);
    InsightsTab currentTab() const { return tab_; }
    QVariantList tabs() const;
    QUrl tabSource() const;

    // The account pane of the settings modal that shows `from`: its navigation, found among
    // the item's ancestors, is set to the account pane. Nothing happens outside a modal.
    Q_INVOKABLE void openAccount(QQuickItem* from);

signals:
    void signedInChanged();
    void tabChanged();

protected:
    void attach() override;

private:
    void refresh();

    InsightsTab tab_ = InsightsTab::dictation;
    bool signedIn_ = false;
    // The account's notifications are tied to it, so a new controller drops the old ones.
    QObject* watching_ = nullptr;
};

}  // namespace velmar::insights
