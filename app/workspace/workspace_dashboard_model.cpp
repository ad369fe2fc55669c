/*
 * Gathers what the overview page shows from two directions. The setters take the controller's
 * values, skip equal ones and emit a signal after storing, so the page reads the new value when it
 * is told; store errors and history content are not copied but read from their sources on each
 * call, with only the change signals passed on. Buttons go the other way, through the callbacks in
 * actions_.
 */
#include "app/workspace/workspace_dashboard_model.h"

#include "app/stores/history_store.h"
#include "app/stores/usage_store.h"
#include "app/workspace/stats/dashboard_stats.h"
#include "app/workspace/workspace_history_model.h"
#include "app/support/qt_text.h"

namespace velmar::workspace {

namespace {

QString pillName(PillKind kind) {
    switch (kind) {
    case PillKind::record: return QStringLiteral("record");
    case PillKind::processing: return QStringLiteral("processing");
    case PillKind::done: return QStringLiteral("done");
    case PillKind::cancel: return QStringLiteral("cancel");
    }
    // Reached only by a value outside the enumeration; the switch has no default, so a compiler
    // can warn when a new kind is not handled.
    return {};
}

}  // namespace

WorkspaceDashboardModel::WorkspaceDashboardModel(WorkspaceHistoryModel& history, DashboardStats& stats,
                                                 const HistoryStore& historyStore, const UsageStore& usage,
                                                 Actions actions, QObject* parent)
    : QObject(parent),
      history_(history),
      stats_(stats),
      historyStore_(historyStore),
      usage_(usage),
      actions_(std::move(actions)) {
    connect(&historyStore_, &HistoryStore::errorChanged, this, &WorkspaceDashboardModel::storeErrorsChanged);
    connect(&usage_, &UsageStore::errorChanged, this, &WorkspaceDashboardModel::storeErrorsChanged);
    // Both signals feed historyContent(), whose answer depends on the number of entries found and
    // on whether a search is set.
    connect(&history_, &WorkspaceHistoryModel::contentChanged, this, &WorkspaceDashboardModel::historyContentChanged);
    connect(&history_, &WorkspaceHistoryModel::searchChanged, this, &WorkspaceDashboardModel::historyContentChanged);
}

void WorkspaceDashboardModel::setDictationState(DictationState state) {
    if (state == state_) return;
    state_ = state;
    // Derived before the signal, as all the live card's getters read live_; a state without a card
    // leaves it empty and liveShown() false.
    live_ = liveDictationCard(state);
    emit controllerChanged();
}

void WorkspaceDashboardModel::setOffline(bool offline) {
    if (offline == offline_) return;
    offline_ = offline;
    emit controllerChanged();
}

void WorkspaceDashboardModel::setLastError(std::optional<std::string> error) {
    if (error == lastError_) return;
    lastError_ = std::move(error);
    emit controllerChanged();
}

void WorkspaceDashboardModel::setHotkeyTitle(std::string title) {
    if (title == hotkeyTitle_) return;
    hotkeyTitle_ = std::move(title);
    emit hotkeyChanged();
}

QObject* WorkspaceDashboardModel::historyObject() const { return &history_; }
QObject* WorkspaceDashboardModel::statsObject() const { return &stats_; }
QString WorkspaceDashboardModel::livePill() const { return live_ ? pillName(live_->pill) : QString(); }
QString WorkspaceDashboardModel::livePillLabel() const { return live_ ? toQString(live_->pillLabel) : QString(); }
QString WorkspaceDashboardModel::liveHint() const { return live_ ? toQString(live_->hint) : QString(); }
// No error and an empty message give the same text here; hasLastError() tells them apart.
QString WorkspaceDashboardModel::lastError() const { return lastError_ ? toQString(*lastError_) : QString(); }
bool WorkspaceDashboardModel::hasUsageError() const { return usage_.error().has_value(); }
QString WorkspaceDashboardModel::usageError() const { return usage_.error() ? toQString(*usage_.error()) : QString(); }
bool WorkspaceDashboardModel::hasHistoryError() const { return historyStore_.error().has_value(); }

QString WorkspaceDashboardModel::historyError() const {
    return historyStore_.error() ? toQString(*historyStore_.error()) : QString();
}

QString WorkspaceDashboardModel::historyContent() const {
    // Entries found always win. With none, an empty search means there is nothing to list, and a
    // set search means nothing matched.
    if (history_.filteredCountForView() > 0) return QStringLiteral("list");
    return history_.search().isEmpty() ? QStringLiteral("firstDictation") : QStringLiteral("noMatch");
}

QString WorkspaceDashboardModel::firstDictationDetail() const {
    // Needs the qualified name, since the method would otherwise find itself and not the free
    // function.
    return toQString(workspace::firstDictationDetail(hotkeyTitle_));
}

void WorkspaceDashboardModel::cancel() {
    // Calling an empty std::function throws, so an action left unset makes the button do nothing.
    if (actions_.cancel) actions_.cancel();
}

void WorkspaceDashboardModel::dismissError() {
    // lastError_ is left alone here: the card goes when the owner answers with
    // setLastError(std::nullopt).
    if (actions_.clearLastError) actions_.clearLastError();
}

void WorkspaceDashboardModel::openInsights() {
    if (actions_.openInsights) actions_.openInsights();
}

}  // namespace velmar::workspace
