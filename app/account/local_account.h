#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <QPointer>

#include "app/controller/account_services.h"
#include "platform/log/logger.h"

namespace velmar {

// The account-service configuration, or why it could not be read.
using SupabaseConfigResult = std::variant<SupabaseConfig, std::string>;

inline constexpr std::string_view kSupabaseConfigFile = "supabase-config.json";

// Reads and checks "supabase-config.json" (SupabaseConfig::load). Never throws; the error text
// never holds the key.
SupabaseConfigResult loadSupabaseConfig(const std::filesystem::path& path);
// The file among the application's resources; an error when there is none.
SupabaseConfigResult loadBundledSupabaseConfig();
std::optional<SupabaseConfig> configOrNone(const SupabaseConfigResult& result);

// Stands in for the account controller until the account-service client exists: it knows whether
// the service is configured, never signs in, and keeps the usage reports and history calls in
// memory (for the tests and the diagnostics) instead of sending them. Main thread.
class LocalAccountController final : public AccountControlling {
public:
    struct UsageReport {
        std::string grantID;
        double seconds = 0;
        long words = 0;
        std::string outcome;
        std::string provider;
        bool operator==(const UsageReport&) const = default;
    };
    struct LocalUsageReport {
        long words = 0;
        double seconds = 0;
        bool operator==(const LocalUsageReport&) const = default;
    };
    // The history calls, in the order they came.
    struct HistoryCall {
        enum class Kind { connect, setSync, scheduleSync } kind;
        bool enabled = false;
        double seconds = 0;
        bool operator==(const HistoryCall&) const = default;
    };

    static constexpr std::string_view notSignedInMessage = "Nejste přihlášeni k účtu Velmar.";
    static constexpr std::string_view unconfiguredPrefix = "Účet Velmar není nastaven: ";
    // What is kept of each list; older entries go first.
    static constexpr std::size_t keptEntries = 200;

    explicit LocalAccountController(SupabaseConfigResult config);

    AccountPhase phase() const override { return phase_; }
    void setOnPhaseChange(std::function<void()> onChange) override { onPhaseChange_ = std::move(onChange); }

    void restoreSession() override;
    AuthSession validSession(std::stop_token stop) override;
    bool handleDeepLink(const std::string& url) override;
    std::shared_ptr<STTTokenTaker> sttTokenSource(STTProviderID provider) override;
    void prewarmSTTToken(std::optional<STTProviderID> provider) override;
    void connectHistory(HistoryStore& history, std::function<bool()> historySyncEnabled) override;
    void setUsage(UsageStore* usage) override;
    void setHistorySync(bool enabled) override;
    void scheduleHistorySync(double seconds) override;
    void syncUsage() override;
    std::optional<std::string> takeCurrentGrant() override { return std::nullopt; }
    void reportUsage(const std::string& grantID, double seconds, long words, const std::string& outcome,
                     const std::string& provider) override;
    void reportLocalUsage(long words, double seconds) override;
    void maybeNudgeWeeklyOverview(long weekWords) override;
    bool hasLeaderboard() const override { return false; }
    void loadLeaderboard() override {}
    void loadGlobalStats() override {}

    const std::optional<SupabaseConfig>& config() const { return config_; }
    const std::vector<UsageReport>& usageReports() const { return usageReports_; }
    const std::vector<LocalUsageReport>& localUsageReports() const { return localUsageReports_; }
    const std::vector<HistoryCall>& historyCalls() const { return historyCalls_; }
    HistoryStore* history() const;
    UsageStore* usage() const;
    // Asks the switch handed to connectHistory; false before it.
    bool historySyncEnabled() const { return historySyncEnabled_ && historySyncEnabled_(); }
    const std::optional<STTProviderID>& prewarmedProvider() const { return prewarmed_; }

private:
    template <class T>
    static void keep(std::vector<T>& list, T value);

    std::optional<SupabaseConfig> config_;
    AccountPhase phase_;
    std::function<void()> onPhaseChange_;
    std::vector<UsageReport> usageReports_;
    std::vector<LocalUsageReport> localUsageReports_;
    std::vector<HistoryCall> historyCalls_;
    // Both stores are QObjects owned elsewhere: kept weakly.
    QPointer<QObject> history_;
    QPointer<QObject> usage_;
    std::function<bool()> historySyncEnabled_;
    std::optional<STTProviderID> prewarmed_;
    platform::Logger log_{"cz.tavrin.dictation.poc", "account"};
};

// The process's error reporter while there is no account client to send with: every enabled event
// is kept in memory (the newest `keptEvents`) and logged at error level, its message only (the
// context may hold application names). Nothing ever leaves the machine.
class LocalErrorReporter final : public ErrorReporterService {
public:
    struct Event {
        std::string kind;
        std::string message;
        std::string fingerprint;
        std::map<std::string, std::string> context;
        bool operator==(const Event&) const = default;
    };
    static constexpr std::size_t keptEvents = 100;

    void configure(std::optional<SupabaseConfig> config, std::function<bool()> enabled,
                   AccessTokenSource accessToken) override;
    void scanCrashReports() override;
    void report(const std::string& kind, const std::string& message,
                const std::optional<std::string>& fingerprint = std::nullopt,
                const std::map<std::string, std::string>& context = {}) override;

    const std::vector<Event>& events() const { return events_; }
    bool isConfigured() const { return config_.has_value(); }

private:
    std::optional<SupabaseConfig> config_;
    std::function<bool()> enabled_;
    AccessTokenSource accessToken_;
    std::vector<Event> events_;
    platform::Logger log_{"cz.tavrin.dictation.poc", "errors"};
};

}  // namespace velmar
