#include "app/workspace/workspace_history_row_model.h"

namespace velmar::workspace {

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

WorkspaceHistoryRowModel::WorkspaceHistoryRowModel(HistoryEntry entry, QString time,
                                                   HistoryRowState::Actions actions,
                                                   platform::Scheduler& scheduler,
                                                   platform::Pasteboard& pasteboard, QObject* parent)
    : QObject(parent), state_(std::move(entry), std::move(actions), scheduler, pasteboard), time_(std::move(time)) {
    state_.setOnChange([this] { emit changed(); });
}

void WorkspaceHistoryRowModel::setEntry(HistoryEntry entry, QString time) {
    time_ = std::move(time);
    state_.setEntry(std::move(entry));
}

QString WorkspaceHistoryRowModel::entryId() const { return qt(state_.entry().id.uuidString()); }
QString WorkspaceHistoryRowModel::text() const { return qt(state_.entry().text); }
QString WorkspaceHistoryRowModel::applicationName() const {
    return qt(state_.entry().applicationName.value_or(""));
}
QVariant WorkspaceHistoryRowModel::applicationBundleID() const {
    const std::optional<std::string>& bundle = state_.entry().applicationBundleID;
    return bundle ? QVariant(qt(*bundle)) : QVariant();
}
QString WorkspaceHistoryRowModel::draft() const { return qt(state_.draft()); }

QStringList WorkspaceHistoryRowModel::learnedTitles() const {
    QStringList titles;
    for (const LearningCandidate& item : state_.learned()) titles.append(qt(item.title()));
    return titles;
}

void WorkspaceHistoryRowModel::forget(int index) {
    const std::vector<LearningCandidate>& learned = state_.learned();
    if (index < 0 || static_cast<std::size_t>(index) >= learned.size()) return;
    state_.forget(learned[static_cast<std::size_t>(index)]);
}

}  // namespace velmar::workspace
