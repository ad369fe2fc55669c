/*
 * Turns the stored dictations into the paged, searchable day list the view reads, and hands out
 * one cached row object per entry. Filtering and sectioning run again from the store on each read;
 * the model itself holds the search, the paging and the rows. Edits and deletions go to the store,
 * whose entriesChanged comes back through historyChanged, which updates rows and paging and then
 * tells the view with contentChanged.
 */
#include "app/workspace/workspace_history_model.h"

#include <algorithm>

#include <QDateTime>

#include "app/stores/history_store.h"
#include "app/workspace/workspace_history_row_model.h"
#include "app/support/qt_text.h"

namespace velmar::workspace {

namespace {

QDateTime qtTime(std::chrono::system_clock::time_point time, const QTimeZone& zone) {
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count(), zone);
}

}  // namespace

// The starting entry count is taken here so that the first change signal can tell an edit from an
// addition or deletion.
WorkspaceHistoryModel::WorkspaceHistoryModel(HistoryStore& history, Services services, QTimeZone zone,
                                             QObject* parent)
    : QObject(parent),
      history_(history),
      services_(std::move(services)),
      zone_(std::move(zone)),
      entryCount_(history.entries().size()) {
    connect(&history_, &HistoryStore::entriesChanged, this, &WorkspaceHistoryModel::historyChanged);
}

// An unchanged search returns early, so it neither closes opened pages nor signals. A new one goes
// back to one page of its matches: 40 matches show 24, none show 0.
void WorkspaceHistoryModel::setSearch(const QString& search) {
    if (search == search_) return;
    search_ = search;
    emit searchChanged();
    visible_ = HistoryPaging::reset(filtered().size());
    emit contentChanged();
}

std::vector<HistoryEntry> WorkspaceHistoryModel::filtered() const {
    return filteredHistory(history_.entries(), search_.toStdString());
}

std::vector<HistoryDaySection> WorkspaceHistoryModel::sections() const {
    return daySections(filtered(), visible_, zone_);
}

bool WorkspaceHistoryModel::showsLoadMore() const { return HistoryPaging::showsLoadMore(visible_, filtered().size()); }

void WorkspaceHistoryModel::setVisible(std::size_t visible) {
    visible_ = visible;
    emit contentChanged();
}

void WorkspaceHistoryModel::appeared() { setVisible(HistoryPaging::reset(filtered().size())); }

void WorkspaceHistoryModel::loadMoreHistory() { setVisible(HistoryPaging::loadMore(visible_, filtered().size())); }

// An id that does not parse is ignored. With 24 of 30 matches shown, the row at index 23 opens the
// rest, while the one at index 5 leaves the paging alone.
void WorkspaceHistoryModel::loadMoreIfLastVisible(const QString& entryId) {
    const std::optional<platform::Uuid> id = platform::Uuid::fromString(entryId.toStdString());
    if (id && HistoryPaging::loadsMoreOnAppear(visible_, filtered(), *id)) loadMoreHistory();
}

void WorkspaceHistoryModel::remove(const QString& entryId) {
    if (const std::optional<platform::Uuid> id = platform::Uuid::fromString(entryId.toStdString()))
        history_.deleteEntry(*id);
}

SavedEdit WorkspaceHistoryModel::saveEditedEntry(const HistoryEntry& entry, std::string_view text) {
    // The namespace must be spelled out, since this method's own name hides the free function.
    return workspace::saveEditedEntry(history_, services_.learn, entry, text);
}

WorkspaceHistoryRowModel* WorkspaceHistoryModel::row(const QString& entryId) {
    const std::optional<platform::Uuid> id = platform::Uuid::fromString(entryId.toStdString());
    if (!id) return nullptr;
    // A row already made is returned as it is, so its draft and expanded state are kept.
    if (auto found = rows_.find(*id); found != rows_.end()) return found->second;
    const auto& entries = history_.entries();
    const auto entry = std::find_if(entries.begin(), entries.end(), [&](const HistoryEntry& e) { return e.id == *id; });
    if (entry == entries.end()) return nullptr;
    HistoryRowState::Actions actions;
    actions.remove = [this, id = *id] { history_.deleteEntry(id); };
    // The entry is read from the row when saving, so learning starts from the text the row holds
    // then, not from the text it was made with.
    actions.save = [this, id = *id](const std::string& draft) {
        return saveEditedEntry(rows_.at(id)->state().entry(), draft);
    };
    actions.unlearn = services_.unlearn;
    auto* made = new WorkspaceHistoryRowModel(*entry, toQString(timeOfDayText(entry->createdAt, zone_)), std::move(actions),
                                              services_.scheduler, services_.pasteboard, this);
    rows_.emplace(*id, made);
    return made;
}

QObject* WorkspaceHistoryModel::rowObject(const QString& entryId) { return row(entryId); }

void WorkspaceHistoryModel::historyChanged() {
    // Rows follow their entries; a row whose entry left the history goes with it.
    for (auto it = rows_.begin(); it != rows_.end();) {
        const auto& entries = history_.entries();
        const auto entry =
            std::find_if(entries.begin(), entries.end(), [&](const HistoryEntry& e) { return e.id == it->first; });
        if (entry == entries.end()) {
            // The deletion may have been started by this row's own remove action, which is still
            // on the stack; deleting it later lets that call return first.
            it->second->deleteLater();
            it = rows_.erase(it);
        } else {
            it->second->setEntry(*entry, toQString(timeOfDayText(entry->createdAt, zone_)));
            ++it;
        }
    }
    const std::size_t count = history_.entries().size();
    // An edit keeps the paging; a new or deleted dictation keeps the opened pages.
    if (count != entryCount_) {
        entryCount_ = count;
        // With 48 shown, going from 60 entries to 59 leaves 48; with 30 shown of 30, a deletion
        // leaves 29.
        visible_ = HistoryPaging::clamp(visible_, filtered().size());
    }
    emit contentChanged();
}

QVariantList WorkspaceHistoryModel::daySectionsForView() const {
    // One reading of the clock serves all titles, so they agree even if midnight passes during the
    // loop.
    const auto now = services_.clock.wallNow();
    QVariantList out;
    for (const HistoryDaySection& section : sections()) {
        QVariantList entries;
        for (const HistoryEntry& entry : section.entries) {
            entries.append(QVariantMap{
                {"id", toQString(entry.id.uuidString())},
                {"text", toQString(entry.text)},
                {"time", toQString(timeOfDayText(entry.createdAt, zone_))},
                {"outcome", toQString(entry.outcome)},
                {"applicationName", entry.applicationName ? QVariant(toQString(*entry.applicationName)) : QVariant()},
                {"applicationBundleID",
                 entry.applicationBundleID ? QVariant(toQString(*entry.applicationBundleID)) : QVariant()},
            });
        }
        out.append(QVariantMap{{"day", qtTime(section.day, zone_)},
                               {"title", toQString(dayTitle(section.day, now, zone_))},
                               {"entries", entries}});
    }
    return out;
}

}  // namespace velmar::workspace
