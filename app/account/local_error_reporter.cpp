/*
 * Passes error events through the switch given to configure(), then stores and logs those let
 * through.
 */
#include "app/account/local_error_reporter.h"

#include "core/records/crash_report_summary.h"

namespace velmar {

// --- LocalErrorReporter

void LocalErrorReporter::configure(std::optional<SupabaseConfig> config, std::function<bool()> enabled,
                                   AccessTokenSource accessToken) {
    config_ = std::move(config);
    enabled_ = std::move(enabled);
    accessToken_ = std::move(accessToken);
}

void LocalErrorReporter::scanCrashReports() {
    // The system keeps no crash reports of ours that could be read here.
    log_.notice("crash report scan: no crash reports available on this system");
}

void LocalErrorReporter::report(const std::string& kind, const std::string& message,
                                const std::optional<std::string>& fingerprint,
                                const std::map<std::string, std::string>& context) {
    // Before configure() the switch is empty, which counts as enabled. It is asked on every
    // report, so a change applies from the next one.
    if (enabled_ && !enabled_()) return;
    // Room is made before the append: with 100 events held, the oldest goes and the new one
    // becomes the 100th.
    if (events_.size() >= keptEvents) events_.erase(events_.begin());
    events_.push_back({kind, message, fingerprint ? *fingerprint : CrashReportSummary::fingerprint(kind, message),
                       context});
    log_.error("%{public}s: %{public}s", kind, message);
}

}  // namespace velmar
