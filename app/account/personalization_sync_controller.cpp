/*
 * Keeps the personal dictionary, the snippets and the preferences in step with the account
 * service. Signals from the stores, the settings and the account phase lead to a debounced or
 * periodic syncNow(), which starts one shared run or joins the one under way; the run handles
 * dictionary, snippets and preferences in that order. Each part pulls on a worker, merges with the
 * base saved by the last sync, and uploads and applies the result. Change counters show whether
 * local data moved during an await, applying_ marks the controller's own writes so that they
 * schedule no sync, and runFence_ stops a run whose session has ended.
 */
#include "app/account/personalization_sync_controller.h"

#include <algorithm>
#include <utility>

#include "app/account/account_controller.h"
#include "app/settings/app_settings.h"
#include "app/stores/dictionary_store.h"
#include "app/stores/snippet_store.h"
#include "core/account/personalization_merge.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/json/json_date.h"

namespace velmar {

namespace {

// These names are appended to syncKeyPrefix(), so each user has saved state of their own. Renaming
// one leaves the old value unread, and the next sync then works without it.
constexpr std::string_view kDictionaryKind = "dictionary";
constexpr std::string_view kSnippetsKind = "snippets";
constexpr std::string_view kPreferencesSyncedAt = "preferencesSyncedAt";
// The rows in step after the last sync, beside the keys above: the base of the three-way merge.
constexpr std::string_view kDictionaryRows = "dictionaryRows";
constexpr std::string_view kSnippetRows = "snippetRows";
// Whole microseconds since the epoch as a JSON integer; a value of another type is read as no
// stamp.
constexpr std::string_view kPreferencesServiceStamp = "preferencesServiceStamp";
// Seconds as a floating-point number, service clock minus local clock: a positive value means that
// the service is ahead.
constexpr std::string_view kServiceClockOffset = "serviceClockOffset";
// An object with a "local" and a "service" form of the settings; preferencesBase() needs both.
constexpr std::string_view kPreferencesBase = "preferences";

// Keyed by comparedKey() of the row's key. Each value pairs the row as held here with the form the
// service gives it, so either side can be compared with its own form.
template <class Row>
using Bases = std::unordered_map<std::string, PersonalizationMerge::SyncedBase<Row>>;

// Raises the flag for the controller's own store and settings writes, also when one throws.
class ApplyingScope {
public:
    // The destructor sets the flag to false, not to its earlier value, so scopes must not be
    // nested: an inner one would lower the flag for the rest of the outer one. Signals have to be
    // delivered inside the scope to be seen as the controller's own.
    explicit ApplyingScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~ApplyingScope() { flag_ = false; }
    ApplyingScope(const ApplyingScope&) = delete;
    ApplyingScope& operator=(const ApplyingScope&) = delete;

private:
    bool& flag_;
};

std::vector<SyncedDictionaryEntry> dictionaryRows(const std::vector<DictionaryEntry>& personal) {
    std::vector<SyncedDictionaryEntry> rows;
    rows.reserve(personal.size());
    for (const DictionaryEntry& entry : personal) {
        // deletedAt is left unset, so a row made from the store does not count as a tombstone in
        // the plan.
        rows.push_back(SyncedDictionaryEntry{entry.canonical, entry.aliases, std::string(rawValue(entry.source)),
                                             entry.confidence, entry.correctionCount, entry.enabled});
    }
    return rows;
}

// The store keeps a row type of its own for what it takes from a sync.
std::vector<DictionaryStore::SyncedRow> storeRows(const std::vector<SyncedDictionaryEntry>& rows) {
    std::vector<DictionaryStore::SyncedRow> converted;
    converted.reserve(rows.size());
    for (const SyncedDictionaryEntry& row : rows) {
        // Mind the order: correctionCount comes before confidence here, the other way round than
        // in SyncedDictionaryEntry.
        converted.push_back(DictionaryStore::SyncedRow{row.canonical, row.aliases, row.source, row.correctionCount,
                                                       row.confidence, row.enabled});
    }
    return converted;
}

std::vector<SyncedSnippet> snippetRows(const std::vector<Snippet>& snippets) {
    std::vector<SyncedSnippet> rows;
    rows.reserve(snippets.size());
    for (const Snippet& snippet : snippets) {
        // The mode travels as text; whatever is not Mode::anywhere goes out as "standalone".
        rows.push_back(SyncedSnippet{snippet.trigger, snippet.expansion,
                                     snippet.mode == Snippet::Mode::anywhere ? "anywhere" : "standalone",
                                     snippet.enabled});
    }
    return rows;
}

// The written names of the keys to mark deleted: a local row's first, else a remote row's; a key
// that no row has is left out.
template <class Row, class Name>
std::vector<std::string> tombstoneNames(const std::vector<std::string>& keys, const std::vector<Row>& local,
                                        const std::vector<Row>& remote, Name name) {
    std::vector<std::string> names;
    names.reserve(keys.size());
    for (const std::string& key : keys) {
        // Matches the row's own key(), the same key function the sync methods hand to plan(), and
        // not the compared form used for the bases.
        const auto hasKey = [&key](const Row& row) { return row.key() == key; };
        if (auto found = std::find_if(local.begin(), local.end(), hasKey); found != local.end()) {
            names.push_back(name(*found));
        } else if (auto other = std::find_if(remote.begin(), remote.end(), hasKey); other != remote.end()) {
            names.push_back(name(*other));
        }
    }
    return names;
}

// The first row of each key, by the key as the merge compares it.
template <class Row>
std::unordered_map<std::string, Row> byKey(const std::vector<Row>& rows) {
    std::unordered_map<std::string, Row> found;
    for (const Row& row : rows) found.emplace(PersonalizationMerge::comparedKey(row.key()), row);
    return found;
}

// The result points into the map and holds until that entry is erased or the map goes. nullptr
// tells the merge that this row has no common base.
template <class Row>
const PersonalizationMerge::SyncedBase<Row>* baseOf(const Bases<Row>& bases, const Row& row) {
    const auto found = bases.find(PersonalizationMerge::comparedKey(row.key()));
    return found == bases.end() ? nullptr : &found->second;
}

// The saved base rows; one that no longer reads is as if it had none (the two-way merge decides).
template <class Row, class ServiceForm>
Bases<Row> basesFrom(const std::optional<nlohmann::json>& stored, ServiceForm serviceForm) {
    Bases<Row> bases;
    if (!stored || !stored->is_array()) return bases;
    for (const nlohmann::json& item : *stored) {
        // The try sits inside the loop, so an unreadable row costs its own base alone and the rows
        // around it still load.
        try {
            Row row = item.get<Row>();
            std::string key = PersonalizationMerge::comparedKey(row.key());
            // basesJson() saves just the local form; the service form is worked out again from it
            // here. Key and service form must both be taken before the row is moved away.
            Row remote = serviceForm(row);
            bases.emplace(std::move(key), PersonalizationMerge::SyncedBase<Row>{std::move(row), std::move(remote)});
        } catch (const nlohmann::json::exception&) {
        }
    }
    return bases;
}

template <class Row>
nlohmann::json basesJson(const Bases<Row>& bases) {
    // Pointers are sorted instead of copied rows; they stay good because the map is not changed in
    // here.
    std::vector<const Row*> rows;
    rows.reserve(bases.size());
    for (const auto& [key, base] : bases) rows.push_back(&base.local);
    // The map has no fixed order. Sorting gives the same JSON for the same bases.
    std::sort(rows.begin(), rows.end(), [](const Row* a, const Row* b) { return a->key() < b->key(); });
    nlohmann::json out = nlohmann::json::array();
    for (const Row* row : rows) out.push_back(*row);
    return out;
}

// After a round whose uploads and tombstones went through but whose plan was not applied here: the
// rows this computer held and pushed are in step now, the tombstoned ones are not; the rest stays.
template <class Row, class ServiceForm>
void rollForward(std::unordered_set<std::string>& keys, Bases<Row>& bases, const SyncPlan<Row>& plan,
                 ServiceForm serviceForm) {
    using PersonalizationMerge::comparedKey;
    // A tombstoned key leaves both the set and the bases, so the next round does not count it as
    // in step.
    for (const std::string& key : plan.tombstoneRemote) {
        keys.erase(comparedKey(key));
        bases.erase(comparedKey(key));
    }
    // A row that was pushed and is also in upsertLocal is a merged form this store has not taken,
    // since the plan was not applied. Say "a" is in both lists and "b" in pushRemote alone: "a"
    // keeps its old base, while "b" joins the keys and gets the pushed row as its base.
    std::unordered_set<std::string> notHere;
    for (const Row& row : plan.upsertLocal) notHere.insert(comparedKey(row.key()));
    for (const Row& row : plan.pushRemote) {
        std::string key = comparedKey(row.key());
        if (notHere.contains(key)) continue;
        keys.insert(key);
        Row local = PersonalizationMerge::stripped(row);
        Row remote = serviceForm(local);
        // insert_or_assign, not emplace: a base from an earlier sync has to be replaced by the row
        // just pushed.
        bases.insert_or_assign(std::move(key), PersonalizationMerge::SyncedBase<Row>{std::move(local), std::move(remote)});
    }
}

// The base after an applied plan: for each key in step, the row as the store now holds it.
template <class Row, class ServiceForm>
Bases<Row> basesAfter(const std::unordered_set<std::string>& synced, const std::vector<Row>& stored,
                      ServiceForm serviceForm) {
    const auto rows = byKey(stored);
    Bases<Row> bases;
    for (const std::string& key : synced) {
        // The keys in synced are looked up as they are, so they must already be in the compared
        // form byKey() uses. A key whose row the store does not hold gets no base.
        const auto found = rows.find(key);
        if (found == rows.end()) continue;
        Row local = PersonalizationMerge::stripped(found->second);
        Row remote = serviceForm(local);
        bases.emplace(key, PersonalizationMerge::SyncedBase<Row>{std::move(local), std::move(remote)});
    }
    return bases;
}

bool isKnownStyle(const std::string& id, const std::vector<DictationStyle>& custom) {
    const auto same = [&id](const DictationStyle& style) { return style.id == id; };
    const auto& builtins = DictationStyle::builtins();
    return std::any_of(builtins.begin(), builtins.end(), same) || std::any_of(custom.begin(), custom.end(), same);
}

}  // namespace

PersonalizationSyncController::PersonalizationSyncController(Services services, QObject* parent)
    : QObject(parent), services_(services), tasks_(services_.mainQueue) {
    // Filled before subscribing, because onSnippetsChange() compares with it: starting from an
    // empty map, the first change would stamp all snippets as edited just now.
    snippetsSeen_ = byKey(snippetRows(services_.snippets.snippets()));
    subscribe();
}

PersonalizationSyncController::~PersonalizationSyncController() { *alive_ = false; }

// Emits also when the value stays the same, so a successful sync sends lastErrorChanged even if
// there was no error before.
void PersonalizationSyncController::setLastError(std::optional<std::string> error) {
    lastError_ = std::move(error);
    emit lastErrorChanged();
}

void PersonalizationSyncController::setLastSyncAt(std::optional<Date> date) {
    lastSyncAt_ = date;
    emit lastSyncAtChanged();
}

platform::PauseAwaiter PersonalizationSyncController::sleepFor(double seconds) {
    return platform::pause(services_.scheduler, platform::durationFromSeconds(seconds));
}

void PersonalizationSyncController::later(std::function<void()> work) {
    // The lambda holds a weak pointer, so queued work does not keep the controller's flag alive.
    // The check asks whether the flag object still exists, and the work is dropped once it is
    // gone.
    services_.mainQueue.post([alive = std::weak_ptr<bool>(alive_), work = std::move(work)] {
        if (alive.lock()) work();
    });
}

// MARK: subscriptions

void PersonalizationSyncController::subscribe() {
    // Qt delivers no current value on connecting: each signal here is a change.
    connect(&services_.dictionary, &DictionaryStore::personalChanged, this, [this] { onDictionaryChange(); });
    connect(&services_.snippets, &SnippetStore::snippetsChanged, this, [this] { onSnippetsChange(); });
    // These are the settings applyPreferences() writes. A further synced setting needs its signal
    // here, or a change to it neither schedules a sync nor marks the preferences as changed.
    for (auto signal : {&AppSettings::normalizationChanged, &AppSettings::styleIDChanged,
                        &AppSettings::customStylesChanged, &AppSettings::styleRulesChanged,
                        &AppSettings::styleRulesEnabledChanged, &AppSettings::readWebDomainChanged,
                        &AppSettings::personalFillersChanged, &AppSettings::correctorEnabledChanged}) {
        connect(&services_.settings, signal, this, [this] { onPreferenceChange(); });
    }
    connect(&services_.account, &AccountController::phaseChanged, this, [this] { onPhaseChange(); });
    // The phase as it is now arrives too.
    onPhaseChange();
}

void PersonalizationSyncController::onDictionaryChange() {
    // Counted for the controller's own writes too. That does not disturb syncDictionary(), which
    // compares the counter before it writes.
    ++dictionaryChanges_;
    if (!applying_) scheduleSync(changeDelay);
}

void PersonalizationSyncController::onSnippetsChange() {
    ++snippetChanges_;
    auto seen = byKey(snippetRows(services_.snippets.snippets()));
    // The rows the controller writes came from the service: they are no edit of the user's.
    if (!applying_) {
        const Date time = now();
        // Walks the rows as they are now, so a new or altered snippet gets a time and a removed
        // one gets none. Changing one snippet's expansion stamps that key and leaves the times of
        // the others alone.
        for (const auto& [key, row] : seen) {
            const auto before = snippetsSeen_.find(key);
            if (before == snippetsSeen_.end() || !(before->second == row)) snippetEditedAt_[key] = time;
        }
    }
    // Updated for the controller's own writes as well. Otherwise the user's next edit would find
    // the rows a sync brought in different from the old picture and stamp them as edited too.
    snippetsSeen_ = std::move(seen);
    if (!applying_) scheduleSync(changeDelay);
}

void PersonalizationSyncController::onPreferenceChange() {
    // Set for the controller's own writes as well; syncPreferences() takes the counter anew after
    // applying and clears this mark at its end if nothing else has changed.
    preferencesChangedAt_ = now();
    ++preferenceChanges_;
    if (!applying_) scheduleSync(changeDelay);
}

void PersonalizationSyncController::onPhaseChange() {
    AccountPhase phase = services_.account.phase();
    // A signal that repeats the phase must not restart the sign-in sync.
    if (lastPhase_ == phase) return;
    lastPhase_ = phase;
    // Followed in a later turn of the queue, so the constructor's first call starts no sync from
    // inside the constructor. The phase is copied because the account may have moved on by then.
    later([this, phase] { followPhase(phase); });
}

void PersonalizationSyncController::followPhase(const AccountPhase& phase) {
    if (phase.isSignedIn()) {
        scheduleSync(signInDelay);
        startPeriodicSync();
    } else {
        periodic_.cancel();
        // startPeriodicSync() returns early for a task that is not empty, so the cancelled one has
        // to be cleared for the next sign-in to start a new one.
        periodic_ = {};
    }
}

// MARK: scheduling

void PersonalizationSyncController::scheduleSync(double delay) {
    if (!services_.account.phase().isSignedIn()) return;
    // Each call starts the wait afresh, so a burst of edits gives one sync after the last of them.
    // If the earlier debounce is already waiting in syncNow(), the run it waits for goes on, being
    // a task of its own.
    debounce_.cancel();
    debounce_ = start([this, delay](std::stop_token stop) { return runDebounce(delay, std::move(stop)); });
}

platform::Task<void> PersonalizationSyncController::runDebounce(double delay, std::stop_token stop) {
    auto pause = sleepFor(delay);
    co_await pause;
    // A newer scheduleSync() may have cancelled this one during the pause; without the check both
    // would go on to sync.
    if (stop.stop_requested()) co_return;
    auto sync = syncNow();
    co_await std::move(sync);
}

void PersonalizationSyncController::startPeriodicSync() {
    // followPhase() may come here again while still signed in, for another signed-in phase; one
    // loop is enough.
    if (!periodic_.isEmpty()) return;
    periodic_ = start([this](std::stop_token stop) { return runPeriodic(std::move(stop)); });
}

platform::Task<void> PersonalizationSyncController::runPeriodic(std::stop_token stop) {
    while (!stop.stop_requested()) {
        // The pause comes first because followPhase() schedules a sync of its own at sign-in. It
        // is counted from the end of the last sync, so a slow sync does not make the next one
        // overlap it.
        auto pause = sleepFor(periodicInterval);
        co_await pause;
        if (stop.stop_requested()) co_return;
        auto sync = syncNow();
        co_await std::move(sync);
    }
}

platform::Task<void> PersonalizationSyncController::syncNow() {
    // hasClient() is asked here because runSync() dereferences client() without a check of its
    // own.
    if (!services_.account.phase().isSignedIn() || !services_.account.hasClient()) co_return;
    // A sync of a session that has ended writes nothing more: it is waited out, not joined.
    while (running_ && !runFence_.holds()) {
        // Keeps the ended run alive during the wait, since runSync() resets running_. The
        // surrounding loop tests again afterwards, as another waiter may have started a new run by
        // then.
        const std::shared_ptr<Run> ended = running_;
        Run::Wait done(*ended);
        co_await done;
        // The user may have signed out during the wait, so the first check no longer counts.
        if (!services_.account.phase().isSignedIn()) co_return;
    }
    // A caller that arrives during a run of the current session waits for that run and starts no
    // second one.
    std::shared_ptr<Run> run = running_;
    if (!run) {
        run = std::make_shared<Run>(services_.mainQueue);
        // running_ and runFence_ are set before the task starts: the run reads the fence, and
        // other callers judge running_ by it.
        running_ = run;
        runFence_ = services_.account.sessionFence();
        // A task of its own: a waiter that is cancelled (a newer debounce, a sign-out) leaves it running.
        runningTask_ = start([this, run](std::stop_token stop) { return runSync(run, std::move(stop)); });
    }
    Run::Wait wait(*run);
    co_await wait;
}

// MARK: the sync

platform::Task<void> PersonalizationSyncController::runSync(std::shared_ptr<Run> run, std::stop_token stop) {
    std::exception_ptr failure;
    try {
        // A copy, so the whole run works with one client whatever the account does with its own
        // across the awaits.
        const SupabaseAccountClient client = *services_.account.client();
        auto renewal = services_.account.validSession();
        const AuthSession session = co_await std::move(renewal);
        platform::throwIfCancelled(stop);
        // The parts run one after another. A throw in one skips those after it, but what the
        // earlier ones have saved stays and the next sync builds on it.
        auto dictionary = syncDictionary(client, session, stop);
        co_await std::move(dictionary);
        auto snippets = syncSnippets(client, session, stop);
        co_await std::move(snippets);
        auto preferences = syncPreferences(client, session, stop);
        co_await std::move(preferences);
    } catch (...) {
        // Held back until the checks below, because a cancellation also arrives here as an
        // exception and must not be published as a failed sync.
        failure = std::current_exception();
    }
    // Cancelled only when the controller goes: nothing is published then.
    if (stop.stop_requested()) co_return;
    if (!runFence_.holds()) {
        // Its session ended meanwhile: neither its failure nor its success is the current session's.
    } else if (failure) {
        setLastError(std::string(failureMessage));
        log_.error("personalization sync failed: %{public}s", AccountController::localizedDescription(failure));
    } else {
        setLastError(std::nullopt);
        setLastSyncAt(now());
    }
    // Cleared before the waiters are released, so one that waited out an ended session finds no
    // run in its way and can start its own.
    if (running_ == run) running_.reset();
    // Called after a failed run too: waiters learn that the run is over, and the failure itself is
    // told through setLastError().
    run->succeed();
}

platform::Task<void> PersonalizationSyncController::syncDictionary(SupabaseAccountClient client, AuthSession session,
                                                                   std::stop_token stop) {
    // Puts the row through the JSON form the client builds for the service and reads it back, so
    // changes made by that conversion are not taken for edits on the other side.
    const auto serviceForm = [session](const SyncedDictionaryEntry& row) {
        return SupabaseAccountClient::dictionaryRow(row, session).get<SyncedDictionaryEntry>();
    };
    std::unordered_set<std::string> keys = syncedKeys(kDictionaryKind);
    Bases<SyncedDictionaryEntry> bases = basesFrom<SyncedDictionaryEntry>(storedValue(kDictionaryRows), serviceForm);
    // A round pulls, plans and uploads, and is applied here if the local rows stayed the same
    // meanwhile. Otherwise the next round plans again, up to planRounds times.
    for (int round = 1;; ++round) {
        // Taken together with the local rows, with no suspension between, so an equal counter
        // later shows that the rows the plan was made from are still current.
        const std::uint64_t seen = dictionaryChanges_;
        const std::vector<SyncedDictionaryEntry> local = dictionaryRows(services_.dictionary.personal());
        auto pull = onWorker([client, session](std::stop_token stop) { return client.pullDictionary(session, stop); });
        const std::vector<SyncedDictionaryEntry> remote = co_await pull;
        platform::throwIfCancelled(stop);
        runFence_.check();

        // From the second round on, keys and bases are those rollForward() left, so what an
        // earlier round uploaded already counts as in step.
        const auto plan = PersonalizationMerge::plan(
            local, remote, keys, [](const SyncedDictionaryEntry& row) { return row.key(); },
            [](const SyncedDictionaryEntry& row) { return row.deletedAt.has_value(); },
            [](const SyncedDictionaryEntry& row) { return PersonalizationMerge::stripped(row); },
            [&bases](const SyncedDictionaryEntry& mine, const SyncedDictionaryEntry& theirs) {
                return PersonalizationMerge::mergeDictionary(mine, theirs, baseOf(bases, mine));
            },
            // An entry edited here since the last sync outlives another computer's delete.
            [&bases](const SyncedDictionaryEntry& mine, const SyncedDictionaryEntry&) {
                return PersonalizationMerge::changedSince(mine, baseOf(bases, mine));
            });

        // The uploads come before the local writes. If one throws, the store, the saved keys and
        // the saved base are as before, and the next sync plans from them again.
        if (!plan.pushRemote.empty()) {
            auto push = onWorker([client, session, rows = plan.pushRemote](std::stop_token stop) {
                client.pushDictionary(session, rows, stop);
            });
            co_await push;
            platform::throwIfCancelled(stop);
        }
        // The service is told the written names, not the keys the plan works with.
        const std::vector<std::string> names = tombstoneNames(
            plan.tombstoneRemote, local, remote, [](const SyncedDictionaryEntry& row) { return row.canonical; });
        if (!names.empty()) {
            auto tombstone = onWorker([client, session, names](std::stop_token stop) {
                client.tombstoneDictionary(session, names, stop);
            });
            co_await tombstone;
            platform::throwIfCancelled(stop);
        }
        // The saved keys take their prefix from the session of the moment, so a run that outlived
        // its session could store one user's rows under another's prefix.
        runFence_.check();
        // Nothing suspends from here to the writes, so no edit can slip in between.
        if (dictionaryChanges_ == seen) {
            {
                ApplyingScope applying(applying_);
                services_.dictionary.upsertSynced(storeRows(plan.upsertLocal));
                services_.dictionary.removeSynced(plan.removeLocal);
            }
            // Saved after the store took the rows: if a write throws, the old keys and base remain
            // for the next sync.
            storeSyncedKeys(kDictionaryKind, plan.synced);
            storeValue(kDictionaryRows,
                       basesJson(basesAfter(plan.synced, dictionaryRows(services_.dictionary.personal()), serviceForm)));
            co_return;
        }
        // The dictionary changed while the service was asked: the plan was made from rows that are
        // gone, so it is not applied. What went up is in step; plan again from the rows as they are.
        rollForward(keys, bases, plan, serviceForm);
        // The bound keeps steady editing from holding the run, and the parts after it, in this
        // loop. What went up is saved, and a later sync takes care of the rest.
        if (round == planRounds) {
            storeSyncedKeys(kDictionaryKind, keys);
            storeValue(kDictionaryRows, basesJson(bases));
            // Posted instead of called, so that debounce_ is not cancelled and replaced from
            // inside the run it may be waiting for.
            later([this] { scheduleSync(changeDelay); });
            co_return;
        }
    }
}

platform::Task<void> PersonalizationSyncController::syncSnippets(SupabaseAccountClient client, AuthSession session,
                                                                 std::stop_token stop) {
    const auto serviceForm = [session](const SyncedSnippet& row) {
        return SupabaseAccountClient::snippetRow(row, session).get<SyncedSnippet>();
    };
    std::unordered_set<std::string> keys = syncedKeys(kSnippetsKind);
    Bases<SyncedSnippet> bases = basesFrom<SyncedSnippet>(storedValue(kSnippetRows), serviceForm);
    for (int round = 1;; ++round) {
        const std::uint64_t seen = snippetChanges_;
        const std::vector<SyncedSnippet> local = snippetRows(services_.snippets.snippets());
        auto pull = onWorker([client, session](std::stop_token stop) { return client.pullSnippets(session, stop); });
        const std::vector<SyncedSnippet> remote = co_await pull;
        platform::throwIfCancelled(stop);
        runFence_.check();
        // Also a computer that has only ever pulled knows the service's clock.
        learnServiceClock(client);

        // Each snippet's own edit time, told in the service's clock like the stamps it meets.
        const Date::duration offset = serviceClockOffset();
        // With an offset of +5 s, an edit made at 12:00:00 on this computer counts as 12:00:05. A
        // snippet without a noted edit gives nullopt, and the merge decides without a time.
        const auto editedOnService = [this, offset](const SyncedSnippet& row) {
            std::optional<Date> editedAt = snippetEditedAt(row.key());
            if (editedAt) *editedAt += offset;
            return editedAt;
        };
        const auto plan = PersonalizationMerge::plan(
            local, remote, keys, [](const SyncedSnippet& row) { return row.key(); },
            [](const SyncedSnippet& row) { return row.deletedAt.has_value(); },
            [](const SyncedSnippet& row) { return PersonalizationMerge::stripped(row); },
            [&bases, &editedOnService](const SyncedSnippet& mine, const SyncedSnippet& theirs) {
                return PersonalizationMerge::mergeSnippet(mine, theirs, baseOf(bases, mine), editedOnService(mine));
            },
            [&bases, &editedOnService](const SyncedSnippet& mine, const SyncedSnippet& tombstone) {
                return PersonalizationMerge::outlivesDelete(mine, tombstone, baseOf(bases, mine), editedOnService(mine));
            });

        if (!plan.pushRemote.empty()) {
            auto push = onWorker([client, session, rows = plan.pushRemote](std::stop_token stop) {
                return client.pushSnippets(session, rows, stop);
            });
            const std::vector<SyncedSnippet> written = co_await push;
            platform::throwIfCancelled(stop);
            // learnServiceClock() below saves under the current session's prefix, so the fence is
            // checked again after the await.
            runFence_.check();
            // The newest of the returned stamps is the one nearest to now; an older one would add
            // its age to the clock difference. Rows without a stamp are passed over, and if none
            // has one, the offset is left alone.
            std::optional<Date> stamped;
            for (const SyncedSnippet& row : written) {
                if (row.updatedAt && (!stamped || *row.updatedAt > *stamped)) stamped = row.updatedAt;
            }
            if (stamped) learnServiceClock(*stamped);
        }
        const std::vector<std::string> triggers =
            tombstoneNames(plan.tombstoneRemote, local, remote, [](const SyncedSnippet& row) { return row.trigger; });
        if (!triggers.empty()) {
            auto tombstone = onWorker([client, session, triggers](std::stop_token stop) {
                client.tombstoneSnippets(session, triggers, stop);
            });
            co_await tombstone;
            platform::throwIfCancelled(stop);
        }
        runFence_.check();
        if (snippetChanges_ == seen) {
            {
                ApplyingScope applying(applying_);
                services_.snippets.upsertSynced(plan.upsertLocal);
                services_.snippets.removeSynced(plan.removeLocal);
            }
            storeSyncedKeys(kSnippetsKind, plan.synced);
            storeValue(kSnippetRows,
                       basesJson(basesAfter(plan.synced, snippetRows(services_.snippets.snippets()), serviceForm)));
            // Their edits are in step now; the next edit of each starts a time of its own.
            for (const std::string& key : plan.synced) snippetEditedAt_.erase(key);
            co_return;
        }
        // The edit times in snippetEditedAt_ are kept on this path, so the next round still weighs
        // them against the service's stamps.
        rollForward(keys, bases, plan, serviceForm);
        if (round == planRounds) {
            storeSyncedKeys(kSnippetsKind, keys);
            storeValue(kSnippetRows, basesJson(bases));
            later([this] { scheduleSync(changeDelay); });
            co_return;
        }
    }
}

platform::Task<void> PersonalizationSyncController::syncPreferences(SupabaseAccountClient client,
                                                                    AuthSession session, std::stop_token stop) {
    // There are no rounds here: the settings are read after the pull and applied without a
    // suspension between, so the decision cannot be outdated when it is applied.
    auto pull = onWorker([client, session](std::stop_token stop) { return client.pullPreferences(session, stop); });
    const RemotePreferences remote = co_await pull;
    platform::throwIfCancelled(stop);
    runFence_.check();

    // Read after the pull, right where the decision is made: a change made while the pull ran is
    // decided on instead of being overwritten by what the service holds.
    const SyncedPreferences local = localPreferences();
    std::uint64_t seen = preferenceChanges_;
    const std::optional<SyncedPreferencesBase> base = preferencesBase();
    std::optional<SyncedPreferences> apply;
    std::optional<SyncedPreferences> push;
    // With a base and a remote side the settings are merged three ways. Without either, there is
    // no telling which side changed what, so preferencesWinner() picks one side as a whole.
    if (base && remote.preferences) {
        const SyncedPreferences merged = PersonalizationMerge::mergePreferences(local, *remote.preferences, *base);
        // The two tests are independent. A result equal to the local settings needs no apply, one
        // equal to the service's needs no push, and one that differs from both is applied and
        // pushed.
        if (!(merged == local)) apply = merged;
        if (!(merged == *remote.preferences)) push = merged;
    } else {
        const auto decision = PersonalizationMerge::preferencesWinner(local, preferencesChangedAt_.has_value(), remote,
                                                                      preferencesServiceStamp());
        apply = decision.apply;
        if (!apply && decision.push) push = local;
    }
    if (apply) {
        ApplyingScope applying(applying_);
        applyPreferences(*apply);
        // The writes just made are the service's values, not a change of the user's.
        seen = preferenceChanges_;
    }
    // The settings as they were decided on, not as a change during the upload leaves them: that
    // change is then one against this base and goes up with the next sync.
    const SyncedPreferences settled = apply ? localPreferences() : local;
    // Without an upload the pulled stamp stands. After one, the upload's answer replaces it, also
    // when that is empty, and the saved stamp is then removed.
    std::optional<Date> stamp = remote.updatedAt;
    std::optional<SyncedPreferences> held = remote.preferences;
    if (push) {
        auto upload = onWorker(
            [client, session, sent = *push](std::stop_token stop) { return client.pushPreferences(session, sent, stop); });
        stamp = co_await upload;
        platform::throwIfCancelled(stop);
        runFence_.check();
        if (stamp) learnServiceClock(*stamp);
        held = push;
    }
    storeValue(kPreferencesSyncedAt, platform::referenceDateToJson(now()));
    storePreferencesServiceStamp(stamp);
    // The two forms can differ: for a style id this computer does not know, applyPreferences()
    // keeps the old style while the service holds the new id. Saving both keeps that gap from
    // looking like an edit at the next merge.
    if (held) storeValue(kPreferencesBase, nlohmann::json{{"local", settled}, {"service", *held}});
    // A change made while the upload ran is not in it: it stays marked for the next sync.
    if (preferenceChanges_ == seen) preferencesChangedAt_.reset();
}

std::optional<SyncedPreferencesBase> PersonalizationSyncController::preferencesBase() const {
    const auto stored = storedValue(kPreferencesBase);
    if (!stored || !stored->is_object()) return std::nullopt;
    try {
        // at() throws a JSON exception for a missing member, so an object with just one of the two
        // forms counts as no base.
        return SyncedPreferencesBase{stored->at("local").get<SyncedPreferences>(),
                                     stored->at("service").get<SyncedPreferences>()};
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

std::optional<nlohmann::json> PersonalizationSyncController::storedValue(std::string_view name) const {
    return services_.defaults.value(syncKeyPrefix() + std::string(name));
}

void PersonalizationSyncController::storeValue(std::string_view name, nlohmann::json value) {
    services_.defaults.setValue(syncKeyPrefix() + std::string(name), std::move(value));
}

// Kept in whole microseconds, the service's precision, so that a stamp read again compares equal.
std::optional<PersonalizationSyncController::Date> PersonalizationSyncController::preferencesServiceStamp() const {
    const auto stored = storedValue(kPreferencesServiceStamp);
    if (!stored || !stored->is_number_integer()) return std::nullopt;
    return Date(std::chrono::microseconds(stored->get<std::int64_t>()));
}

void PersonalizationSyncController::storePreferencesServiceStamp(std::optional<Date> stamp) {
    if (!stamp) {
        // Removed and not left as it was, so that an outdated stamp is not compared with the
        // service's next one.
        services_.defaults.removeValue(syncKeyPrefix() + std::string(kPreferencesServiceStamp));
        return;
    }
    // floor cuts to the earlier microsecond: 1.2345678 s is saved as 1234567.
    storeValue(kPreferencesServiceStamp,
               std::chrono::floor<std::chrono::microseconds>(stamp->time_since_epoch()).count());
}

// A stamp of 10:00:05 met at 10:00:00 here gives +5 s. The time the answer took to arrive is part
// of the result and makes it slightly smaller.
void PersonalizationSyncController::learnServiceClock(Date stamp) { storeServiceClockOffset(stamp - now()); }

void PersonalizationSyncController::learnServiceClock(const SupabaseAccountClient& client) {
    // If the client has no offset to give, the one saved earlier stays in use.
    if (const auto offset = client.serviceClockOffset()) storeServiceClockOffset(*offset);
}

void PersonalizationSyncController::storeServiceClockOffset(Date::duration offset) {
    storeValue(kServiceClockOffset, std::chrono::duration<double>(offset).count());
}

PersonalizationSyncController::Date::duration PersonalizationSyncController::serviceClockOffset() const {
    const auto stored = storedValue(kServiceClockOffset);
    // Until an offset has been learnt, edit times are used as this computer's clock gave them.
    if (!stored || !stored->is_number()) return Date::duration::zero();
    return std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(stored->get<double>()));
}

std::optional<PersonalizationSyncController::Date> PersonalizationSyncController::snippetEditedAt(
    const std::string& key) const {
    // Brought to the compared form first, because onSnippetsChange() stores the times under the
    // keys byKey() makes. nullopt means no edit noted since the snippet was last in step.
    const auto found = snippetEditedAt_.find(PersonalizationMerge::comparedKey(key));
    if (found == snippetEditedAt_.end()) return std::nullopt;
    return found->second;
}

// MARK: preferences

SyncedPreferences PersonalizationSyncController::localPreferences() const {
    const AppSettings& settings = services_.settings;
    SyncedPreferences preferences;
    preferences.normalization = settings.normalization();
    preferences.styleID = settings.styleID();
    preferences.customStyles = settings.customStyles();
    preferences.styleRules = settings.styleRules();
    preferences.styleRulesEnabled = settings.styleRulesEnabled();
    preferences.readWebDomain = settings.readWebDomain();
    // These four are not read from the settings but always sent as true, and applyPreferences()
    // leaves them out.
    preferences.czenglishFix = true;
    preferences.fuzzyDictionary = true;
    preferences.mixedEnglish = true;
    preferences.learningEnabled = true;
    preferences.personalFillers = settings.personalFillers();
    preferences.correctorEnabled = settings.correctorEnabled();
    return preferences;
}

void PersonalizationSyncController::applyPreferences(const SyncedPreferences& p) {
    AppSettings& settings = services_.settings;
    // A setter is called just for a value that differs, so equal settings are not written again
    // and send no change signals from here.
    if (!(settings.normalization() == p.normalization)) settings.setNormalization(p.normalization);
    // The custom styles go in before the rules and the chosen style, so that an id referring to a
    // new style finds it already there.
    if (settings.customStyles() != p.customStyles) settings.setCustomStyles(p.customStyles);
    if (settings.styleRules() != p.styleRules) settings.setStyleRules(p.styleRules);
    // An id that is neither built in nor among the incoming custom styles is skipped, and the
    // current style stays.
    if (settings.styleID() != p.styleID && isKnownStyle(p.styleID, p.customStyles)) settings.setStyleID(p.styleID);
    if (settings.styleRulesEnabled() != p.styleRulesEnabled) settings.setStyleRulesEnabled(p.styleRulesEnabled);
    if (settings.readWebDomain() != p.readWebDomain) settings.setReadWebDomain(p.readWebDomain);
    if (settings.personalFillers() != p.personalFillers) settings.setPersonalFillers(p.personalFillers);
    if (settings.correctorEnabled() != p.correctorEnabled) settings.setCorrectorEnabled(p.correctorEnabled);
}

// MARK: keys in step

std::string PersonalizationSyncController::syncKeyPrefix() const {
    const auto& session = services_.account.session();
    // For a user id "u1" the snippet keys are saved as "sync.u1.snippets"; without a session the
    // name is "sync.-.snippets". It is read anew on each call, so it follows the current session.
    return "sync." + (session ? session->userID : std::string("-")) + ".";
}

std::unordered_set<std::string> PersonalizationSyncController::syncedKeys(std::string_view kind) const {
    const auto stored = platform::stringArrayValue(services_.defaults, syncKeyPrefix() + std::string(kind));
    // Nothing saved gives an empty set, the same as a sync that left no rows in step.
    if (!stored) return {};
    return std::unordered_set<std::string>(stored->begin(), stored->end());
}

void PersonalizationSyncController::storeSyncedKeys(std::string_view kind, const std::unordered_set<std::string>& keys) {
    std::vector<std::string> sorted(keys.begin(), keys.end());
    // Sorted because the set has no fixed order; equal sets then save equal arrays.
    std::sort(sorted.begin(), sorted.end());
    services_.defaults.setValue(syncKeyPrefix() + std::string(kind), sorted);
}

}  // namespace velmar
