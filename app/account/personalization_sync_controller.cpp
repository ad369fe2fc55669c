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

constexpr std::string_view kDictionaryKind = "dictionary";
constexpr std::string_view kSnippetsKind = "snippets";
constexpr std::string_view kPreferencesSyncedAt = "preferencesSyncedAt";

// Raises the flag for the controller's own store and settings writes, also when one throws.
class ApplyingScope {
public:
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
        converted.push_back(DictionaryStore::SyncedRow{row.canonical, row.aliases, row.source, row.correctionCount,
                                                       row.confidence, row.enabled});
    }
    return converted;
}

std::vector<SyncedSnippet> snippetRows(const std::vector<Snippet>& snippets) {
    std::vector<SyncedSnippet> rows;
    rows.reserve(snippets.size());
    for (const Snippet& snippet : snippets) {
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
        const auto hasKey = [&key](const Row& row) { return row.key() == key; };
        if (auto found = std::find_if(local.begin(), local.end(), hasKey); found != local.end()) {
            names.push_back(name(*found));
        } else if (auto other = std::find_if(remote.begin(), remote.end(), hasKey); other != remote.end()) {
            names.push_back(name(*other));
        }
    }
    return names;
}

bool isKnownStyle(const std::string& id, const std::vector<DictationStyle>& custom) {
    const auto same = [&id](const DictationStyle& style) { return style.id == id; };
    const auto& builtins = DictationStyle::builtins();
    return std::any_of(builtins.begin(), builtins.end(), same) || std::any_of(custom.begin(), custom.end(), same);
}

}  // namespace

PersonalizationSyncController::PersonalizationSyncController(Services services, QObject* parent)
    : QObject(parent), services_(services), tasks_(services_.mainQueue) {
    subscribe();
}

PersonalizationSyncController::~PersonalizationSyncController() { *alive_ = false; }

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
    services_.mainQueue.post([alive = std::weak_ptr<bool>(alive_), work = std::move(work)] {
        if (alive.lock()) work();
    });
}

// MARK: subscriptions

void PersonalizationSyncController::subscribe() {
    // Qt delivers no current value on connecting: each signal here is a change.
    connect(&services_.dictionary, &DictionaryStore::personalChanged, this, [this] { onDictionaryChange(); });
    connect(&services_.snippets, &SnippetStore::snippetsChanged, this, [this] { onSnippetsChange(); });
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
    if (!applying_) scheduleSync(changeDelay);
}

void PersonalizationSyncController::onSnippetsChange() {
    // Also for the controller's own writes: the next snippet merge takes it as the local change time.
    snippetsChangedAt_ = now();
    if (!applying_) scheduleSync(changeDelay);
}

void PersonalizationSyncController::onPreferenceChange() {
    preferencesChangedAt_ = now();
    ++preferenceChanges_;
    if (!applying_) scheduleSync(changeDelay);
}

void PersonalizationSyncController::onPhaseChange() {
    AccountPhase phase = services_.account.phase();
    if (lastPhase_ == phase) return;
    lastPhase_ = phase;
    later([this, phase] { followPhase(phase); });
}

void PersonalizationSyncController::followPhase(const AccountPhase& phase) {
    if (phase.isSignedIn()) {
        scheduleSync(signInDelay);
        startPeriodicSync();
    } else {
        periodic_.cancel();
        periodic_ = {};
    }
}

// MARK: scheduling

void PersonalizationSyncController::scheduleSync(double delay) {
    if (!services_.account.phase().isSignedIn()) return;
    debounce_.cancel();
    debounce_ = start([this, delay](std::stop_token stop) { return runDebounce(delay, std::move(stop)); });
}

platform::Task<void> PersonalizationSyncController::runDebounce(double delay, std::stop_token stop) {
    auto pause = sleepFor(delay);
    co_await pause;
    if (stop.stop_requested()) co_return;
    auto sync = syncNow();
    co_await std::move(sync);
}

void PersonalizationSyncController::startPeriodicSync() {
    if (!periodic_.isEmpty()) return;
    periodic_ = start([this](std::stop_token stop) { return runPeriodic(std::move(stop)); });
}

platform::Task<void> PersonalizationSyncController::runPeriodic(std::stop_token stop) {
    while (!stop.stop_requested()) {
        auto pause = sleepFor(periodicInterval);
        co_await pause;
        if (stop.stop_requested()) co_return;
        auto sync = syncNow();
        co_await std::move(sync);
    }
}

platform::Task<void> PersonalizationSyncController::syncNow() {
    if (!services_.account.phase().isSignedIn() || !services_.account.hasClient()) co_return;
    // A sync of a session that has ended writes nothing more: it is waited out, not joined.
    while (running_ && !runFence_.holds()) {
        const std::shared_ptr<Run> ended = running_;
        Run::Wait done(*ended);
        co_await done;
        if (!services_.account.phase().isSignedIn()) co_return;
    }
    std::shared_ptr<Run> run = running_;
    if (!run) {
        run = std::make_shared<Run>(services_.mainQueue);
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
        const SupabaseAccountClient client = *services_.account.client();
        auto renewal = services_.account.validSession();
        const AuthSession session = co_await std::move(renewal);
        platform::throwIfCancelled(stop);
        auto dictionary = syncDictionary(client, session, stop);
        co_await std::move(dictionary);
        auto snippets = syncSnippets(client, session, stop);
        co_await std::move(snippets);
        auto preferences = syncPreferences(client, session, stop);
        co_await std::move(preferences);
    } catch (...) {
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
    if (running_ == run) running_.reset();
    run->succeed();
}

platform::Task<void> PersonalizationSyncController::syncDictionary(SupabaseAccountClient client, AuthSession session,
                                                                   std::stop_token stop) {
    const std::vector<SyncedDictionaryEntry> local = dictionaryRows(services_.dictionary.personal());
    auto pull = onWorker([client, session](std::stop_token stop) { return client.pullDictionary(session, stop); });
    const std::vector<SyncedDictionaryEntry> remote = co_await pull;
    platform::throwIfCancelled(stop);
    runFence_.check();

    const auto plan = PersonalizationMerge::plan(
        local, remote, syncedKeys(kDictionaryKind), [](const SyncedDictionaryEntry& row) { return row.key(); },
        [](const SyncedDictionaryEntry& row) { return row.deletedAt.has_value(); },
        [](const SyncedDictionaryEntry& row) { return PersonalizationMerge::stripped(row); },
        [](const SyncedDictionaryEntry& mine, const SyncedDictionaryEntry& theirs) {
            return PersonalizationMerge::mergeDictionary(mine, theirs);
        });

    if (!plan.pushRemote.empty()) {
        auto push = onWorker([client, session, rows = plan.pushRemote](std::stop_token stop) {
            client.pushDictionary(session, rows, stop);
        });
        co_await push;
        platform::throwIfCancelled(stop);
    }
    const std::vector<std::string> names = tombstoneNames(
        plan.tombstoneRemote, local, remote, [](const SyncedDictionaryEntry& row) { return row.canonical; });
    if (!names.empty()) {
        auto tombstone = onWorker([client, session, names](std::stop_token stop) {
            client.tombstoneDictionary(session, names, stop);
        });
        co_await tombstone;
        platform::throwIfCancelled(stop);
    }
    runFence_.check();
    {
        ApplyingScope applying(applying_);
        services_.dictionary.upsertSynced(storeRows(plan.upsertLocal));
        services_.dictionary.removeSynced(plan.removeLocal);
    }
    storeSyncedKeys(kDictionaryKind, plan.synced);
}

platform::Task<void> PersonalizationSyncController::syncSnippets(SupabaseAccountClient client, AuthSession session,
                                                                 std::stop_token stop) {
    const std::vector<SyncedSnippet> local = snippetRows(services_.snippets.snippets());
    auto pull = onWorker([client, session](std::stop_token stop) { return client.pullSnippets(session, stop); });
    const std::vector<SyncedSnippet> remote = co_await pull;
    platform::throwIfCancelled(stop);
    runFence_.check();

    const std::optional<Date> changedAt = snippetsChangedAt_;
    const auto plan = PersonalizationMerge::plan(
        local, remote, syncedKeys(kSnippetsKind), [](const SyncedSnippet& row) { return row.key(); },
        [](const SyncedSnippet& row) { return row.deletedAt.has_value(); },
        [](const SyncedSnippet& row) { return PersonalizationMerge::stripped(row); },
        [changedAt](const SyncedSnippet& mine, const SyncedSnippet& theirs) {
            return PersonalizationMerge::mergeSnippet(mine, theirs, changedAt);
        });

    if (!plan.pushRemote.empty()) {
        auto push = onWorker([client, session, rows = plan.pushRemote](std::stop_token stop) {
            client.pushSnippets(session, rows, stop);
        });
        co_await push;
        platform::throwIfCancelled(stop);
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
    {
        ApplyingScope applying(applying_);
        services_.snippets.upsertSynced(plan.upsertLocal);
        services_.snippets.removeSynced(plan.removeLocal);
    }
    storeSyncedKeys(kSnippetsKind, plan.synced);
}

platform::Task<void> PersonalizationSyncController::syncPreferences(SupabaseAccountClient client,
                                                                    AuthSession session, std::stop_token stop) {
    auto pull = onWorker([client, session](std::stop_token stop) { return client.pullPreferences(session, stop); });
    const RemotePreferences remote = co_await pull;
    platform::throwIfCancelled(stop);
    runFence_.check();

    // Read after the pull, right where the decision is made: a change made while the pull ran is
    // decided on instead of being overwritten by what the service holds.
    const SyncedPreferences local = localPreferences();
    std::uint64_t seen = preferenceChanges_;
    const auto decision =
        PersonalizationMerge::preferencesWinner(local, preferencesChangedAt_, remote, preferencesSyncedAt());
    if (decision.apply) {
        ApplyingScope applying(applying_);
        applyPreferences(*decision.apply);
        // The writes just made are the service's values, not a change of the user's.
        seen = preferenceChanges_;
    } else if (decision.push) {
        auto push = onWorker(
            [client, session, local](std::stop_token stop) { client.pushPreferences(session, local, stop); });
        co_await push;
        platform::throwIfCancelled(stop);
    }
    runFence_.check();
    services_.defaults.setValue(syncKeyPrefix() + std::string(kPreferencesSyncedAt), platform::referenceDateToJson(now()));
    // A change made while the upload ran is not in it: it stays marked for the next sync.
    if (preferenceChanges_ == seen) preferencesChangedAt_.reset();
}

std::optional<PersonalizationSyncController::Date> PersonalizationSyncController::preferencesSyncedAt() const {
    const auto stored = services_.defaults.value(syncKeyPrefix() + std::string(kPreferencesSyncedAt));
    if (!stored || !stored->is_number()) return std::nullopt;
    return platform::referenceDateFromJson(*stored);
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
    if (!(settings.normalization() == p.normalization)) settings.setNormalization(p.normalization);
    if (settings.customStyles() != p.customStyles) settings.setCustomStyles(p.customStyles);
    if (settings.styleRules() != p.styleRules) settings.setStyleRules(p.styleRules);
    if (settings.styleID() != p.styleID && isKnownStyle(p.styleID, p.customStyles)) settings.setStyleID(p.styleID);
    if (settings.styleRulesEnabled() != p.styleRulesEnabled) settings.setStyleRulesEnabled(p.styleRulesEnabled);
    if (settings.readWebDomain() != p.readWebDomain) settings.setReadWebDomain(p.readWebDomain);
    if (settings.personalFillers() != p.personalFillers) settings.setPersonalFillers(p.personalFillers);
    if (settings.correctorEnabled() != p.correctorEnabled) settings.setCorrectorEnabled(p.correctorEnabled);
}

// MARK: keys in step

std::string PersonalizationSyncController::syncKeyPrefix() const {
    const auto& session = services_.account.session();
    return "sync." + (session ? session->userID : std::string("-")) + ".";
}

std::unordered_set<std::string> PersonalizationSyncController::syncedKeys(std::string_view kind) const {
    const auto stored = platform::stringArrayValue(services_.defaults, syncKeyPrefix() + std::string(kind));
    if (!stored) return {};
    return std::unordered_set<std::string>(stored->begin(), stored->end());
}

void PersonalizationSyncController::storeSyncedKeys(std::string_view kind, const std::unordered_set<std::string>& keys) {
    std::vector<std::string> sorted(keys.begin(), keys.end());
    std::sort(sorted.begin(), sorted.end());
    services_.defaults.setValue(syncKeyPrefix() + std::string(kind), sorted);
}

}  // namespace velmar
