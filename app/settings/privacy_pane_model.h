#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

namespace velmar {
class AppController;
}  // namespace velmar

namespace velmar::settings {

// The privacy pane's state over the controller: the settings, the dictionary store, the history
// store and the account, all reached through it and followed as they change. Its texts and
// enabled states are computed afresh from them; its actions call the stores and the account at
// once. Main thread only.
class PrivacyPaneModel : public QObject {
    Q_OBJECT
    // The AppController; anything else is taken as none.
    Q_PROPERTY(QObject* controller READ controllerObject WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    Q_PROPERTY(QString introText READ introText NOTIFY changed)
    Q_PROPERTY(QString historySubtitle READ historySubtitle NOTIFY changed)
    Q_PROPERTY(QString learnedSubtitle READ learnedSubtitle NOTIFY changed)
    Q_PROPERTY(bool canForgetLearned READ canForgetLearned NOTIFY changed)
    Q_PROPERTY(bool contextEnabled READ contextEnabled WRITE setContextEnabled NOTIFY changed)
    Q_PROPERTY(bool summaryOn READ summaryOn NOTIFY changed)
    Q_PROPERTY(bool summaryEnabled READ summaryEnabled NOTIFY changed)
    Q_PROPERTY(QString clearHistorySubtitle READ clearHistorySubtitle NOTIFY changed)
    Q_PROPERTY(bool deleteEnabled READ deleteEnabled NOTIFY changed)
    Q_PROPERTY(QString deleteTitle READ deleteTitle NOTIFY changed)
    Q_PROPERTY(QString deleteSubtitle READ deleteSubtitle NOTIFY changed)

public:
    explicit PrivacyPaneModel(QObject* parent = nullptr);

    QObject* controllerObject() const;
    void setController(QObject* controller);

    bool signedIn() const;
    QString introText() const;
    QString historySubtitle() const;
    QString learnedSubtitle() const;
    bool canForgetLearned() const;
    bool contextEnabled() const;
    void setContextEnabled(bool on);
    bool summaryOn() const;
    bool summaryEnabled() const;
    QString clearHistorySubtitle() const;
    bool deleteEnabled() const;
    QString deleteTitle() const;
    QString deleteSubtitle() const;

    Q_INVOKABLE void forgetLearned();
    // The weekly-summary group came on screen.
    Q_INVOKABLE void summaryAppeared();
    // The weekly-summary switch was flipped to `on`; it moves when the account publishes the scope.
    Q_INVOKABLE void setSummary(bool on);
    // The confirmed actions.
    Q_INVOKABLE void clearHistory();
    Q_INVOKABLE void deleteAccount();

signals:
    void controllerChanged();
    void changed();

private:
    QPointer<AppController> controller_;
    // The connections to the current controller's objects end with it.
    QObject* watching_ = nullptr;
};

}  // namespace velmar::settings
