#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QObject>
#include <QString>

#include "app/workspace/rules/dashboard_rules.h"
#include "core/policies/dictation_state_machine.h"

namespace velmar {
class HistoryStore;
class UsageStore;
}  // namespace velmar

namespace velmar::workspace {

class DashboardStats;
class WorkspaceHistoryModel;

// The overview page's own state over the controller and the stores: the notices, the live card,
// the error card and which of the history's empty states shows. The controller's values are
// handed in as they change; the stores are observed directly. Main thread only.
class WorkspaceDashboardModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* history READ historyObject CONSTANT)
    Q_PROPERTY(QObject* stats READ statsObject CONSTANT)
    Q_PROPERTY(bool offline READ offline NOTIFY controllerChanged)
    Q_PROPERTY(bool liveShown READ liveShown NOTIFY controllerChanged)
    Q_PROPERTY(QString livePill READ livePill NOTIFY controllerChanged)
    Q_PROPERTY(QString livePillLabel READ livePillLabel NOTIFY controllerChanged)
    Q_PROPERTY(QString liveHint READ liveHint NOTIFY controllerChanged)
    Q_PROPERTY(bool liveCancels READ liveCancels NOTIFY controllerChanged)
    Q_PROPERTY(bool hasLastError READ hasLastError NOTIFY controllerChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY controllerChanged)
    Q_PROPERTY(bool hasUsageError READ hasUsageError NOTIFY storeErrorsChanged)
    Q_PROPERTY(QString usageError READ usageError NOTIFY storeErrorsChanged)
    Q_PROPERTY(bool hasHistoryError READ hasHistoryError NOTIFY storeErrorsChanged)
    Q_PROPERTY(QString historyError READ historyError NOTIFY storeErrorsChanged)
    // "list", "firstDictation" (no entry at all) or "noMatch" (the search finds none).
    Q_PROPERTY(QString historyContent READ historyContent NOTIFY historyContentChanged)
    Q_PROPERTY(QString firstDictationDetail READ firstDictationDetail NOTIFY hotkeyChanged)

public:
    struct Actions {
        std::function<void()> cancel;
        std::function<void()> clearLastError;
        std::function<void()> openInsights;
    };

    WorkspaceDashboardModel(WorkspaceHistoryModel& history, DashboardStats& stats, const HistoryStore& historyStore,
                            const UsageStore& usage, Actions actions, QObject* parent = nullptr);

    // From the controller and the settings.
    void setDictationState(DictationState state);
    void setOffline(bool offline);
    void setLastError(std::optional<std::string> error);
    void setHotkeyTitle(std::string title);

    QObject* historyObject() const;
    QObject* statsObject() const;
    bool offline() const { return offline_; }
    bool liveShown() const { return live_.has_value(); }
    QString livePill() const;
    QString livePillLabel() const;
    QString liveHint() const;
    bool liveCancels() const { return live_ && live_->showsCancel; }
    bool hasLastError() const { return lastError_.has_value(); }
    QString lastError() const;
    bool hasUsageError() const;
    QString usageError() const;
    bool hasHistoryError() const;
    QString historyError() const;
    QString historyContent() const;
    QString firstDictationDetail() const;

    Q_INVOKABLE void cancel();
    // The error card's close button.
    Q_INVOKABLE void dismissError();
    Q_INVOKABLE void openInsights();

signals:
    void controllerChanged();
    void storeErrorsChanged();
    void historyContentChanged();
    void hotkeyChanged();

private:
    WorkspaceHistoryModel& history_;
    DashboardStats& stats_;
    const HistoryStore& historyStore_;
    const UsageStore& usage_;
    Actions actions_;
    DictationState state_ = DictationState::idle;
    std::optional<LiveDictationCard> live_;
    bool offline_ = false;
    std::optional<std::string> lastError_;
    std::string hotkeyTitle_;
};

}  // namespace velmar::workspace
