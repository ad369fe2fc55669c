#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include <QObject>
#include <QPointer>

// moc cannot read the coroutine and concept headers these pull in; it needs none of them.
#ifndef Q_MOC_RUN
#include <coroutine>

#include "app/account/session_fence.h"
#include "app/account/supabase_config_file.h"
#include "app/controller/account_controlling.h"
#include "app/controller/main_tasks.h"
#include "app/controller/shared_outcome.h"
#include "app/stores/user_defaults.h"
#include "core/account/pending_sign_in.h"
#include "core/account/stt_token_cache.h"
#include "core/account/supabase_account_client.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/main_queue.h"
#include "platform/concurrency/scheduler.h"
#include "platform/concurrency/task.h"
#include "platform/desktop/user_notifications.h"
#include "platform/json/uuid.h"
#include "platform/log/logger.h"
#include "speech/credentials/keychain_store.h"
#endif

namespace velmar {

class HistoryStore;
class UsageStore;

// The application's side of the user's account: the session kept across launches, sign-in by
// e-mailed code, by Google and by the e-mail link, this Mac as a device of the account, the
// speech tokens of the account credential mode and the usage reports.
//
// Confined to the main thread. Network calls are blocking client calls offloaded to worker
// threads; the tasks that await them are owned by the controller, so none outlives it, and each
// checks its stop token after every wait. Failures of what the user started land in `error`,
// confirmations in `notice`; background work only logs.
class AccountController final : public QObject, public AccountControlling {
    Q_OBJECT

public:
    using Phase = AccountPhase;

    struct OAuthState {
        enum class Kind { idle, opening, exchanging };
        Kind kind = Kind::idle;
        // The provider of opening and exchanging.
        std::optional<OAuthProvider> provider;

        static OAuthState idle() { return {}; }
        static OAuthState opening(OAuthProvider provider) { return {Kind::opening, provider}; }
        static OAuthState exchanging(OAuthProvider provider) { return {Kind::exchanging, provider}; }
        bool operator==(const OAuthState&) const = default;
    };

    // Opens an address in the user's browser; false when the system refused.
    using BrowserOpener = std::function<bool(const std::string& url)>;

    struct Services {
        // The outcome of loadConfig: absent when the application has no configuration.
        std::optional<SupabaseConfigResult> config;
        // URLSessionAccountTransport when none.
        std::shared_ptr<const AccountTransport> transport;
        KeychainStore keychain;
        UserDefaults& defaults;
        platform::Scheduler& scheduler;
        const platform::Clock& clock;
        platform::MainQueue& mainQueue;
        BrowserOpener openBrowser;
        // The host's display name ("Mac" when empty) and this build's version ("dev" when none).
        std::string hostName;
        std::optional<std::string> appVersion;
        // The developer account's address; empty: nobody is the developer.
        std::string developerEmail;
    };

    // ---- State and start-up ----

    // This tree ships no account service configuration and no script that fetches one: the
    // message names the ways in that exist (README, "Signing in").
    static constexpr std::string_view missingConfigMessage =
        "V této sestavě aplikace chybí supabase-config.json, účet proto není k dispozici. Zadejte vývojový klíč "
        "v nastavení, nebo přidejte vlastní konfiguraci účtové služby.";
    static constexpr std::string_view unavailableMessage = "Účet není k dispozici.";
    static constexpr std::string_view sessionItem = "supabase-session";
    // The speech tokens are renewed this long before they expire.
    static constexpr double sttTokenMargin = 150;
    static constexpr double refreshLead = 90;
    static constexpr double refreshMinimumDelay = 5;

    // The application's "supabase-config.json": absent when there is none, else the
    // configuration or why it cannot be used. The file variant reads a given path.
    static std::optional<SupabaseConfigResult> loadConfig();
    static std::optional<SupabaseConfigResult> loadConfig(const std::filesystem::path& file);

    // Touches neither the network nor the secret store.
    explicit AccountController(Services services, QObject* parent = nullptr);
    ~AccountController() override;
    AccountController(const AccountController&) = delete;
    AccountController& operator=(const AccountController&) = delete;

    Phase phase() const override { return phase_; }
    void setOnPhaseChange(std::function<void()> onChange) override { onPhaseChange_ = std::move(onChange); }
    const std::optional<AuthSession>& session() const { return session_; }
    const std::optional<AccountSnapshot>& snapshot() const { return snapshot_; }
    bool busy() const override { return busy_; }
    const std::optional<std::string>& error() const { return error_; }
    const std::optional<std::string>& notice() const { return notice_; }
    const OAuthState& oauthState() const { return oauthState_; }
    const std::optional<PKCEChallenge>& pendingPKCE() const { return pendingPKCE_; }
    bool isExchanging() const { return exchangeTask_.isRunning(); }
    std::optional<std::string> sessionEmail() const override;
    bool hasClient() const { return client_.has_value(); }
    const std::optional<SupabaseAccountClient>& client() const { return client_; }
    const std::optional<platform::Uuid>& currentGrant() const { return currentGrant_; }

    // Reads the saved session and, when there is one, signs in with it and loads the account.
    void restoreSession() override;
    bool isDeveloperEmail(const std::optional<std::string>& email) const;
    void watch(QObject* context, std::function<void()> onChange) override;
    // (Re)arms the renewal timer: 90 s before the expiry, at least 5 s from now.
    void scheduleRefresh(const AuthSession& session);
    // (Re)starts the account load; `registering` registers this Mac first.
    void loadAccount(bool registering);
    // Runs one operation the user started: busy while it runs, its failure in `error`.
    using Operation = std::function<platform::Task<void>(std::stop_token)>;
    void runBusy(Operation operation);
    // The speech-token cache, made on first use.
    const std::shared_ptr<STTTokenCache>& sttTokens();

    // ---- E-mail code and OAuth sign-in ----

    static constexpr std::string_view invalidEmailMessage = "Zadejte platný e-mail.";
    static constexpr std::string_view incompleteCodeMessage = "Opište celý kód z e-mailu.";
    static constexpr std::string_view browserFailedMessage =
        "Nepodařilo se otevřít prohlížeč. Zkuste to znovu, nebo se přihlaste e-mailem.";
    static constexpr std::string_view staleOAuthLinkMessage =
        "Tento přihlašovací odkaz už neplatí. Klikněte znovu na Pokračovat přes Google.";

    // Asks the service to mail a one-time code to the address; the phase then waits for it.
    void sendCode(const std::string& email);
    // Signs in with the code mailed to the address of the phase (its digits only, six or more).
    void verifyCode(const std::string& code);
    // Opens the provider's sign-in page in the browser with a new PKCE challenge.
    void startOAuthSignIn(OAuthProvider provider);
    // Forgets the pending browser sign-in; nothing while its code is being exchanged.
    void cancelOAuthSignIn();
    // The sign-in form's "Jiný e-mail": back to asking for an address, without a notice or an error.
    void returnToEmailStep();
    // Exchanges the callback's code with the pending challenge, which serves this once, unless
    // the service finds that the code belongs to no flow of it: then the challenge stays pending
    // for the real callback. A code that arrives during an exchange waits for its outcome.
    void exchangeOAuthCode(const std::string& code);
    // Registers this Mac (replacing the account's active one) and then adopts the session.
    platform::Task<void> completeSignIn(AuthSession session, std::stop_token stop);

    // ---- Deep links ----

    // The longest error text of a link that is shown, in characters.
    static constexpr std::size_t linkErrorLimit = 200;

    // True when the URL was a sign-in callback of the application's scheme. Returns at once;
    // the tokens of an e-mail link are checked with the service in a task.
    bool handleDeepLink(const std::string& url) override;
    // A sign-in started here waits for its callback: a browser sign-in's challenge, or a code
    // mailed to the address of the phase.
    bool signInPending() const;

    // ---- Session validity, refresh and persistence ----

    static constexpr double renewalThreshold = 60;
    static constexpr double renewalRetryDelay = 300;
    static constexpr double deviceCheckInterval = 60;
    static constexpr std::string_view notSignedInMessage = "Nejste přihlášeni.";
    static constexpr std::string_view accountChangedMessage = "Účet se mezitím změnil.";

    // The current session, renewed first when less than 60 s of it remain. Callers that find
    // it expiring while a renewal runs share that renewal: a refresh token is spent only once.
    platform::Task<AuthSession> validSession();
    // The same for a thread other than the main one (blocks until the main thread answers).
    AuthSession waitForValidSession(std::stop_token stop) override;
    void saveSession(const AuthSession& session);
    DeviceRegistration deviceRegistration(const std::string& userID);
    void startDeviceCheck();
    void handleDeviceDisplaced();
    // Runs the action only while the published session belongs to the session's user.
    void ifSameUser(const AuthSession& session, const std::function<void()>& action);
    static bool isSessionExpiredError(std::exception_ptr error);

    // The fence of the session that is current now.
    SessionFence sessionFence() const { return SessionFence(sessionGeneration_, *sessionGeneration_); }
    // What the user is shown for a failure: the error's own text.
    static std::string localizedDescription(std::exception_ptr error);
    void scheduleRenewalRetry();

    // ---- Speech-token supply ----

    std::shared_ptr<STTTokenTaker> sttTokenSource(STTProviderID provider) override;
    void prewarmSTTToken(std::optional<STTProviderID> provider) override;
    std::optional<std::string> takeCurrentGrant() override;

    // ---- Usage reporting and usage sync ----

    void setUsage(UsageStore* usage) override;
    void reportUsage(const std::string& sessionID, double seconds, long words, const std::string& outcome,
                     const std::string& provider) override;
    void reportLocalUsage(long words, double seconds) override;
    platform::Task<void> syncUsage(std::stop_token stop);
    void startUsageSync() override;

    // ---- Sign-out, account deletion and devices ----

    static constexpr std::string_view signedOutNotice =
        "Odhlášeno. Slovník, zkratky a nastavení zůstávají na tomto počítači.";
    static constexpr std::string_view deletedNotice =
        "Účet byl smazán. Data v cloudu jsou pryč; místní slovník a nastavení zůstávají.";

    void signOut();
    void resetLocalAccount();
    void deleteAccount() override;
    void removeDevice(const std::string& id);
    std::string currentDeviceID();

    // ---- History cloud sync ----

    void connectHistory(HistoryStore& history, std::function<bool()> historySyncEnabled) override;
    void setHistorySync(bool enabled) override;
    void scheduleHistorySync(double seconds) override;

    static constexpr std::string_view historySyncFailedMessage =
        "Historii se teď nepodařilo synchronizovat. Zkusíme to znovu.";
    // The download cursor: the key of the last cloud row read (HistoryPullCursor::toJson).
    static constexpr std::string_view historyLastPullKey = "historyLastPull";
    // The debounce after a local change of the history.
    static constexpr double historyChangeDelay = 1.5;

    // One sync pass, or the wait for the one that is running; never fails.
    platform::Task<void> syncHistory(std::stop_token stop);
    // The last pass's failure as shown to the user; cleared by the next successful pass.
    const std::optional<std::string>& historySyncError() const override { return historySyncError_; }
    // (history sync: public end)

    // ---- Leaderboard, statistics and profile name ----

    bool hasLeaderboard() const override;
    void loadLeaderboard() override;
    void loadGlobalStats() override;
    const std::optional<LeaderboardResult>& leaderboard() const { return leaderboard_; }
    bool leaderboardBusy() const { return leaderboardBusy_; }
    const std::optional<std::string>& leaderboardError() const { return leaderboardError_; }
    const std::optional<GlobalStats>& globalStats() const { return globalStats_; }
    bool globalStatsBusy() const { return globalStatsBusy_; }
    // Cleans the typed nickname and, when it differs from the account's display name, sends it;
    // a failure is only logged.
    void updateNickname(const std::string& nickname);
    // (leaderboard: public end)

    // ---- In-app notifications ----

    static constexpr double notificationInterval = 900;

    // The account's messages for the user go to the desktop's notification center; without one
    // they are only marked read.
    void setUserNotifications(std::shared_ptr<platform::UserNotificationCenter> center);
    // Starts the poller unless one is held: a check now and then every 15 minutes.
    void startNotificationPolling();
    // One check: shows each unread message once and marks it read. Never fails and shows no error.
    platform::Task<void> checkNotifications(std::stop_token stop);
    // (notifications: public end)

    // ---- Weekly overview ----

    // A week gets an overview once this many words were dictated in it.
    static constexpr long overviewWordsNeeded = 8000;
    static constexpr std::string_view overviewSlowMessage =
        "Generování trvá déle, než jsme čekali. Zkuste to znovu za chvíli — mezitím se souhrn na serveru "
        "dogeneruje.";
    // Defaults keys, each followed by the user id.
    static constexpr std::string_view overviewAutoTriedKey = "overview-auto-tried:";
    static constexpr std::string_view overviewNudgedKey = "overview-nudged:";

    // Week keys are the "yyyy-MM-dd" of a week's Monday. `overviewErrors` is keyed by week, or
    // by "scope", "counts" and "delete" for the operations that name no week.
    const std::map<std::string, WeeklyOverview>& overviews() const { return overviews_; }
    const std::set<std::string>& overviewBusyWeeks() const { return overviewBusyWeeks_; }
    const std::map<std::string, std::string>& overviewErrors() const { return overviewErrors_; }
    const std::map<std::string, WeekWordCount>& weekWordCounts() const { return weekWordCounts_; }
    // Absent: not loaded yet; loaded without a scope: the weekly overview is off.
    const std::optional<std::optional<std::string>>& overviewScope() const override { return overviewScope_; }
    bool overviewScopeBusy() const override { return overviewScopeBusy_; }

    // None of these returns or throws: outcomes land in the published state above. Without a
    // client or a session they do nothing.
    void loadOverviewScope() override;
    // "all" lets the overview use every dictation and starts the automatic pass; none turns it off.
    void setOverviewScope(const std::optional<std::string>& scope) override;
    void loadWeeklyWordCounts(const std::vector<std::string>& weeks);
    // Loads (with `force`, generates anew) one week's overview; a busy week is left alone.
    void loadWeeklyOverview(const std::string& weekStart, bool force,
                            const std::optional<std::vector<std::string>>& ids = std::nullopt);
    // One week's overview, or all of them without a week.
    void deleteWeeklyOverview(const std::optional<std::string>& weekStart) override;
    // Generates the two finished weeks before this one that qualify, once a day at most.
    void autoGenerateWeeklyOverviews();
    // After a successful dictation: this week's overview once the week's words qualify.
    void maybeNudgeWeeklyOverview(long weekWords) override;
    // The signed-in user's stored records: week key to the day of the last automatic attempt,
    // and the weeks the after-dictation generation has run for. Empty when signed out.
    std::map<std::string, std::string> autoTriedWeeks() const;
    std::map<std::string, bool> nudgedWeeks() const;
    // The IANA zone whose calendar forms the weeks; empty (the default): the process's own.
    void setWeekTimeZone(std::string zone) { weekTimeZone_ = std::move(zone); }
    // (weekly overview: public end)

signals:
    void phaseChanged();
    void sessionChanged();
    void snapshotChanged();
    void busyChanged();
    void errorChanged();
    void noticeChanged();
    void oauthStateChanged();
    void historySyncErrorChanged();
    // (history sync: signals)
    void leaderboardChanged();
    void leaderboardBusyChanged();
    void leaderboardErrorChanged();
    void globalStatsChanged();
    void globalStatsBusyChanged();
    // (leaderboard: signals)
    // (notifications: signals)
    void overviewsChanged();
    void overviewBusyWeeksChanged();
    void overviewErrorsChanged();
    void weekWordCountsChanged();
    void overviewScopeChanged();
    void overviewScopeBusyChanged();
    // (weekly overview: signals)

private:
    using TaskHandle = MainTasks::Handle;

    // One renewal of one session, shared by every caller that asks while it runs.
    struct Renewal;

    // Writers of the published state: every write notifies, as the screens expect.
    void setPhase(Phase phase);
    void setSession(std::optional<AuthSession> session);
    void setSnapshot(std::optional<AccountSnapshot> snapshot);
    void setBusy(bool busy);
    void setError(std::optional<std::string> error);
    void setNotice(std::optional<std::string> notice);
    void setOAuthState(OAuthState state);

    std::chrono::system_clock::time_point now() const { return services_.clock.wallNow(); }
    platform::PauseAwaiter sleepFor(double seconds);
    // Runs a blocking client call on a worker thread; await the result as a named local.
    template <class F>
    auto onWorker(F call) {
        return offload(services_.mainQueue, workers_, std::move(call));
    }
    // A valid session, then the client call with it on a worker; throws what either throws.
    template <class T>
    platform::Task<T> callClient(std::function<T(const SupabaseAccountClient&, const AuthSession&, std::stop_token)> call) {
        auto renewal = validSession();
        const AuthSession session = co_await std::move(renewal);
        auto work = onWorker([client = *client_, session, call = std::move(call)](std::stop_token stop) {
            return call(client, session, std::move(stop));
        });
        if constexpr (std::is_void_v<T>) {
            co_await work;
        } else {
            T value = co_await work;
            co_return value;
        }
    }
    // Starts a task on the main thread; it ends with the controller.
    TaskHandle start(MainTasks::Body body) { return tasks_.start(std::move(body)); }

    platform::Task<void> runRefreshTimer(double delay, std::stop_token stop);
    platform::Task<void> runRenewal(std::shared_ptr<Renewal> renewal, AuthSession old, SessionFence fence,
                                    std::stop_token stop);
    // A new session begins (a sign-in, a sign-out, another account): the passes of the one
    // before are fenced off.
    void beginSession();
    platform::Task<void> runAccountLoad(bool registering, std::stop_token stop);
    platform::Task<void> runDeviceCheck(std::stop_token stop);
    // Ends the session at the service in the background; its outcome is not looked at.
    void endServiceSession(AuthSession session);
    // Runs `work` with the controller on the main thread and waits there for its outcome; for
    // other threads. The controller gone gives "Účet není k dispozici.".
    template <class T>
    static T onMainThread(platform::MainQueue& queue, std::weak_ptr<bool> alive, AccountController* controller,
                          std::function<platform::Task<T>(AccountController&)> work, std::stop_token stop);
    // The speech-token fetch, on the cache's thread.
    static STTToken fetchSTTToken(platform::MainQueue& queue, std::weak_ptr<bool> alive,
                                  AccountController* controller, const SupabaseAccountClient& client,
                                  const std::string& provider, std::stop_token stop);

    Services services_;
    std::optional<SupabaseAccountClient> client_;
    platform::Logger log_{"cz.tavrin.dictation.poc", "account"};
    std::function<void()> onPhaseChange_;

    Phase phase_;
    std::optional<AuthSession> session_;
    std::optional<AccountSnapshot> snapshot_;
    bool busy_ = false;
    std::optional<std::string> error_;
    std::optional<std::string> notice_;
    OAuthState oauthState_;
    std::optional<PKCEChallenge> pendingPKCE_;
    // The newest code that came while an exchange ran; tried when that one matched no flow.
    std::optional<std::string> heldOAuthCode_;

    // Both stores are QObjects owned elsewhere: held weakly.
    QPointer<HistoryStore> history_;
    QPointer<UsageStore> usage_;
    std::function<bool()> historySyncEnabled_ = [] { return false; };

    std::shared_ptr<STTTokenCache> sttTokens_;
    std::optional<platform::Uuid> currentGrant_;
    std::shared_ptr<Renewal> renewal_;

    // Counts the sessions begun; SessionFence compares with it.
    std::shared_ptr<std::uint64_t> sessionGeneration_ = std::make_shared<std::uint64_t>(0);

    // Off-main-thread callers (the token fetch) check this before they touch the controller.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    // Declared before the tasks: the tasks go first (their waits ask the workers to stop), then
    // the workers are joined.
    WorkerSet workers_;
    MainTasks tasks_;
    TaskHandle exchangeTask_;
    TaskHandle refreshTask_;
    TaskHandle loadTask_;
    TaskHandle deviceCheckTask_;
    TaskHandle notificationTask_;
    TaskHandle historyDebounce_;

    // ---- History cloud sync (private) ----
    // The running history sync, awaited by every caller that asks meanwhile.
    using HistoryPass = SharedOutcome<>;

    void setHistorySyncError(std::optional<std::string> error);
    platform::Task<void> runHistoryDebounce(double seconds, std::stop_token stop);
    platform::Task<void> runSetHistorySync(bool enabled, std::stop_token stop);
    platform::Task<void> runHistoryPass(std::shared_ptr<HistoryPass> pass, SessionFence fence, std::stop_token stop);
    // Steps 1 to 5 of a pass; throws the first failure. Ends without a write once the fence
    // no longer holds.
    platform::Task<void> historyPassSteps(const SessionFence& fence, std::stop_token stop);

    // Stamps the entries whose text is new or changed since it was last stamped.
    void noteHistoryEdits();
    // Drops the stamps of entries the history no longer holds (deleted, cleared, or the history
    // switched off): a stamp keeps a digest of the text, which should go with it.
    void dropStampsOfRemovedEntries();

    std::shared_ptr<HistoryPass> historyPass_;
    // The session the running pass started in.
    SessionFence historyPassFence_;
    // When the user last wrote each entry not yet uploaded (this computer's clock), and a digest
    // of the text so written: an upload clears another computer's delete only after a later edit.
    struct HistoryEditStamp {
        std::chrono::system_clock::time_point at;
        std::string textDigest;  // empty when a stamp of an older version has none
        bool operator==(const HistoryEditStamp&) const = default;
    };
    std::unordered_map<platform::Uuid, HistoryEditStamp> historyEditedAt_;
    std::optional<std::string> historySyncError_;
    // (history sync: private end)

    // ---- Leaderboard (private) ----
    void setLeaderboard(std::optional<LeaderboardResult> leaderboard);
    void setLeaderboardBusy(bool busy);
    void setLeaderboardError(std::optional<std::string> error);
    void setGlobalStats(std::optional<GlobalStats> stats);
    void setGlobalStatsBusy(bool busy);
    platform::Task<void> runLeaderboardLoad(std::stop_token stop);
    platform::Task<void> runGlobalStatsLoad(std::stop_token stop);
    platform::Task<void> runNicknamePush(std::string name, std::stop_token stop);

    std::optional<LeaderboardResult> leaderboard_;
    bool leaderboardBusy_ = false;
    std::optional<std::string> leaderboardError_;
    std::optional<GlobalStats> globalStats_;
    bool globalStatsBusy_ = false;
    // (leaderboard: private end)

    // ---- Notifications (private) ----
    platform::Task<void> runNotificationPolling(std::stop_token stop);

    std::shared_ptr<platform::UserNotificationCenter> userNotifications_;
    // (notifications: private end)

    // ---- Weekly overview (private) ----
    void setOverviews(std::map<std::string, WeeklyOverview> overviews);
    void setOverviewBusyWeeks(std::set<std::string> weeks);
    void setOverviewErrors(std::map<std::string, std::string> errors);
    void setWeekWordCounts(std::map<std::string, WeekWordCount> counts);
    // Named apart from the public setOverviewScope, which changes the scope on the account.
    void publishOverviewScope(std::optional<std::optional<std::string>> scope);
    void setOverviewScopeBusy(bool busy);
    // One entry of overviewErrors; none removes it.
    void setOverviewError(const std::string& key, std::optional<std::string> text);
    void markOverviewBusy(const std::string& weekStart, bool busy);
    // Each record under its own week, replacing an older one.
    void mergeWeekWordCounts(const std::vector<WeekWordCount>& counts);
    std::string weekKey(std::chrono::system_clock::time_point date) const;
    platform::Task<void> runLoadOverviewScope(AuthSession started, std::stop_token stop);
    platform::Task<void> runSetOverviewScope(AuthSession started, std::optional<std::string> scope,
                                             std::stop_token stop);
    platform::Task<void> runLoadWeeklyWordCounts(AuthSession started, std::vector<std::string> weeks,
                                                 std::stop_token stop);
    platform::Task<void> runLoadWeeklyOverview(AuthSession started, std::string weekStart, bool force,
                                               std::optional<std::vector<std::string>> ids, std::stop_token stop);
    platform::Task<void> runDeleteWeeklyOverview(AuthSession started, std::optional<std::string> weekStart,
                                                 std::stop_token stop);
    platform::Task<void> runAutoGenerateWeeklyOverviews(AuthSession started, std::stop_token stop);

    std::map<std::string, WeeklyOverview> overviews_;
    std::set<std::string> overviewBusyWeeks_;
    std::map<std::string, std::string> overviewErrors_;
    std::map<std::string, WeekWordCount> weekWordCounts_;
    std::optional<std::optional<std::string>> overviewScope_;
    bool overviewScopeBusy_ = false;
    std::string weekTimeZone_;
    // (weekly overview: private end)

    // ---- Usage reporting (private) ----
    platform::Task<void> runUsageReport(UsageReport report, std::stop_token stop);
    platform::Task<void> runLocalUsageReport(int audioSeconds, int words, DeviceRegistration device,
                                             std::stop_token stop);
    // (usage: private end)
};

}  // namespace velmar
