#pragma once

#include <cstddef>
#include <map>
#include <string_view>

#include <QObject>
#include <QString>
#include <QTimeZone>
#include <QVariantList>

#include "app/workspace/rules/history_list_rules.h"
#include "app/workspace/rules/history_row_rules.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/scheduler.h"
#include "platform/desktop/pasteboard.h"

namespace velmar {
class HistoryStore;
}

namespace velmar::workspace {

class WorkspaceHistoryRowModel;

// The overview's history: the search, the paging and the day sections over the history store,
// and the actions the rows run through. Main thread only; the store and clock outlive it.
class WorkspaceHistoryModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    Q_PROPERTY(int visibleHistoryCount READ visibleHistoryCountForView NOTIFY contentChanged)
    Q_PROPERTY(int filteredCount READ filteredCountForView NOTIFY contentChanged)
    Q_PROPERTY(bool showsLoadMore READ showsLoadMore NOTIFY contentChanged)
    Q_PROPERTY(QVariantList daySections READ daySectionsForView NOTIFY contentChanged)

public:
    // What the rows need beyond the store: the controller's learning, timers and the pasteboard.
    struct Services {
        LearnFromEdit learn;
        std::function<void(const LearningCandidate&)> unlearn;
        const platform::Clock& clock;
        platform::Scheduler& scheduler;
        platform::Pasteboard& pasteboard;
    };

    WorkspaceHistoryModel(HistoryStore& history, Services services, QTimeZone zone = QTimeZone::systemTimeZone(),
                          QObject* parent = nullptr);

    QString search() const { return search_; }
    void setSearch(const QString& search);
    std::size_t visibleHistoryCount() const { return visible_; }
    std::vector<HistoryEntry> filtered() const;
    std::vector<HistoryDaySection> sections() const;
    bool showsLoadMore() const;

    // The page came on screen.
    Q_INVOKABLE void appeared();
    Q_INVOKABLE void clearSearch() { setSearch({}); }
    Q_INVOKABLE void loadMoreHistory();
    Q_INVOKABLE void loadMoreIfLastVisible(const QString& entryId);
    Q_INVOKABLE void remove(const QString& entryId);
    // The row of that entry, kept while the entry is in the history; null for an unknown id.
    WorkspaceHistoryRowModel* row(const QString& entryId);
    Q_INVOKABLE QObject* rowObject(const QString& entryId);

    SavedEdit saveEditedEntry(const HistoryEntry& entry, std::string_view text);

    int visibleHistoryCountForView() const { return static_cast<int>(visible_); }
    int filteredCountForView() const { return static_cast<int>(filtered().size()); }
    QVariantList daySectionsForView() const;

signals:
    void searchChanged();
    void contentChanged();

private:
    void historyChanged();
    void setVisible(std::size_t visible);

    HistoryStore& history_;
    Services services_;
    QTimeZone zone_;
    QString search_;
    std::size_t visible_ = HistoryPaging::pageSize;
    std::size_t entryCount_ = 0;
    std::map<platform::Uuid, WorkspaceHistoryRowModel*> rows_;
};

}  // namespace velmar::workspace
