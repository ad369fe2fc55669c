#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/account/account_transport.h"
#include "core/account/auth_session.h"
#include "core/account/supabase_config.h"
#include "core/wire/tavrin_error.h"
#include "platform/net/http_request.h"

// Each call area declares its types in a header of its own (included here) and its calls in
// its own section below; the calls are implemented in the area's own source file.
#include "core/account/account_export.h"
#include "core/account/account_snapshot.h"
#include "core/account/device_registration.h"
#include "core/account/leaderboard.h"
#include "core/account/notifications.h"
#include "core/account/stt_token.h"
#include "core/account/usage_reports.h"
#include "core/account/history_sync.h"
#include "core/account/synced_rows.h"
#include "core/account/weekly_overview.h"
#include "core/wire/stt_provider_id.h"

namespace velmar {

// How far the service's clock runs ahead of this computer's (behind when negative), as the
// latest reply's "Date" told it. Shared by the copies of one client; any thread.
class ServiceClockReading {
public:
    using Duration = std::chrono::system_clock::duration;

    void note(Duration offset);
    // None before a reply with a readable "Date".
    std::optional<Duration> offset() const;

private:
    mutable std::mutex mutex_;
    std::optional<Duration> offset_;
};

// The client of the account service: a plain value {config, transport, now}. It keeps no
// state but the reading of the service's clock, caches nothing, retries nothing and logs
// nothing; every call is given the session it needs. Calls block the calling thread while the
// transport waits.
class SupabaseAccountClient {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    using Query = std::map<std::string, std::string>;
    using Headers = std::map<std::string, std::string>;

    SupabaseAccountClient(SupabaseConfig config, std::shared_ptr<const AccountTransport> transport, Clock now);

    const SupabaseConfig& config() const { return config_; }
    const AccountTransport& transport() const { return *transport_; }
    std::chrono::system_clock::time_point now() const { return now_(); }
    // The service's clock minus `now`, as the latest reply through this client or a copy of it
    // showed it; none before one did.
    std::optional<std::chrono::system_clock::duration> serviceClockOffset() const { return serviceClock_->offset(); }

    // ---- The frame: request building, send-and-check, failure mapping ----

    // The shared builder: base URL + path, query sorted by name, the service's headers, the
    // body as compact JSON with sorted keys (none: no body and no "Content-Type"), 60 s.
    platform::HttpRequest request(const std::string& path, const std::string& method, const Query& query,
                                  const std::optional<nlohmann::json>& body, const AuthSession* session,
                                  const Headers& headers) const;
    // Sends through the transport; returns the body when lowest <= status < highest, else
    // throws error(status, body). Transport errors pass through. Every reply's "Date" is taken
    // as the reading of the service's clock.
    std::string perform(const platform::HttpRequest& request, int lowest, int highest,
                        std::stop_token stop = {}) const;
    platform::HttpRequest rpcRequest(const std::string& name, const nlohmann::json& params,
                                     const AuthSession& session) const;
    static TavrinError error(int status, const std::string& data);
    // The service's code of a failure reply: the string under "error_code", else under "code",
    // else empty (also for a reply that is not a JSON object).
    static std::string errorCode(const std::string& data);
    // The base URL with the path appended (its slashes kept) and the query items sorted by name;
    // no query at all when there are none. Also for requests built outside `request`.
    std::string serviceURL(const std::string& path, const Query& query = {}) const;
    // A request body: compact JSON, the keys of every object sorted. Only an object or an array
    // is a body; anything else, a number that is not finite or text that is not UTF-8 throws
    // std::invalid_argument.
    static std::string jsonBody(const nlohmann::json& body);
    // Runs `read` over a reply. A reply it cannot decode (any nlohmann::json::exception) becomes
    // TavrinError::transport(accountReplyUnreadableText): the reader's own text quotes the input it
    // read last, a token perhaps, and must reach no log and no screen. Other failures pass through.
    template <class Read>
    static decltype(auto) readingReply(Read&& read) {
        try {
            return std::forward<Read>(read)();
        } catch (const nlohmann::json::exception&) {
            throw TavrinError::transport(accountReplyUnreadableText);
        }
    }

    // ---- Sign-in and session ----
    // Every sign-in returns here in the browser or from the sign-in e-mail.
    static constexpr std::string_view callbackURL = "velmar://auth/callback";
    // Refuses a sign-in callback that answers no sign-in started here, or not the one pending.
    static constexpr std::string_view unsolicitedCallbackMessage =
        "Tento odkaz nepatří k přihlášení zahájenému v této aplikaci. Začněte přihlášení znovu.";

    // The trimmed, lower-cased address, or none when it is not an address worth sending.
    static std::optional<std::string> normalizedEmail(std::string_view email);

    platform::HttpRequest sendCodeRequest(const std::string& email) const;
    platform::HttpRequest verifyCodeRequest(const std::string& email, const std::string& code) const;
    platform::HttpRequest refreshRequest(const AuthSession& session) const;
    platform::HttpRequest exchangeCodeRequest(const std::string& code, const std::string& verifier) const;
    platform::HttpRequest signOutRequest(const AuthSession& session) const;
    // "GET auth/v1/user" with a fresh access token: whom the service says the token belongs to.
    platform::HttpRequest currentUserRequest(const std::string& accessToken) const;
    // The address that starts a browser sign-in with the PKCE challenge.
    std::string oauthAuthorizeURL(OAuthProvider provider, const PKCEChallenge& pkce) const;

    // The code of a browser sign-in callback; none for another URL or one without a code.
    // Throws the cancellation or failure message when the callback reports an error.
    static std::optional<std::string> oauthCode(std::string_view callback);
    // Whether the URL is a sign-in callback: scheme "velmar" and host "auth", case ignored.
    static bool isSignInCallback(std::string_view url);
    // Whether a sign-in callback carries a session's tokens (an access and a refresh token), read
    // as sessionFromCallback reads them but without asking the service; false for another URL.
    // Throws the cancellation or failure message when the link reports an error.
    static bool callbackCarriesTokens(std::string_view callback);
    // The claims of a token's middle part, unverified; an empty object when unreadable.
    static nlohmann::json claims(std::string_view token);

    // A token reply to a session. The user is the reply's "user", or, when the reply names none,
    // the service's answer for the new access token; never the token's own claims. A reply (or
    // answer) that does not decode is the transport error accountReplyUnreadableText.
    AuthSession sessionFromReply(const std::string& tokenReply, std::stop_token stop = {}) const;
    // Finishes the pending sign-in from its callback URL: none when the URL is no sign-in callback
    // or carries neither a code nor tokens. A callback without a pending sign-in, tokens answering
    // a browser sign-in, or a link whose account is not the pending address are refused with
    // unsolicitedCallbackMessage. A code is exchanged with the pending verifier; a link's tokens
    // are checked with the service, which names the user.
    std::optional<AuthSession> sessionFromCallback(std::string_view callback,
                                                   const std::optional<PendingSignIn>& pending,
                                                   std::stop_token stop = {}) const;

    void sendCode(const std::string& email, std::stop_token stop = {}) const;
    AuthSession verifyCode(const std::string& email, const std::string& code, std::stop_token stop = {}) const;
    AuthSession refresh(const AuthSession& session, std::stop_token stop = {}) const;
    // A code that the service finds no flow of this verifier for (forged, of another attempt, or
    // expired) throws OAuthFlowStateRejected; other failures map as `perform` maps them.
    AuthSession exchangeCode(const std::string& code, const std::string& verifier, std::stop_token stop = {}) const;
    // Ends this session at the service; every failure is swallowed, the local sign-out stands.
    void signOut(const AuthSession& session, std::stop_token stop = {}) const noexcept;

    // ---- Speech tokens ----
    using STTToken = ::velmar::STTToken;
    // "POST" to "functions/v1/stt-token", built here rather than by `request`: 10 s (the
    // transport's short session), "Authorization", "apikey" and "Content-Type" only, and the body
    // {"provider", "device_id", "device_name", "app_version"}.
    platform::HttpRequest sttTokenRequest(const AuthSession& session, const std::string& provider,
                                          const DeviceRegistration& device) const;
    // Sends that request through the transport (whose failure passes through) and reads the
    // reply with the static sttToken below; `perform` is not used.
    STTToken sttToken(const AuthSession& session, const std::string& provider, const DeviceRegistration& device,
                      std::stop_token stop = {}) const;
    // The token of a 200 reply that is for `provider`, has an access token and at least 5 s
    // left; 401 asks the user to sign in, 403 {"error": "device_displaced"} throws
    // DeviceDisplaced, anything else is a transport error naming the status. A 200 body that
    // does not decode is the transport error accountReplyUnreadableText.
    static STTToken sttToken(const std::string& data, int status, const std::string& provider);

    // ---- Profile, devices and snapshot ----
    using IdentityMetadata = velmar::IdentityMetadata;

    // "GET" "rest/v1/<table>" with "select" and the session's own "user_id".
    platform::HttpRequest accountRequest(const AuthSession& session, const std::string& table,
                                         const std::string& select) const;
    // The devices the service lets this user see, most recently seen first.
    platform::HttpRequest devicesRequest(const AuthSession& session) const;
    // "register_own_device": the name cut to 100 and the version to 40 characters.
    platform::HttpRequest registerDeviceRequest(const AuthSession& session, const DeviceRegistration& device,
                                                bool replace) const;
    // The empty name clears the display name (null); others are cut to 80 characters, untrimmed.
    platform::HttpRequest displayNameRequest(const AuthSession& session, const std::string& name) const;
    platform::HttpRequest syncAvatarURLRequest(const AuthSession& session) const;
    platform::HttpRequest removeDeviceRequest(const AuthSession& session, const std::string& id) const;
    platform::HttpRequest deleteAccountRequest(const AuthSession& session) const;

    // Registers this Mac. A confirmed reply returns; otherwise throws DeviceDisplaced,
    // DeviceIDConflict or the transport error of an unconfirmed registration.
    void registerDevice(const AuthSession& session, const DeviceRegistration& device, bool replace,
                        std::stop_token stop = {}) const;
    // The replies of these four are not read: any 2xx is success.
    void updateDisplayName(const AuthSession& session, const std::string& name, std::stop_token stop = {}) const;
    void syncAvatarURL(const AuthSession& session, std::stop_token stop = {}) const;
    void removeDevice(const AuthSession& session, const std::string& id, std::stop_token stop = {}) const;
    void deleteAccount(const AuthSession& session, std::stop_token stop = {}) const;
    // Reads the profile, the devices and the identity at once. Only the first two can fail the
    // load; a readable identity supplies a missing name and the avatar, and then the service is
    // asked to sync the avatar (its failure dropped) before the snapshot is returned.
    AccountSnapshot loadSnapshot(const AuthSession& session, std::stop_token stop = {}) const;

    // Decodes the profile rows and the device rows (dates by parseServiceDate); no avatar.
    // Decoding failures throw nlohmann::json::exception, a rejected date TavrinError.
    static AccountSnapshot snapshot(const std::string& profileData, const std::string& devicesData);
    // Reads the reply of "auth/v1/user"; only a body that is not JSON throws.
    static IdentityMetadata identityMetadata(const std::string& data);
    // The service's dates: an internet date-time with a fraction of the seconds, else without.
    // A value that is not a string throws nlohmann::json::type_error; any other text
    // TavrinError::message("Neplatné datum: " + text).
    static std::chrono::system_clock::time_point parseServiceDate(const nlohmann::json& value);
    // An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT"); none for any other text.
    static std::optional<std::chrono::system_clock::time_point> parseHttpDate(std::string_view text);

    // ---- Usage reports ----
    using UsageDailyRow = velmar::UsageDailyRow;

    // "report_dictation_usage" with the seven "p_" parameters, the session id in lower case.
    platform::HttpRequest usageRequest(const AuthSession& session, const UsageReport& report) const;
    // "GET" "rest/v1/usage_daily", newest day first, at most `limit` rows; no user filter.
    platform::HttpRequest usageDailyRequest(const AuthSession& session, int limit) const;

    UsageReportResult reportUsage(const AuthSession& session, const UsageReport& report,
                                  std::stop_token stop = {}) const;
    // The replies of these three are not read: any 2xx is success.
    void reportLocalUsage(const AuthSession& session, int audioSeconds, int words, const std::string& appVersion,
                          const std::string& deviceID, std::stop_token stop = {}) const;
    void backfillUsageFromHistory(const AuthSession& session, std::stop_token stop = {}) const;
    // The properties go out as they are, always as an object; the client adds none.
    void trackEvent(const AuthSession& session, const std::string& name,
                    const std::map<std::string, std::string>& props, std::stop_token stop = {}) const;
    // The account's last 400 days, in the order of the reply.
    std::vector<UsageDailyRow> pullUsageDaily(const AuthSession& session, std::stop_token stop = {}) const;

    // Reply readers; a body that does not decode throws nlohmann::json::exception, and one bad
    // row fails the whole list.
    static UsageReportResult decodeUsageResult(const std::string& data);
    static std::vector<UsageDailyRow> usageDailyRows(const std::string& data);

    // ---- Leaderboard and statistics ----
    using LeaderboardRow = velmar::LeaderboardRow;
    using LeaderboardResult = velmar::LeaderboardResult;
    using GlobalStats = velmar::GlobalStats;

    // "leaderboard_neighbors" and "global_stats", both sent an empty object.
    LeaderboardResult leaderboardNeighbors(const AuthSession& session, std::stop_token stop = {}) const;
    GlobalStats globalStats(const AuthSession& session, std::stop_token stop = {}) const;

    // Reply readers; a body that does not decode throws nlohmann::json::exception, and one bad
    // neighbour fails the whole leaderboard.
    static LeaderboardResult decodeLeaderboard(const std::string& data);
    static GlobalStats decodeGlobalStats(const std::string& data);

    // ---- Notifications ----

    // "my_notifications", sent an empty object.
    platform::HttpRequest notificationsRequest(const AuthSession& session) const;
    // "PATCH" "rest/v1/user_notifications?id=eq.<id>" {"read_at": now, seconds, UTC}, minimal reply.
    platform::HttpRequest markNotificationReadRequest(const AuthSession& session, const std::string& id) const;

    // The user's notifications in the service's order.
    std::vector<UserNotification> notifications(const AuthSession& session, std::stop_token stop = {}) const;
    // The reply is not read: any 2xx is success.
    void markNotificationRead(const AuthSession& session, const std::string& id, std::stop_token stop = {}) const;

    // Reads the list; a bad element fails it (nlohmann::json::exception), a rejected date with
    // the date parser's TavrinError.
    static std::vector<UserNotification> notificationList(const std::string& data);
    // ---- Personal-data sync ----

    // Upload rows: the session's "user_id", texts cut to their column limits (characters),
    // confidence clamped into 0...1, a negative count as 0, a source or mode outside its list
    // replaced, and "deleted_at" null so that an upload revives a tombstone. Never fails.
    static nlohmann::json dictionaryRow(const SyncedDictionaryEntry& entry, const AuthSession& session);
    static nlohmann::json snippetRow(const SyncedSnippet& snippet, const AuthSession& session);
    // The list of an "in.(...)" filter: each value in double quotes with backslashes and double
    // quotes escaped, so that any text matches only itself.
    static std::string inFilterList(const std::vector<std::string>& values);

    platform::HttpRequest dictionaryPullRequest(const AuthSession& session) const;
    platform::HttpRequest snippetsPullRequest(const AuthSession& session) const;
    platform::HttpRequest preferencesPullRequest(const AuthSession& session) const;
    platform::HttpRequest dictionaryPushRequest(const AuthSession& session,
                                                const std::vector<SyncedDictionaryEntry>& entries) const;
    platform::HttpRequest snippetsPushRequest(const AuthSession& session,
                                              const std::vector<SyncedSnippet>& snippets) const;
    // Tombstones stamp "deleted_at" with `now`, read once here.
    platform::HttpRequest dictionaryTombstoneRequest(const AuthSession& session,
                                                     const std::vector<std::string>& canonicals) const;
    platform::HttpRequest snippetsTombstoneRequest(const AuthSession& session,
                                                   const std::vector<std::string>& triggers) const;
    platform::HttpRequest preferencesPushRequest(const AuthSession& session,
                                                 const SyncedPreferences& preferences) const;

    // Pulls read tombstones too, in the service's order; one bad row fails the pull.
    std::vector<SyncedDictionaryEntry> pullDictionary(const AuthSession& session, std::stop_token stop = {}) const;
    std::vector<SyncedSnippet> pullSnippets(const AuthSession& session, std::stop_token stop = {}) const;
    RemotePreferences pullPreferences(const AuthSession& session, std::stop_token stop = {}) const;
    // Empty lists send nothing; the preferences push always sends. The snippet upload answers with
    // the rows as written and the preferences upload with their change time, both stamped by the
    // service's clock (none when the reply lacks a readable time).
    void pushDictionary(const AuthSession& session, const std::vector<SyncedDictionaryEntry>& entries,
                        std::stop_token stop = {}) const;
    std::vector<SyncedSnippet> pushSnippets(const AuthSession& session, const std::vector<SyncedSnippet>& snippets,
                                            std::stop_token stop = {}) const;
    void tombstoneDictionary(const AuthSession& session, const std::vector<std::string>& canonicals,
                             std::stop_token stop = {}) const;
    void tombstoneSnippets(const AuthSession& session, const std::vector<std::string>& triggers,
                           std::stop_token stop = {}) const;
    std::optional<std::chrono::system_clock::time_point> pushPreferences(const AuthSession& session,
                                                                         const SyncedPreferences& preferences,
                                                                         std::stop_token stop = {}) const;
    // The first row of a "user_settings" reply. Tolerates anything but a body that is not JSON
    // and a non-empty preferences object that does not decode (nlohmann::json::exception).
    static RemotePreferences decodePreferences(const std::string& data);

    // ---- History sync ----
    // Rows of one download page.
    static constexpr int historyPageSize = 300;

    // What the upload of a live record does to a deletion marker the service holds for its id.
    enum class HistoryDeletes {
        keep,   // "deleted_at" is not sent: another computer's delete stands
        clear,  // "deleted_at" is sent as null: the row lives again
    };
    // The upsert of the records on "id". Every row of one batch names the same columns: with a
    // deletion marker among the records, the live ones carry "deleted_at" null as with `clear`.
    platform::HttpRequest historyPushRequest(const AuthSession& session, const std::vector<HistoryRecord>& records,
                                             HistoryDeletes deletes = HistoryDeletes::keep) const;
    // All records in one request; none for no records.
    void pushHistory(const AuthSession& session, const std::vector<HistoryRecord>& records,
                     std::stop_token stop = {}, HistoryDeletes deletes = HistoryDeletes::keep) const;
    // The deletion markers the service holds among these ids, asked for in batches of 100.
    platform::HttpRequest historyDeletionMarkersRequest(const AuthSession& session,
                                                        const std::vector<platform::Uuid>& ids) const;
    std::vector<HistoryRecord> historyDeletionMarkers(const AuthSession& session,
                                                      const std::vector<platform::Uuid>& ids,
                                                      std::stop_token stop = {}) const;
    // One page of the rows in the order of (updated_at, id): with `after`, the rows that follow
    // it; else with `since`, the rows changed at it or later; else from the first.
    platform::HttpRequest historyPullRequest(const AuthSession& session,
                                             std::optional<std::chrono::system_clock::time_point> since, int limit,
                                             const std::optional<HistoryPullCursor>& after = std::nullopt) const;
    // Every row changed at `since` or later (every row without it), deletion markers included,
    // in key order: page by page until a page is not full. A page out of key order is a
    // transport error: the service is not paging.
    std::vector<HistoryRecord> pullHistory(const AuthSession& session,
                                           std::optional<std::chrono::system_clock::time_point> since,
                                           std::stop_token stop = {}) const;
    // The next page of the download, which moves past it; nothing once it is finished. Fails as
    // pullHistory does.
    std::vector<HistoryRecord> pullHistoryPage(const AuthSession& session, HistoryDownload& download,
                                               std::stop_token stop = {}) const;
    // Deletes the user's whole cloud history ("clear_my_history").
    void clearHistory(const AuthSession& session, std::stop_token stop = {}) const;
    void setHistorySync(const AuthSession& session, bool enabled, std::stop_token stop = {}) const;
    // Decodes a reply of rows (dates by parseServiceDate); one bad row fails it.
    static std::vector<HistoryRecord> historyRows(const std::string& data);
    // ---- Weekly overview ----
    using WeeklyOverview = ::velmar::WeeklyOverview;
    using OverviewFinding = ::velmar::OverviewFinding;
    using OverviewTopic = ::velmar::OverviewTopic;
    using OverviewStep = ::velmar::OverviewStep;
    using WeekWordCount = ::velmar::WeekWordCount;

    // "POST" to "functions/v1/<name>", built apart from `request`: "Authorization", "apikey" and
    // "Content-Type" only, 15 s. A body that cannot be written throws before anything is sent.
    platform::HttpRequest functionRequest(const std::string& name, const nlohmann::json& body,
                                          const AuthSession& session) const;
    // The words of each week key, in the reply's order.
    std::vector<WeekWordCount> weeklyWordCounts(const AuthSession& session, const std::vector<std::string>& weeks,
                                                std::stop_token stop = {}) const;
    // Reads (or, with `force`, generates anew) the week's overview; the request waits up to
    // 180 s on the transport's long session. Only a 200 is decoded; every other status goes
    // through overviewError. "ids" is sent only when given.
    WeeklyOverview weeklyOverview(const AuthSession& session, const std::string& weekStart, bool force,
                                  const std::optional<std::vector<std::string>>& ids = std::nullopt,
                                  std::stop_token stop = {}) const;
    // Sends the user's summary and steps; each is null when not given.
    void updateWeeklyOverview(const AuthSession& session, const std::string& weekStart,
                              const std::optional<std::string>& summary,
                              const std::optional<std::vector<OverviewStep>>& steps, std::stop_token stop = {}) const;
    // Without a week the procedure is sent an empty object.
    void deleteWeeklyOverview(const AuthSession& session, const std::optional<std::string>& weekStart,
                              std::stop_token stop = {}) const;
    // The settings row's value; none when there is no row or the value is null.
    std::optional<std::string> overviewScope(const AuthSession& session, std::stop_token stop = {}) const;
    void setOverviewScope(const AuthSession& session, const std::optional<std::string>& scope,
                          std::stop_token stop = {}) const;
    std::optional<bool> emailLifecycle(const AuthSession& session, std::stop_token stop = {}) const;
    void setEmailLifecycle(const AuthSession& session, bool enabled, std::stop_token stop = {}) const;
    // The failure of a weekly-overview reply whose status is not 200. Only an unknown status
    // or code is the transport case.
    static TavrinError overviewError(int status, const std::string& data);
    // ---- Account export ----
    static constexpr const auto& exportTables = accountExportTables;

    // "GET" "rest/v1/<table>" with "select" = "*" and the session's own "user_id".
    platform::HttpRequest exportRequest(const AuthSession& session, const std::string& table) const;
    // Reads every table of exportTables, one after the other, into one JSON document: the header
    // "exported_at" (now, to the second), "user_id" and "email" (empty when none) beside one key
    // per table holding its reply unchanged; indented, every object's keys sorted. The first
    // failing table ends the export: its transport error, the mapped error of a reply outside
    // 2xx, or a transport error with accountExportUnreadableReplyText for a 2xx that is not JSON.
    std::string exportAccount(const AuthSession& session, std::stop_token stop = {}) const;

private:
    SupabaseConfig config_;
    std::shared_ptr<const AccountTransport> transport_;
    Clock now_;
    std::shared_ptr<ServiceClockReading> serviceClock_ = std::make_shared<ServiceClockReading>();
};

}  // namespace velmar
