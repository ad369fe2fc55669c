#pragma once

#include <optional>

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include "app/settings/settings_pane.h"

namespace velmar {

class AccountController;
class AppController;
class WorkspaceNavigation;

namespace settings {

// The settings modal's state for its view: which pane it shows, the sidebar's groups, the version
// label and its hidden unlock. Made by the modal's view; lives as long as the modal is on screen.
// Main thread.
class SettingsModalModel : public QObject {
    Q_OBJECT
    // The AppController and the WorkspaceNavigation, as the views hold them.
    Q_PROPERTY(QObject* controller READ controllerObject WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(QObject* navigation READ navigationObject WRITE setNavigation NOTIFY navigationChanged)
    Q_PROPERTY(bool showsDeveloper READ showsDeveloper NOTIFY shownChanged)
    // The raw value of the pane shown, and its heading.
    Q_PROPERTY(QString selectedPane READ selectedPaneName NOTIFY shownChanged)
    Q_PROPERTY(QString title READ title NOTIFY shownChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY shownChanged)
    // The address of the shown pane's view; empty when the modal has none for it.
    Q_PROPERTY(QUrl paneSource READ paneSource NOTIFY shownChanged)
    // [{name, panes: [{id, title, symbol}]}] in order.
    Q_PROPERTY(QVariantList groups READ groups NOTIFY shownChanged)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(int versionTaps READ versionTaps NOTIFY versionTapsChanged)

public:
    explicit SettingsModalModel(QObject* parent = nullptr);

    QObject* controllerObject() const;
    void setController(QObject* controller);
    QObject* navigationObject() const;
    void setNavigation(QObject* navigation);

    bool showsDeveloper() const;
    SettingsPane selected() const;
    QString selectedPaneName() const;
    QString title() const;
    QString subtitle() const;
    QUrl paneSource() const;
    QVariantList groups() const;
    QString versionText() const;
    int versionTaps() const { return gesture_.taps(); }

    // A sidebar row.
    Q_INVOKABLE void select(const QString& pane);
    // The close button and Escape.
    Q_INVOKABLE void close();
    // One click on the version label with the modifiers of its mouse event.
    Q_INVOKABLE void versionClicked(int modifiers);

signals:
    void controllerChanged();
    void navigationChanged();
    void shownChanged();
    void versionTapsChanged();

private:
    AccountController* account() const;
    void follow();

    QPointer<AppController> controller_;
    QPointer<WorkspaceNavigation> navigation_;
    // The last pane open: a closing modal keeps showing it while it fades out.
    std::optional<SettingsPane> lastOpen_;
    QList<QMetaObject::Connection> followed_;
    VersionTapGesture gesture_;
};

}  // namespace settings
}  // namespace velmar
