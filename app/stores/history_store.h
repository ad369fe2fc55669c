#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>
#include <QString>
#include <QVariantList>

#include "app/stores/history_entry.h"
#include "app/stores/user_defaults.h"
#include "core/account/history_sync.h"
#include "platform/concurrency/clock.h"
#include "platform/files/store_file.h"
#include "platform/json/uuid.h"

namespace velmar {

// The recent dictations, newest first, optionally kept in "history.json", with the bookkeeping
// the cloud history needs: which entries the service holds, which local deletions it still has
// to learn of, and whether a clear of the service's history is owed. Main thread only.
class HistoryStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList entries READ entriesForView NOTIFY entriesChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)

public:
    static constexpr std::size_t limit = 200;

    static constexpr std::string_view loadFailedMessage = "Historii se nepodařilo načíst.";
    static constexpr std::string_view saveFailedMessage = "Historii se nepodařilo uložit.";
    // Shown once, by the save that set an unreadable file aside, so the user knows where it went.
    static std::string movedAsideMessage(const std::filesystem::path& aside);

    // Reads nothing: the history loads when persistence is turned on. Defaults and clock must
    // outlive the store.
    HistoryStore(UserDefaults& defaults, const platform::Clock& clock,
                 std::filesystem::path directory = defaultDirectory(), QObject* parent = nullptr);

    // The application data folder of every store (only computed, nothing created).
    static std::filesystem::path defaultDirectory();
    static std::filesystem::path fileURL();
    const std::filesystem::path& file() const { return file_.path(); }

    const std::vector<HistoryEntry>& entries() const { return entries_; }
    const std::optional<std::string>& error() const { return error_; }
    bool persist() const { return persist_; }

    // While history sync is on, entries are recorded even with persistence off.
    bool cloudKeepsEntries() const { return cloudKeepsEntries_; }
    void setCloudKeepsEntries(bool keeps) { cloudKeepsEntries_ = keeps; }

    // Called after each local change (add, edit, delete, clear), for the history sync.
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

    // On: loads the file when there is one, without the entries a delete or a clear cut short
    // by a crash had already removed. Off: forgets the list and removes the file and every copy
    // of it set aside.
    void setPersistent(bool persist);
    void add(std::string_view text, std::string_view outcome, std::optional<std::string> method,
             std::optional<std::string> applicationName, std::optional<std::string> applicationBundleID);
    // Identifiers are taken by value: a caller may pass one of the entries' own.
    // Replaces an entry's text after an edit by hand; false when nothing changed.
    bool updateText(platform::Uuid id, std::string_view text);
    // Removes the entry and owes its deletion to the service.
    void deleteEntry(platform::Uuid id);
    // Empties the history, removes the file and every copy set aside, and owes a clear to the
    // service.
    void clear();

    std::vector<HistoryEntry> unsyncedEntries() const;
    std::vector<platform::Uuid> pendingDeletes() const;
    void clearPendingDeletes(const std::vector<platform::Uuid>& ids);
    // Whether a clear is owed at all, to whichever account.
    bool clearRequested() const;
    // False also forgets whose the clear was.
    void setClearRequested(bool requested);
    // Who is signed in, asked by each clear: a clear is owed only to the account signed in when
    // it was made. Without one (or while it answers none) a clear empties this computer alone.
    void setClearOwner(std::function<std::optional<std::string>()> owner) { clearOwner_ = std::move(owner); }
    // Whether the clear owed is `account`'s: made while it was signed in, or kept by an older
    // version that did not note the account (it counts for the account signed in now).
    bool clearOwedTo(std::string_view account) const;
    // Whether the clear noted was made with no account signed in: nothing is owed to anyone.
    bool clearOwedToNoAccount() const;
    void markSynced(const std::vector<platform::Uuid>& ids);
    // Folds in the service's rows: its deletions win, local deletions and local edits win over it.
    void mergeRemote(const std::vector<HistoryRecord>& records);

    // Writes the list when persisting; an empty list removes the file.
    void save();

    // For views: one map per entry with the fields under their names, dates as QDateTime.
    QVariantList entriesForView() const;
    QString errorText() const;

signals:
    void entriesChanged();
    void errorChanged();

private:
    void setEntries(std::vector<HistoryEntry> entries);
    // Notes whose the clear that is being made is, right after its time.
    void noteClearOwner();
    void setError(std::optional<std::string> error);
    void storePendingDeletes(const std::vector<platform::Uuid>& ids);
    // Finishes a clear that a crash cut short (its time is still stored): the clear is owed,
    // no copy set aside is kept, and the time goes once no file is left (or a save writes one
    // without the entries from before it).
    void finishInterruptedClear();
    void changed();

    UserDefaults& defaults_;
    const platform::Clock& clock_;
    platform::StoreFile file_;
    std::vector<HistoryEntry> entries_;
    std::optional<std::string> error_;
    bool persist_ = false;
    bool cloudKeepsEntries_ = false;
    // The file on disk could not be read; it is moved aside before anything replaces it.
    bool unreadableOnDisk_ = false;
    // Where it was set aside, until the user has been told.
    std::optional<std::filesystem::path> movedAsideUnreported_;
    std::function<void()> onChange_;
    std::function<std::optional<std::string>()> clearOwner_;
};

}  // namespace velmar
