#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>

#include "app/support/error_reporting.h"
#include "core/account/auth_session.h"
#include "core/account/supabase_config.h"
#include "core/wire/stt_provider_id.h"
#include "speech/credentials/stt_token_taker.h"

class QObject;

namespace velmar {

class HistoryStore;
class UsageStore;

// The sign-in phase of the account.
struct AccountPhase {
    enum class Kind { unconfigured, codeSent, signedOut, signedIn };
    Kind kind = Kind::signedOut;
    // The reason of unconfigured, the address of codeSent.
    std::string detail;

    bool isSignedIn() const { return kind == Kind::signedIn; }
    bool operator==(const AccountPhase&) const = default;
};

// What the dictation controller uses of the account: sign-in state, the speech tokens of the
// account credential mode and the usage reports. A main-thread object; its network work runs in
// tasks of its own and nothing here returns a failure to the caller.
class AccountControlling {
public:
    virtual ~AccountControlling() = default;

    virtual AccountPhase phase() const = 0;
    // Called with each new phase, after the phase has changed.
    virtual void setOnPhaseChange(std::function<void()> onChange) = 0;

    virtual void restoreSession() = 0;
    // The current session, renewed when it is about to expire; for threads other than the main
    // one. Throws when there is no session that can be used.
    virtual AuthSession waitForValidSession(std::stop_token stop) = 0;
    // True when the URL of the application's own scheme was handled.
    virtual bool handleDeepLink(const std::string& url) = 0;
    // The token cache for the provider while signed in to a configured service; else none.
    virtual std::shared_ptr<STTTokenTaker> sttTokenSource(STTProviderID provider) = 0;
    virtual void prewarmSTTToken(std::optional<STTProviderID> provider) = 0;
    virtual void connectHistory(HistoryStore& history, std::function<bool()> historySyncEnabled) = 0;
    virtual void setUsage(UsageStore* usage) = 0;
    virtual void setHistorySync(bool enabled) = 0;
    virtual void scheduleHistorySync(double seconds) = 0;
    // Starts a sync of the account's daily usage into the local usage store.
    virtual void startUsageSync() = 0;
    virtual std::optional<std::string> takeCurrentGrant() = 0;
    virtual void reportUsage(const std::string& grantID, double seconds, long words, const std::string& outcome,
                             const std::string& provider) = 0;
    virtual void reportLocalUsage(long words, double seconds) = 0;
    virtual void maybeNudgeWeeklyOverview(long weekWords) = 0;
    virtual bool hasLeaderboard() const = 0;
    virtual void loadLeaderboard() = 0;
    virtual void loadGlobalStats() = 0;

    // What the settings' privacy pane shows of the account and starts there.
    virtual bool busy() const = 0;
    virtual std::optional<std::string> sessionEmail() const = 0;
    virtual const std::optional<std::string>& historySyncError() const = 0;
    // Absent: not loaded yet; loaded without a scope: the weekly summary is off.
    virtual const std::optional<std::optional<std::string>>& overviewScope() const = 0;
    virtual bool overviewScopeBusy() const = 0;
    virtual void loadOverviewScope() = 0;
    virtual void setOverviewScope(const std::optional<std::string>& scope) = 0;
    virtual void deleteWeeklyOverview(const std::optional<std::string>& weekStart) = 0;
    virtual void deleteAccount() = 0;
    // Calls `onChange` after each change of the phase or of a value above, while `context` lives.
    virtual void watch(QObject* context, std::function<void()> onChange) = 0;
};

// The process's error reporter as the controller configures and uses it.
class ErrorReporterService : public ErrorReporting {
public:
    using AccessTokenSource = std::function<std::optional<std::string>(std::stop_token)>;
    // Keeps the three; with no configuration nothing is ever sent.
    virtual void configure(std::optional<SupabaseConfig> config, std::function<bool()> enabled,
                           AccessTokenSource accessToken) = 0;
    // Reports the application's crash reports newer than the last scan.
    virtual void scanCrashReports() = 0;
};

}  // namespace velmar
