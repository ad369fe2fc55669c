/*
 * Translates the row's state into Qt strings and variants for the view and passes the view's calls
 * on to it. The state reports its changes through a callback that becomes the single changed
 * signal, on which the view reads the properties again.
 */
#include "app/workspace/workspace_history_row_model.h"
#include "app/support/qt_text.h"

namespace velmar::workspace {

WorkspaceHistoryRowModel::WorkspaceHistoryRowModel(HistoryEntry entry, QString time,
                                                   HistoryRowState::Actions actions,
                                                   platform::Scheduler& scheduler,
                                                   platform::Pasteboard& pasteboard, QObject* parent)
    : QObject(parent), state_(std::move(entry), std::move(actions), scheduler, pasteboard), time_(std::move(time)) {
    state_.setOnChange([this] { emit changed(); });
}

void WorkspaceHistoryRowModel::setEntry(HistoryEntry entry, QString time) {
    // The time goes in first, so a changed signal raised while the entry is set already finds the
    // new one.
    time_ = std::move(time);
    state_.setEntry(std::move(entry));
}

QString WorkspaceHistoryRowModel::entryId() const { return toQString(state_.entry().id.uuidString()); }
QString WorkspaceHistoryRowModel::text() const { return toQString(state_.entry().text); }
QString WorkspaceHistoryRowModel::applicationName() const {
    return toQString(state_.entry().applicationName.value_or(""));
}
QVariant WorkspaceHistoryRowModel::applicationBundleID() const {
    // A missing bundle id stays an invalid QVariant, unlike the application name above, which
    // becomes empty text.
    const std::optional<std::string>& bundle = state_.entry().applicationBundleID;
    return bundle ? QVariant(toQString(*bundle)) : QVariant();
}
QString WorkspaceHistoryRowModel::draft() const { return toQString(state_.draft()); }

QStringList WorkspaceHistoryRowModel::learnedTitles() const {
    QStringList titles;
    for (const LearningCandidate& item : state_.learned()) titles.append(toQString(item.title()));
    return titles;
}

void WorkspaceHistoryRowModel::forget(int index) {
    const std::vector<LearningCandidate>& learned = state_.learned();
    // An index from the view that fits no chip does nothing; with two chips only 0 and 1 pass.
    if (index < 0 || static_cast<std::size_t>(index) >= learned.size()) return;
    state_.forget(learned[static_cast<std::size_t>(index)]);
}

}  // namespace velmar::workspace
