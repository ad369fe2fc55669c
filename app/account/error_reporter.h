#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/controller/account_controlling.h"
#include "app/controller/main_tasks.h"
#include "app/stores/user_defaults.h"
#include "core/account/account_transport.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/main_queue.h"
#include "platform/concurrency/scheduler.h"
#include "platform/concurrency/task.h"
#include "platform/log/logger.h"

namespace velmar {

// Sends the application's own failure events, and summaries of its crash reports, to the
// account service's "report_app_event" procedure. Events wait in a short in-memory queue and go
// a few seconds after they are reported, one request per event, with no retry: an event whose
// request fails is lost. Nothing is queued or sent before a configuration is given.
//
// Confined to the main thread. The token source may block (it waits for the account's session),
// so the token and the requests are awaited on a worker thread; the task that waits for them is
// owned by the reporter and ends with it.
class ErrorReporter final : public ErrorReporterService {
public:
    struct Services {
        // URLSessionAccountTransport when none.
        std::shared_ptr<const AccountTransport> transport;
        UserDefaults& defaults;
        platform::Scheduler& scheduler;
        const platform::Clock& clock;
        platform::MainQueue& mainQueue;
        // The user's home folder; without one there are no crash reports to scan.
        std::optional<std::filesystem::path> home;
        // This build's version ("dev" when none) and the system's ("major.minor.patch").
        std::optional<std::string> appVersion;
        std::string osVersion;
    };

    static constexpr std::size_t queueLimit = 40;
    static constexpr double flushDelay = 3;
    static constexpr std::size_t messageLimit = 500;
    static constexpr std::chrono::seconds requestTimeout{8};
    static constexpr std::chrono::seconds firstScanWindow{604800};
    static constexpr std::string_view procedurePath = "rest/v1/rpc/report_app_event";
    static constexpr std::string_view deviceIDKey = "errorReports.deviceID";
    static constexpr std::string_view lastCrashKey = "errorReports.lastCrashScan";
    // The crash-report folder under the home folder, and the processes whose reports are ours.
    static constexpr std::string_view crashFolder = "Library/Logs/DiagnosticReports";
    static const std::vector<std::string> processNames;

    explicit ErrorReporter(Services services);
    ~ErrorReporter() override;
    ErrorReporter(const ErrorReporter&) = delete;
    ErrorReporter& operator=(const ErrorReporter&) = delete;

    // The process's reporter, once the application has installed it (it owns the one it
    // installs and clears it before that goes).
    static ErrorReporter& shared();
    static bool hasShared();
    static void setShared(ErrorReporter* reporter);

    // Replaces the three; nothing else happens.
    void configure(std::optional<SupabaseConfig> config, std::function<bool()> isEnabled,
                   AccessTokenSource accessToken) override;
    // Queues one event and schedules sending. Never fails.
    void report(const std::string& kind, const std::string& message,
                const std::optional<std::string>& fingerprint = std::nullopt,
                const std::map<std::string, std::string>& context = {}) override;
    // Reports the application's crash reports changed since the last scan (the last seven days
    // on the first scan).
    void scanCrashReports() override;

    // The parameters of the events waiting to be sent, oldest first.
    const std::vector<nlohmann::json>& queue() const { return queue_; }
    bool isFlushScheduled() const { return flushTask_.isRunning(); }
    // Created on first use and kept in the defaults.
    const std::string& deviceID();
    std::string appVersion() const;
    const std::string& osVersion() const { return services_.osVersion; }

    // The running system's version, "major.minor.patch" (missing parts are 0): on this system,
    // the kernel's release.
    static std::string systemVersion();
    // The leading numbers of a release text such as "6.8.0-49-generic", as "6.8.0".
    static std::string versionTriple(std::string_view release);

private:
    void scheduleFlush();
    platform::Task<void> runFlush(std::stop_token stop);
    // Sends the batch in order, one request each; every outcome is ignored.
    static void sendAll(const AccountTransport& transport, const SupabaseConfig& config,
                        const AccessTokenSource& accessToken, const std::vector<nlohmann::json>& batch,
                        std::stop_token stop);

    Services services_;
    platform::Logger log_{"cz.tavrin.dictation.poc", "reports"};
    std::optional<SupabaseConfig> config_;
    std::function<bool()> isEnabled_ = [] { return true; };
    AccessTokenSource accessToken_ = [](std::stop_token) { return std::optional<std::string>(); };
    std::vector<nlohmann::json> queue_;
    std::optional<std::string> deviceID_;

    // Declared before the tasks: the task goes first (its wait asks the worker to stop), then the
    // worker is joined.
    WorkerSet workers_;
    MainTasks tasks_;
    MainTasks::Handle flushTask_;
};

}  // namespace velmar
