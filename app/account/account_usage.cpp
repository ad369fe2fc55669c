/*
 * Reports finished dictations to the account service and merges the account's daily totals into
 * the local usage store. Both report paths turn their figures into bounded ints and start a
 * coroutine that sends the report; a failure is logged and ends it, while success leads on to the
 * usage sync. The sync renews the session, asks for a backfill, pulls the days and merges them,
 * and can also be started without a report. After an await, each coroutine tests its stop token
 * before doing anything further.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/account/account_controller.h"
#include "app/stores/usage_store.h"

namespace velmar {

namespace {

// Recorded time in whole seconds, halves away from zero; no time is never negative time.
int wholeSeconds(double seconds) {
    // Written as a negated comparison so that NaN ends here too, along with zero and negative
    // values.
    if (!(seconds > 0)) return 0;
    // The cap comes before the rounding, so the cast to int cannot overflow. 2.5 gives 3, 2.4
    // gives 2 and 0.5 gives 1.
    return static_cast<int>(std::lround(std::min(seconds, static_cast<double>(std::numeric_limits<int>::max()))));
}

// A long can be wider than an int, so the count is clamped before the cast: -1 becomes 0, and a
// count beyond int's maximum becomes that maximum.
int reportedWords(long words) {
    return static_cast<int>(std::clamp<long>(words, 0, std::numeric_limits<int>::max()));
}

}  // namespace

// Setting a store starts no sync. The pointer may be null, and syncUsage tests it both before its
// first request and again before merging.
void AccountController::setUsage(UsageStore* usage) { usage_ = usage; }

void AccountController::reportUsage(const std::string& sessionID, double seconds, long words,
                                    const std::string& outcome, const std::string& provider) {
    // Without a client or session the report is dropped, not kept for a later sign-in.
    if (!client_ || !session_) return;
    const std::optional<platform::Uuid> grant = platform::Uuid::fromString(sessionID);
    // Only the grant of a speech token is a session the service can count.
    if (!grant) return;
    const DeviceRegistration device = deviceRegistration(session_->userID);
    const UsageReport report{*grant, wholeSeconds(seconds), reportedWords(words), outcome, provider,
                             device.appVersion, device.id};
    // The report is captured and passed on by value: the coroutine outlives this call, and a
    // reference into it would dangle after the first suspension.
    start([this, report](std::stop_token stop) { return runUsageReport(report, std::move(stop)); });
}

platform::Task<void> AccountController::runUsageReport(UsageReport report, std::stop_token stop) {
    // The exception is kept and handled after the try block because co_await is not allowed in a
    // handler, and so that the stop test below comes first: a call that fails after a stop was
    // requested is not logged.
    std::exception_ptr failure;
    try {
        auto reporting = callClient<UsageReportResult>(
            [report](const SupabaseAccountClient& client, const AuthSession& session, std::stop_token stop) {
                return client.reportUsage(session, report, stop);
            });
        co_await std::move(reporting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (stop.stop_requested()) co_return;
    if (failure) {
        log_.error("usage report failed: %{public}s", localizedDescription(failure));
        co_return;
    }
    // The sync waits for the report to be accepted, so the pull that follows can already see it.
    auto syncing = syncUsage(stop);
    co_await std::move(syncing);
    if (stop.stop_requested()) co_return;
    try {
        auto checking = checkNotifications(stop);
        co_await std::move(checking);
    } catch (...) {
        // The check keeps its failures to itself.
    }
}

void AccountController::reportLocalUsage(long words, double seconds) {
    // Unlike reportUsage, which sends a cancelled or failed dictation with zero words, this path
    // sends nothing when there are no words.
    if (!client_ || !session_ || words <= 0) return;
    const DeviceRegistration device = deviceRegistration(session_->userID);
    start([this, audioSeconds = wholeSeconds(seconds), count = reportedWords(words), device](std::stop_token stop) {
        return runLocalUsageReport(audioSeconds, count, device, std::move(stop));
    });
}

platform::Task<void> AccountController::runLocalUsageReport(int audioSeconds, int words, DeviceRegistration device,
                                                            std::stop_token stop) {
    std::exception_ptr failure;
    try {
        auto reporting = callClient<void>([audioSeconds, words, device](const SupabaseAccountClient& client,
                                                                        const AuthSession& session, std::stop_token stop) {
            client.reportLocalUsage(session, audioSeconds, words, device.appVersion, device.id, stop);
        });
        co_await std::move(reporting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (stop.stop_requested()) co_return;
    if (failure) {
        log_.error("local usage report failed: %{public}s", localizedDescription(failure));
        co_return;
    }
    auto syncing = syncUsage(stop);
    co_await std::move(syncing);
}

platform::Task<void> AccountController::syncUsage(std::stop_token stop) {
    // Returns before the session is renewed, so a sync without a store causes no request at all.
    if (!client_ || !usage_ || !phase_.isSignedIn()) co_return;
    std::optional<AuthSession> session;
    std::exception_ptr failure;
    try {
        auto renewal = validSession();
        session = co_await std::move(renewal);
    } catch (...) {
        failure = std::current_exception();
    }
    if (stop.stop_requested()) co_return;
    if (failure) {
        log_.error("usage sync failed: %{public}s", localizedDescription(failure));
        co_return;
    }
    try {
        // Has the service count the synced history in; the pull goes ahead whatever it answers.
        auto backfilling = onWorker([client = *client_, used = *session](std::stop_token stop) {
            client.backfillUsageFromHistory(used, stop);
        });
        co_await backfilling;
    } catch (...) {
    }
    if (stop.stop_requested()) co_return;
    std::vector<UsageDailyRow> days;
    // The failure is still null here, since a failed renewal has returned above and a failed
    // backfill is not recorded.
    try {
        auto pulling = onWorker([client = *client_, used = *session](std::stop_token stop) {
            return client.pullUsageDaily(used, stop);
        });
        days = co_await pulling;
    } catch (...) {
        failure = std::current_exception();
    }
    if (stop.stop_requested()) co_return;
    if (failure) {
        log_.error("usage sync failed: %{public}s", localizedDescription(failure));
        co_return;
    }
    // After a sign-out the store keeps the local file again: another account's days stay out of it.
    if (!usage_ || !session_ || session_->userID != session->userID) co_return;
    std::vector<UsageStore::CloudRow> rows;
    rows.reserve(days.size());
    for (const UsageDailyRow& day : days) rows.push_back({day.dayKey, day.words, day.seconds, day.sessions});
    usage_->mergeCloudRows(rows);
}

void AccountController::startUsageSync() {
    start([this](std::stop_token stop) { return syncUsage(std::move(stop)); });
}

}  // namespace velmar
