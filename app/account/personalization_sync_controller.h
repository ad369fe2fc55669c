#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QObject>

// moc cannot read the coroutine and concept headers these pull in; it needs none of them.
#ifndef Q_MOC_RUN
#include <coroutine>

#include "app/account/session_fence.h"
#include "app/controller/account_controlling.h"
#include "app/controller/main_tasks.h"
#include "app/controller/shared_outcome.h"
#include "app/stores/user_defaults.h"
#include "core/account/personalization_merge.h"
#include "core/account/supabase_account_client.h"
#include "core/account/synced_rows.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/main_queue.h"
#include "platform/concurrency/scheduler.h"
#include "platform/concurrency/task.h"
#include "platform/log/logger.h"
#endif

namespace velmar {

class AccountController;
class AppSettings;
class DictionaryStore;
class SnippetStore;

// Keeps the personal dictionary, the snippets and the synced writing preferences in step with the
// signed-in account: every local change leads to a sync 2 s after the last one, a sign-in to one
// after 0.5 s, and while signed in one runs every 15 minutes. Differences are settled by the
// three-way merge against the rows that were in step after the previous sync, kept per user in
// the defaults.
//
// Confined to the main thread. Its tasks are its own, so none outlives it; the network calls run
// on worker threads. At most one sync runs; a request while it runs joins it.
class PersonalizationSyncController final : public QObject {
    Q_OBJECT

public:
    using Date = std::chrono::system_clock::time_point;

    struct Services {
        AccountController& account;
        DictionaryStore& dictionary;
        SnippetStore& snippets;
        AppSettings& settings;
        UserDefaults& defaults;
        platform::Scheduler& scheduler;
        const platform::Clock& clock;
        platform::MainQueue& mainQueue;
    };

    static constexpr std::string_view failureMessage =
        "Slovník a nastavení se teď nepodařilo synchronizovat. Zkusíme to znovu.";
    static constexpr double changeDelay = 2.0;
    static constexpr double signInDelay = 0.5;
    static constexpr double periodicInterval = 900;
    // How often one kind plans again when the store changed while its sync waited for the service;
    // after that it leaves the store alone and syncs again after `changeDelay`.
    static constexpr int planRounds = 3;

    // Subscribes to the stores, the settings and the account phase; starts no sync by itself.
    explicit PersonalizationSyncController(Services services, QObject* parent = nullptr);
    ~PersonalizationSyncController() override;
    PersonalizationSyncController(const PersonalizationSyncController&) = delete;
    PersonalizationSyncController& operator=(const PersonalizationSyncController&) = delete;

    // The message of the last failed sync; cleared by a successful one.
    const std::optional<std::string>& lastError() const { return lastError_; }
    // When the last sync of all three kinds completed.
    const std::optional<Date>& lastSyncAt() const { return lastSyncAt_; }
    // When the user last edited the snippet with this key on this computer (this computer's clock),
    // if since the last sync that took it.
    std::optional<Date> snippetEditedAt(const std::string& key) const;
    // The latest change of a synced setting that no completed preferences sync has taken.
    const std::optional<Date>& preferencesChangedAt() const { return preferencesChangedAt_; }
    bool isSyncing() const { return running_ != nullptr; }

    // A sync `delay` seconds from now, replacing one that waits; nothing unless signed in.
    void scheduleSync(double delay);
    // The 15-minute loop, unless it runs already.
    void startPeriodicSync();
    // Runs a sync, or waits for the one that runs. Never fails: the outcome is published.
    platform::Task<void> syncNow();

    // The synced settings as they stand.
    SyncedPreferences localPreferences() const;
    // Writes each setting that differs; a style that neither the built-ins nor the preferences'
    // own styles know is not chosen.
    void applyPreferences(const SyncedPreferences& preferences);
    // The keys in step after the last completed sync of the kind ("dictionary", "snippets").
    std::unordered_set<std::string> syncedKeys(std::string_view kind) const;
    void storeSyncedKeys(std::string_view kind, const std::unordered_set<std::string>& keys);
    // "sync.<user id>." ("sync.-." without a session).
    std::string syncKeyPrefix() const;
    // The service's clock minus this computer's, as the latest reply showed it (its "Date", or the
    // stamps an upload read back); zero before any was seen.
    Date::duration serviceClockOffset() const;

signals:
    void lastErrorChanged();
    void lastSyncAtChanged();

private:
    using TaskHandle = MainTasks::Handle;

    // One running sync and the requests that wait for its end.
    using Run = SharedOutcome<>;

    void setLastError(std::optional<std::string> error);
    void setLastSyncAt(std::optional<Date> date);

    void subscribe();
    void onDictionaryChange();
    void onSnippetsChange();
    void onPreferenceChange();
    void onPhaseChange();
    void followPhase(const AccountPhase& phase);

    platform::Task<void> runDebounce(double delay, std::stop_token stop);
    platform::Task<void> runPeriodic(std::stop_token stop);
    platform::Task<void> runSync(std::shared_ptr<Run> run, std::stop_token stop);
    platform::Task<void> syncDictionary(SupabaseAccountClient client, AuthSession session, std::stop_token stop);
    platform::Task<void> syncSnippets(SupabaseAccountClient client, AuthSession session, std::stop_token stop);
    platform::Task<void> syncPreferences(SupabaseAccountClient client, AuthSession session, std::stop_token stop);
    std::optional<Date> preferencesServiceStamp() const;
    // The preferences both sides held after the last sync, once one has saved them.
    std::optional<SyncedPreferencesBase> preferencesBase() const;
    void storePreferencesServiceStamp(std::optional<Date> stamp);
    // Takes a stamp the service wrote just now as the measure of its clock.
    void learnServiceClock(Date stamp);
    // Takes the client's reading of the service's clock, from the "Date" of its latest reply.
    void learnServiceClock(const SupabaseAccountClient& client);
    void storeServiceClockOffset(Date::duration offset);
    std::optional<nlohmann::json> storedValue(std::string_view name) const;
    void storeValue(std::string_view name, nlohmann::json value);

    Date now() const { return services_.clock.wallNow(); }
    platform::PauseAwaiter sleepFor(double seconds);
    // Runs a blocking client call on a worker thread; await the result as a named local.
    template <class F>
    auto onWorker(F call) {
        return offload(services_.mainQueue, workers_, std::move(call));
    }
    TaskHandle start(MainTasks::Body body) { return tasks_.start(std::move(body)); }
    // Runs on a later turn of the main queue, unless the controller is gone by then.
    void later(std::function<void()> work);

    Services services_;
    platform::Logger log_{"cz.tavrin.dictation.poc", "sync"};

    std::optional<std::string> lastError_;
    std::optional<Date> lastSyncAt_;
    bool applying_ = false;
    // Counts every change of the personal dictionary and of the snippets: a sync applies its plan
    // only when none arrived while it waited for the service.
    std::uint64_t dictionaryChanges_ = 0;
    std::uint64_t snippetChanges_ = 0;
    // The snippets as last seen, by key, and when the user edited each since the last sync took it.
    std::unordered_map<std::string, SyncedSnippet> snippetsSeen_;
    std::unordered_map<std::string, Date> snippetEditedAt_;
    std::optional<Date> preferencesChangedAt_;
    // Counts the changes behind `preferencesChangedAt_`: a sync clears the mark only when no
    // change arrived after it read the settings, even one within the same clock tick.
    std::uint64_t preferenceChanges_ = 0;
    // The last phase delivered, so that a repeated one is not handled twice.
    std::optional<AccountPhase> lastPhase_;
    std::shared_ptr<Run> running_;
    // The session the running sync started in: it writes nothing once another one began.
    SessionFence runFence_;

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    // The tasks go before the workers they wait on.
    WorkerSet workers_;
    MainTasks tasks_;
    TaskHandle debounce_;
    TaskHandle periodic_;
    TaskHandle runningTask_;
};

}  // namespace velmar
