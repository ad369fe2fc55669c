#include "app/stores/history_store.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <QDateTime>
#include <QVariantMap>

#include "app/stores/app_data_folder.h"
#include "app/support/qt_text.h"
#include "platform/json/json_date.h"
#include "platform/text/text.h"

namespace velmar {

namespace {

constexpr std::string_view kPendingDeletesKey = "historyPendingDeletes";
constexpr std::string_view kClearRequestedKey = "historyClearRequested";
// The account the owed clear is for, beside the flag: its id, or "" for a clear made with no
// account signed in, which is never sent.
constexpr std::string_view kClearAccountKey = "historyClearRequestedAccount";
// When a clear began; kept only until its file is gone, so that a crash between the clear's writes
// cannot bring the cleared entries back.
constexpr std::string_view kClearedAtKey = "historyClearedAt";

// The date as the file keeps it, so that an entry in memory equals the one read back.
std::chrono::system_clock::time_point asStored(std::chrono::system_clock::time_point date) {
    return platform::dateFromSecondsSinceReferenceDate(platform::secondsSinceReferenceDate(date));
}

}  // namespace

HistoryStore::HistoryStore(UserDefaults& defaults, const platform::Clock& clock, std::filesystem::path directory,
                           QObject* parent)
    : QObject(parent),
      defaults_(defaults),
      clock_(clock),
      file_(directory / "history.json") {}

std::filesystem::path HistoryStore::defaultDirectory() { return appDataFolder(mainBundleIdentifier()); }

std::filesystem::path HistoryStore::fileURL() { return defaultDirectory() / "history.json"; }

std::string HistoryStore::movedAsideMessage(const std::filesystem::path& aside) {
    return "Historii se nepodařilo načíst. Původní soubor byl odložen jako " + aside.filename().string() + ".";
}

void HistoryStore::setPersistent(bool persist) {
    persist_ = persist;
    if (!persist) {
        setEntries({});
        file_.remove();
        file_.removeAsideCopies();
        unreadableOnDisk_ = false;
        movedAsideUnreported_.reset();
        // A failure of a file that is gone concerns nothing any more.
        setError(std::nullopt);
        finishInterruptedClear();
        return;
    }
    const auto clearedAt = platform::dateValue(defaults_, kClearedAtKey);
    if (!file_.exists()) {
        finishInterruptedClear();
        return;
    }
    try {
        const nlohmann::json list = file_.readJson();
        if (!list.is_array()) throw nlohmann::json::type_error::create(302, "the history is no array", &list);
        std::vector<HistoryEntry> entries = list.get<std::vector<HistoryEntry>>();
        // A delete or a clear writes its debt before the file: one cut short there is finished here.
        const std::vector<platform::Uuid> pendingList = pendingDeletes();
        const std::unordered_set<platform::Uuid> pending(pendingList.begin(), pendingList.end());
        const std::size_t read = entries.size();
        std::erase_if(entries, [&](const HistoryEntry& entry) {
            return pending.count(entry.id) > 0 || (clearedAt && entry.createdAt <= *clearedAt);
        });
        setEntries(std::move(entries));
        unreadableOnDisk_ = false;
        setError(std::nullopt);
        finishInterruptedClear();
        if (entries_.size() != read) {
            save();
        } else if (clearedAt) {
            // Nothing in the file is from before the clear.
            defaults_.removeValue(kClearedAtKey);
        }
        return;
    } catch (const std::exception&) {
        if (clearedAt) {
            // Whatever it holds was cleared.
            file_.remove();
        } else {
            unreadableOnDisk_ = true;
            setError(std::string(loadFailedMessage));
        }
    }
    finishInterruptedClear();
}

void HistoryStore::finishInterruptedClear() {
    if (!platform::dateValue(defaults_, kClearedAtKey)) return;
    // Cut short before it noted whose it was: sent to nobody rather than perhaps to the wrong one.
    if (!clearRequested() && !defaults_.value(kClearAccountKey)) defaults_.setValue(kClearAccountKey, std::string());
    setClearRequested(true);
    file_.removeAsideCopies();
    if (!file_.exists()) defaults_.removeValue(kClearedAtKey);
}

void HistoryStore::add(std::string_view text, std::string_view outcome, std::optional<std::string> method,
                       std::optional<std::string> applicationName, std::optional<std::string> applicationBundleID) {
    if (!persist_ && !cloudKeepsEntries_) return;
    if (text.empty()) return;
    HistoryEntry entry{platform::Uuid::random(),
                       asStored(clock_.wallNow()),
                       std::string(text),
                       std::string(outcome),
                       std::move(method),
                       std::move(applicationName),
                       std::move(applicationBundleID),
                       false};
    std::vector<HistoryEntry> entries;
    entries.reserve(std::min(entries_.size() + 1, limit));
    entries.push_back(std::move(entry));
    for (const HistoryEntry& existing : entries_) {
        if (entries.size() == limit) break;
        entries.push_back(existing);
    }
    setEntries(std::move(entries));
    save();
    changed();
}

bool HistoryStore::updateText(platform::Uuid id, std::string_view text) {
    const std::string trimmed = platform::text::trimmingWhitespaceAndNewlines(text);
    if (trimmed.empty()) return false;
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const HistoryEntry& e) { return e.id == id; });
    if (it == entries_.end() || it->text == trimmed) return false;
    std::vector<HistoryEntry> entries = entries_;
    HistoryEntry& entry = entries[static_cast<std::size_t>(it - entries_.begin())];
    entry.text = trimmed;
    entry.synced = false;
    setEntries(std::move(entries));
    save();
    changed();
    return true;
}

void HistoryStore::deleteEntry(platform::Uuid id) {
    std::vector<HistoryEntry> entries = entries_;
    std::erase_if(entries, [&](const HistoryEntry& e) { return e.id == id; });
    setEntries(std::move(entries));
    std::vector<platform::Uuid> pending = pendingDeletes();
    if (std::find(pending.begin(), pending.end(), id) == pending.end()) pending.push_back(id);
    storePendingDeletes(pending);
    save();
    changed();
}

void HistoryStore::clear() {
    setEntries({});
    // Its time first: the next load drops what the file still holds from before it and owes the
    // clear, whichever later write a crash cut off. The request before the pending list: it
    // covers the pending deletions, so a crash between them only leaves deletions made moot.
    platform::setDateValue(defaults_, kClearedAtKey, clock_.wallNow());
    noteClearOwner();
    setClearRequested(true);
    storePendingDeletes({});
    // A file that failed to load is deleted with the rest, not set aside.
    unreadableOnDisk_ = false;
    movedAsideUnreported_.reset();
    // The copies before the file: the save that removes the file also drops the clear's time.
    file_.removeAsideCopies();
    if (persist_) {
        save();
    } else {
        file_.remove();
        if (!file_.exists()) defaults_.removeValue(kClearedAtKey);
    }
    changed();
}

std::vector<HistoryEntry> HistoryStore::unsyncedEntries() const {
    std::vector<HistoryEntry> out;
    std::copy_if(entries_.begin(), entries_.end(), std::back_inserter(out), [](const HistoryEntry& e) {
        return !e.synced;
    });
    return out;
}

std::vector<platform::Uuid> HistoryStore::pendingDeletes() const {
    std::vector<platform::Uuid> ids;
    for (const std::string& text : platform::stringArrayValue(defaults_, kPendingDeletesKey).value_or(
             std::vector<std::string>{})) {
        if (auto id = platform::Uuid::fromString(text)) ids.push_back(*id);
    }
    return ids;
}

void HistoryStore::clearPendingDeletes(const std::vector<platform::Uuid>& ids) {
    std::vector<platform::Uuid> pending = pendingDeletes();
    std::erase_if(pending, [&](const platform::Uuid& id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); });
    storePendingDeletes(pending);
}

bool HistoryStore::clearRequested() const {
    return platform::boolValue(defaults_, kClearRequestedKey).value_or(false);
}

void HistoryStore::setClearRequested(bool requested) {
    defaults_.setValue(kClearRequestedKey, requested);
    if (!requested) defaults_.removeValue(kClearAccountKey);
}

bool HistoryStore::clearOwedTo(std::string_view account) const {
    if (!clearRequested()) return false;
    const std::optional<nlohmann::json> owner = defaults_.value(kClearAccountKey);
    if (!owner) return true;
    return owner->is_string() && !owner->get<std::string>().empty() && owner->get<std::string>() == account;
}

bool HistoryStore::clearOwedToNoAccount() const {
    if (!clearRequested()) return false;
    const std::optional<std::string> owner = platform::stringValue(defaults_, kClearAccountKey);
    return owner && owner->empty();
}

void HistoryStore::noteClearOwner() {
    const std::optional<std::string> account = clearOwner_ ? clearOwner_() : std::nullopt;
    if (account && !account->empty()) {
        defaults_.setValue(kClearAccountKey, *account);
        return;
    }
    // A clear still owed to an account stays owed to it: this one adds nothing to send.
    const std::optional<std::string> earlier = platform::stringValue(defaults_, kClearAccountKey);
    if (clearRequested() && earlier && !earlier->empty()) return;
    defaults_.setValue(kClearAccountKey, std::string());
}

void HistoryStore::markSynced(const std::vector<platform::Uuid>& ids) {
    const std::unordered_set<platform::Uuid> marked(ids.begin(), ids.end());
    std::vector<HistoryEntry> entries = entries_;
    for (HistoryEntry& entry : entries) {
        if (marked.count(entry.id)) entry.synced = true;
    }
    setEntries(std::move(entries));
    save();
}

void HistoryStore::mergeRemote(const std::vector<HistoryRecord>& records) {
    // The list and an index into it; a file that repeats an identifier keeps its first entry.
    std::vector<std::optional<HistoryEntry>> merged;
    std::unordered_map<platform::Uuid, std::size_t> index;
    for (const HistoryEntry& entry : entries_) {
        if (index.emplace(entry.id, merged.size()).second) merged.emplace_back(entry);
    }
    const std::vector<platform::Uuid> pendingList = pendingDeletes();
    const std::unordered_set<platform::Uuid> pending(pendingList.begin(), pendingList.end());

    for (const HistoryRecord& record : records) {
        auto found = index.find(record.id);
        if (record.deletedAt) {
            if (found != index.end()) {
                merged[found->second].reset();
                index.erase(found);
            }
            continue;
        }
        if (pending.count(record.id)) continue;
        if (found == index.end()) {
            index.emplace(record.id, merged.size());
            merged.emplace_back(HistoryEntry{record.id, asStored(record.createdAt), record.text, record.outcome, record.method,
                                             record.applicationName, std::nullopt, true});
            continue;
        }
        HistoryEntry& local = *merged[found->second];
        if (local.synced && local.text != record.text) local.text = record.text;
    }

    std::vector<HistoryEntry> entries;
    for (auto& entry : merged) {
        if (entry) entries.push_back(std::move(*entry));
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const HistoryEntry& a, const HistoryEntry& b) { return a.createdAt > b.createdAt; });
    if (entries.size() > limit) entries.resize(limit);
    setEntries(std::move(entries));
    save();
}

void HistoryStore::save() {
    if (!persist_) return;
    try {
        file_.createFolder();
    } catch (const std::exception&) {
        setError(std::string(saveFailedMessage));
        return;
    }
    if (unreadableOnDisk_) {
        // A file that failed to load may hold entries a transient failure hid; keep it beside the
        // new one instead of overwriting it.
        try {
            movedAsideUnreported_ = file_.moveAside();
        } catch (const std::exception&) {
            setError(std::string(saveFailedMessage));
            return;
        }
        unreadableOnDisk_ = false;
    }
    try {
        if (entries_.empty()) {
            // A file left behind still holds what the user removed: that is a failure to tell.
            if (!file_.remove() && file_.exists()) {
                setError(std::string(saveFailedMessage));
                return;
            }
        } else {
            file_.write(nlohmann::json(entries_).dump());
        }
    } catch (const std::exception&) {
        setError(std::string(saveFailedMessage));
        return;
    }
    // The list never holds what a clear removed, so the file written from it holds nothing from
    // before the clear: its time, kept while one might, would only drop later entries after a
    // clock set back.
    if (platform::dateValue(defaults_, kClearedAtKey)) defaults_.removeValue(kClearedAtKey);
    if (movedAsideUnreported_) {
        setError(movedAsideMessage(*movedAsideUnreported_));
        movedAsideUnreported_.reset();
    } else {
        setError(std::nullopt);
    }
}

QVariantList HistoryStore::entriesForView() const {
    QVariantList list;
    list.reserve(static_cast<qsizetype>(entries_.size()));
    for (const HistoryEntry& entry : entries_) {
        const auto millis =
            std::chrono::floor<std::chrono::milliseconds>(entry.createdAt.time_since_epoch()).count();
        list.push_back(QVariantMap{
            {"id", toQString(entry.id.uuidString())},
            {"createdAt", QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC)},
            {"text", toQString(entry.text)},
            {"outcome", toQString(entry.outcome)},
            {"method", toQVariant(entry.method)},
            {"applicationName", toQVariant(entry.applicationName)},
            {"applicationBundleID", toQVariant(entry.applicationBundleID)},
            {"synced", entry.synced},
        });
    }
    return list;
}

QString HistoryStore::errorText() const { return error_ ? toQString(*error_) : QString(); }

void HistoryStore::setEntries(std::vector<HistoryEntry> entries) {
    if (entries == entries_) return;
    entries_ = std::move(entries);
    emit entriesChanged();
}

void HistoryStore::setError(std::optional<std::string> error) {
    if (error == error_) return;
    error_ = std::move(error);
    emit errorChanged();
}

void HistoryStore::storePendingDeletes(const std::vector<platform::Uuid>& ids) {
    nlohmann::json list = nlohmann::json::array();
    for (const platform::Uuid& id : ids) list.push_back(id.uuidString());
    defaults_.setValue(kPendingDeletesKey, std::move(list));
}

void HistoryStore::changed() {
    if (onChange_) onChange_();
}

}  // namespace velmar
