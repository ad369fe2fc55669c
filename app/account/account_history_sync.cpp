#include <unordered_map>
#include <unordered_set>

#include "app/account/account_controller.h"
#include "app/stores/history_store.h"
#include "core/account/personalization_merge.h"
#include "platform/crypto/sha256.h"
#include "platform/defaults/defaults.h"
#include "platform/json/json_date.h"
#include "platform/text/text.h"

namespace velmar {

namespace {

// The text of a deletion marker: the service wants some text on every row.
constexpr std::string_view kTombstoneText = "\u00B7";

HistoryRecord recordOf(const HistoryEntry& entry, const std::string& deviceID) {
    return HistoryRecord{entry.id,
                         entry.text,
                         entry.applicationName,
                         HistoryRecord::serverOutcome(entry.outcome),
                         HistoryRecord::serverMethod(entry.method),
                         static_cast<std::int64_t>(platform::text::words(entry.text).size()),
                         deviceID,
                         entry.createdAt,
                         std::nullopt,
                         std::nullopt};
}

HistoryRecord tombstoneOf(const platform::Uuid& id, HistoryRecord::Date at) {
    return HistoryRecord{id, std::string(kTombstoneText), std::nullopt, "success", std::nullopt, 0, std::nullopt, at,
                         std::nullopt, at};
}

// When each entry not yet uploaded was last written here and the digest of the text then
// written, kept beside the history's own sync state so that an edit still outweighs an earlier
// delete elsewhere after a restart, and a later edit still gets a later time.
constexpr std::string_view kEditTimesKey = "historyEditTimes";

// The stamps' digest: the history's texts stay out of the settings file.
std::string textDigest(std::string_view text) { return platform::sha256Hex(text); }

template <class Stamps>
Stamps storedEditTimes(const platform::Defaults& defaults) {
    Stamps stamps;
    const std::optional<nlohmann::json> stored = defaults.value(kEditTimesKey);
    if (!stored || !stored->is_object()) return stamps;
    for (const auto& [key, value] : stored->items()) {
        const std::optional<platform::Uuid> id = platform::Uuid::fromString(key);
        if (!id) continue;
        // An older version kept the time alone.
        const nlohmann::json* seconds = &value;
        std::string digest;
        if (value.is_object()) {
            const auto at = value.find("at");
            const auto text = value.find("text");
            if (at == value.end() || text == value.end() || !text->is_string()) continue;
            seconds = &*at;
            digest = static_cast<std::string>(*text);
        }
        if (!seconds->is_number()) continue;
        const auto at = platform::dateFromSecondsSinceReferenceDate(static_cast<double>(*seconds));
        stamps.emplace(*id, typename Stamps::mapped_type{at, std::move(digest)});
    }
    return stamps;
}

template <class Stamps>
void storeEditTimes(platform::Defaults& defaults, const Stamps& stamps) {
    if (stamps.empty()) {
        defaults.removeValue(kEditTimesKey);
        return;
    }
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [id, stamp] : stamps) {
        object[id.uuidString()] = {{"at", platform::secondsSinceReferenceDate(stamp.at)}, {"text", stamp.textDigest}};
    }
    defaults.setValue(kEditTimesKey, std::move(object));
}

}  // namespace

void AccountController::setHistorySyncError(std::optional<std::string> error) {
    historySyncError_ = std::move(error);
    emit historySyncErrorChanged();
}

void AccountController::connectHistory(HistoryStore& history, std::function<bool()> historySyncEnabled) {
    history_ = &history;
    historySyncEnabled_ = std::move(historySyncEnabled);
    // The history may still be loading: the stamps of entries it does not hold go at its next
    // change, and each stamp tells by its digest whether the text is still the one it was made for.
    historyEditedAt_ = storedEditTimes<decltype(historyEditedAt_)>(services_.defaults);
    history.setClearOwner([this, alive = std::weak_ptr<bool>(alive_)]() -> std::optional<std::string> {
        if (!alive.lock() || !phase_.isSignedIn() || !session_) return std::nullopt;
        return session_->userID;
    });
    history.setOnChange([this, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.lock()) return;
        noteHistoryEdits();
        scheduleHistorySync(historyChangeDelay);
    });
    // Also for the changes that call no onChange: switching the history off, a merge.
    connect(&history, &HistoryStore::entriesChanged, this, [this] { dropStampsOfRemovedEntries(); });
}

void AccountController::dropStampsOfRemovedEntries() {
    if (!history_ || historyEditedAt_.empty()) return;
    std::unordered_set<platform::Uuid> held;
    for (const HistoryEntry& entry : history_->entries()) held.insert(entry.id);
    if (std::erase_if(historyEditedAt_, [&](const auto& stamp) { return !held.count(stamp.first); }) == 0) return;
    storeEditTimes(services_.defaults, historyEditedAt_);
}

void AccountController::noteHistoryEdits() {
    if (!history_) return;
    const auto time = now();
    decltype(historyEditedAt_) editedAt;
    for (const HistoryEntry& entry : history_->entries()) {
        // Rows taken from the service come in synced: they are no edit of this computer's.
        if (entry.synced) continue;
        std::string digest = textDigest(entry.text);
        const auto stamped = historyEditedAt_.find(entry.id);
        // A stamp of an older version, without digest, is taken to be of the text as it stands.
        const bool same = stamped != historyEditedAt_.end() &&
                          (stamped->second.textDigest == digest || stamped->second.textDigest.empty());
        editedAt.emplace(entry.id, HistoryEditStamp{same ? stamped->second.at : time, std::move(digest)});
    }
    if (editedAt != historyEditedAt_) storeEditTimes(services_.defaults, editedAt);
    historyEditedAt_ = std::move(editedAt);
}

void AccountController::scheduleHistorySync(double seconds) {
    if (!phase_.isSignedIn() || !historySyncEnabled_()) return;
    historyDebounce_.cancel();
    historyDebounce_ = start([this, seconds](std::stop_token stop) { return runHistoryDebounce(seconds, std::move(stop)); });
}

platform::Task<void> AccountController::runHistoryDebounce(double seconds, std::stop_token stop) {
    auto pause = sleepFor(seconds);
    co_await pause;
    if (stop.stop_requested()) co_return;
    auto pass = syncHistory(stop);
    co_await std::move(pass);
}

void AccountController::setHistorySync(bool enabled) {
    if (!client_ || !phase_.isSignedIn()) return;
    start([this, enabled](std::stop_token stop) { return runSetHistorySync(enabled, std::move(stop)); });
}

platform::Task<void> AccountController::runSetHistorySync(bool enabled, std::stop_token stop) {
    std::optional<AuthSession> session;
    try {
        auto renewal = validSession();
        session = co_await std::move(renewal);
    } catch (...) {
        // The renewal logs and reacts itself; the switch is mirrored again at the next sign-in.
    }
    if (!session || stop.stop_requested()) co_return;
    try {
        auto storing = onWorker([client = *client_, used = *session, enabled](std::stop_token stop) {
            client.setHistorySync(used, enabled, stop);
        });
        co_await storing;
    } catch (...) {
        // Only a mirror of the local setting: the local one is what counts.
    }
    if (!enabled || stop.stop_requested()) co_return;
    auto pass = syncHistory(stop);
    co_await std::move(pass);
}

platform::Task<void> AccountController::syncHistory(std::stop_token stop) {
    (void)stop;
    const auto canRun = [this] { return client_ && history_ && phase_.isSignedIn() && historySyncEnabled_(); };
    if (!canRun()) co_return;
    // A pass of a session that has ended is waited out, not joined: what it records of its last
    // request lands before a pass of this session reads the store.
    while (historyPass_ && !historyPassFence_.holds()) {
        const std::shared_ptr<HistoryPass> ended = historyPass_;
        HistoryPass::Wait done(*ended);
        co_await done;
        if (!canRun()) co_return;
    }
    // A pass that runs is joined: nothing runs again afterwards on this caller's behalf.
    std::shared_ptr<HistoryPass> pass = historyPass_;
    if (!pass) {
        pass = historyPass_ = std::make_shared<HistoryPass>(services_.mainQueue);
        historyPassFence_ = sessionFence();
        start([this, pass, fence = historyPassFence_](std::stop_token stop) {
            return runHistoryPass(pass, fence, std::move(stop));
        });
    }
    HistoryPass::Wait wait(*pass);
    co_await wait;
}

platform::Task<void> AccountController::runHistoryPass(std::shared_ptr<HistoryPass> pass, SessionFence fence,
                                                       std::stop_token stop) {
    // Its waiters go on however the pass ends, also when its frame goes with the controller.
    struct Finished {
        std::shared_ptr<HistoryPass> pass;
        ~Finished() { pass->succeed(); }
    } finished{pass};
    std::exception_ptr failure;
    try {
        auto steps = historyPassSteps(fence, stop);
        co_await std::move(steps);
    } catch (...) {
        failure = std::current_exception();
    }
    if (historyPass_ == pass) historyPass_.reset();
    // A pass whose session ended meanwhile ends quietly: its failure is not the current session's.
    if (!failure || stop.stop_requested() || !fence.holds()) co_return;
    // What the earlier steps finished stays finished; the rest waits for the next trigger.
    setHistorySyncError(std::string(historySyncFailedMessage));
    log_.error("history sync failed: %{public}s", localizedDescription(failure));
}

platform::Task<void> AccountController::historyPassSteps(const SessionFence& fence, std::stop_token stop) {
    // Checked after every wait. A pass that outlived its session (a sign-out, another sign-in)
    // sends nothing more and writes nothing of the old account: no rows of its cloud into the
    // local history, no cursor. What a request that completed did is recorded all the same: a
    // clear, deletions or uploads that reached the service are facts about this computer's
    // history, and owing them again would send them to the next account, where an upload of a
    // row the old account holds is refused and a clear wipes the wrong history.
    const auto gone = [&] { return stop.stop_requested() || !history_; };
    const auto over = [&] { return gone() || !fence.holds(); };
    auto renewal = validSession();
    const AuthSession session = co_await std::move(renewal);
    if (over()) co_return;

    // A clear is this account's only when it was signed in as the clear was made; one made with no
    // account emptied this computer alone. A clear of another account's waits for that account.
    if (history_->clearOwedTo(session.userID)) {
        auto clearing = onWorker([client = *client_, session](std::stop_token stop) { client.clearHistory(session, stop); });
        co_await clearing;
        if (gone()) co_return;
        history_->setClearRequested(false);
        if (over()) co_return;
    } else if (history_->clearOwedToNoAccount()) {
        history_->setClearRequested(false);
    }

    const std::vector<platform::Uuid> deleted = history_->pendingDeletes();
    if (!deleted.empty()) {
        const auto at = now();
        std::vector<HistoryRecord> tombstones;
        for (const platform::Uuid& id : deleted) tombstones.push_back(tombstoneOf(id, at));
        auto pushing = onWorker([client = *client_, session, tombstones](std::stop_token stop) {
            client.pushHistory(session, tombstones, stop);
        });
        co_await pushing;
        if (gone()) co_return;
        history_->clearPendingDeletes(deleted);
        if (over()) co_return;
    }

    const std::vector<HistoryEntry> unsynced = history_->unsyncedEntries();
    if (!unsynced.empty()) {
        // Another computer may have deleted some of these since this one last looked: such a
        // delete stands unless the entry was written here after it.
        std::vector<platform::Uuid> ids;
        for (const HistoryEntry& entry : unsynced) ids.push_back(entry.id);
        auto checking = onWorker([client = *client_, session, ids](std::stop_token stop) {
            return client.historyDeletionMarkers(session, ids, stop);
        });
        const std::vector<HistoryRecord> markers = co_await checking;
        if (over()) co_return;
        const auto offset = client_->serviceClockOffset().value_or(std::chrono::system_clock::duration::zero());
        std::unordered_map<platform::Uuid, const HistoryRecord*> markerOf;
        for (const HistoryRecord& marker : markers) markerOf.emplace(marker.id, &marker);
        // The entries as they were read: one edited from here on stays owed, as during the upload.
        const std::string deviceID = deviceRegistration(session.userID).id;
        std::vector<HistoryRecord> records;
        std::vector<HistoryRecord> revived;
        // The deletion each revived row outlives, as the check saw it.
        std::unordered_map<platform::Uuid, std::optional<HistoryRecord::Date>> outlived;
        std::vector<HistoryRecord> deletedElsewhere;
        for (const HistoryEntry& entry : unsynced) {
            const auto marker = markerOf.find(entry.id);
            if (marker == markerOf.end()) {
                records.push_back(recordOf(entry, deviceID));
                continue;
            }
            const auto edited = historyEditedAt_.find(entry.id);
            const auto deleted = PersonalizationMerge::deletedOnService(*marker->second);
            if (edited != historyEditedAt_.end() && deleted && edited->second.at + offset > *deleted) {
                revived.push_back(recordOf(entry, deviceID));
                outlived.emplace(entry.id, marker->second->deletedAt);
            } else {
                deletedElsewhere.push_back(*marker->second);
            }
        }
        // The delete made elsewhere wins here too.
        if (!deletedElsewhere.empty()) history_->mergeRemote(deletedElsewhere);
        // Every row goes up leaving the service's deletion markers alone; a revived row's marker is
        // cleared only once a second look shows it is still the delete its edit came after.
        records.insert(records.end(), revived.begin(), revived.end());
        auto pushing = onWorker([client = *client_, session, records](std::stop_token stop) {
            client.pushHistory(session, records, stop);
        });
        co_await pushing;
        if (gone()) co_return;
        // A delete that landed between the check and the upload keeps its marker, but the upload
        // wrote the text over it: the marker goes out again, so the deleted text is not kept.
        if (!records.empty() && !over()) {
            std::vector<platform::Uuid> sentIds;
            for (const HistoryRecord& record : records) sentIds.push_back(record.id);
            auto rechecking = onWorker([client = *client_, session, sentIds, revived, outlived](std::stop_token stop) {
                std::vector<HistoryRecord> markers;
                std::vector<HistoryRecord> overwritten;
                std::unordered_set<platform::Uuid> deletedLater;
                for (HistoryRecord& row : client.historyDeletionMarkers(session, sentIds, stop)) {
                    const auto seen = outlived.find(row.id);
                    if (seen != outlived.end() && seen->second == row.deletedAt) continue;
                    if (row.deletedAt) markers.push_back(tombstoneOf(row.id, *row.deletedAt));
                    deletedLater.insert(row.id);
                    overwritten.push_back(std::move(row));
                }
                client.pushHistory(session, markers, stop);
                std::vector<HistoryRecord> living;
                for (const HistoryRecord& record : revived) {
                    if (!deletedLater.count(record.id)) living.push_back(record);
                }
                client.pushHistory(session, living, stop, SupabaseAccountClient::HistoryDeletes::clear);
                return overwritten;
            });
            const std::vector<HistoryRecord> overwritten = co_await rechecking;
            if (gone()) co_return;
            if (!overwritten.empty()) {
                history_->mergeRemote(overwritten);
                std::unordered_set<platform::Uuid> lost;
                for (const HistoryRecord& row : overwritten) lost.insert(row.id);
                std::erase_if(records, [&](const HistoryRecord& record) { return lost.count(record.id) > 0; });
            }
        } else {
            // Not brought back on the service: owed again.
            std::unordered_set<platform::Uuid> notRevived;
            for (const HistoryRecord& record : revived) notRevived.insert(record.id);
            std::erase_if(records, [&](const HistoryRecord& record) { return notRevived.count(record.id) > 0; });
        }
        // A text edited while the upload ran is not the one the service holds: it stays owed.
        std::unordered_map<platform::Uuid, const std::string*> sent;
        for (const HistoryRecord& record : records) sent.emplace(record.id, &record.text);
        std::vector<platform::Uuid> synced;
        for (const HistoryEntry& entry : history_->entries()) {
            const auto found = sent.find(entry.id);
            if (found != sent.end() && *found->second == entry.text) synced.push_back(entry.id);
        }
        history_->markSynced(synced);
        if (over()) co_return;
    }

    // The mark is the last row read (from an older version, a date alone); an empty local history
    // takes the whole cloud history, whatever was read before.
    auto& defaults = services_.defaults;
    std::shared_ptr<HistoryDownload> download;
    const std::optional<nlohmann::json> mark =
        history_->entries().empty() ? std::nullopt : defaults.value(historyLastPullKey);
    if (const auto cursor = mark ? HistoryPullCursor::fromJson(*mark) : std::nullopt) {
        download = std::make_shared<HistoryDownload>(*cursor);
    } else if (const auto since = mark ? platform::dateValue(defaults, historyLastPullKey) : std::nullopt) {
        download = std::make_shared<HistoryDownload>(*since);
    } else {
        download = std::make_shared<HistoryDownload>();
    }
    // Each page is kept with the cursor after it before the next is asked for, so a download cut
    // short goes on where it stopped.
    while (!download->finished()) {
        auto pulling = onWorker([client = *client_, session, download](std::stop_token stop) {
            return client.pullHistoryPage(session, *download, stop);
        });
        const std::vector<HistoryRecord> page = co_await pulling;
        if (over()) co_return;
        if (page.empty()) continue;
        history_->mergeRemote(page);
        defaults.setValue(historyLastPullKey, download->after()->toJson());
    }

    setHistorySyncError(std::nullopt);
}

}  // namespace velmar
