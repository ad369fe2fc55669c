/*
 * Loads the leaderboard and the global totals for the signed-in user and sends nickname changes to
 * the account service. Each entry point checks its preconditions, then hands a coroutine to
 * start(), which supplies a stop token. The coroutine awaits the client call, looks at the token
 * again and only then writes its result through setters whose signals tell listeners. The two
 * loads keep separate busy flags, so they can run side by side.
 */
#include "app/account/account_controller.h"
#include "core/account/leaderboard.h"

namespace velmar {

bool AccountController::hasLeaderboard() const { return leaderboard_.has_value(); }

void AccountController::setLeaderboard(std::optional<LeaderboardResult> leaderboard) {
    leaderboard_ = std::move(leaderboard);
    emit leaderboardChanged();
}

void AccountController::setLeaderboardBusy(bool busy) {
    leaderboardBusy_ = busy;
    emit leaderboardBusyChanged();
}

void AccountController::setLeaderboardError(std::optional<std::string> error) {
    leaderboardError_ = std::move(error);
    emit leaderboardErrorChanged();
}

void AccountController::setGlobalStats(std::optional<GlobalStats> stats) {
    globalStats_ = std::move(stats);
    emit globalStatsChanged();
}

void AccountController::setGlobalStatsBusy(bool busy) {
    globalStatsBusy_ = busy;
    emit globalStatsBusyChanged();
}

void AccountController::loadLeaderboard() {
    // One load at a time; a call during a load adds nothing.
    if (!client_ || !session_ || leaderboardBusy_) return;
    // Raised before start(), so a second call is turned away by the check above even if the
    // coroutine has not run yet.
    setLeaderboardBusy(true);
    start([this](std::stop_token stop) { return runLeaderboardLoad(std::move(stop)); });
}

platform::Task<void> AccountController::runLeaderboardLoad(std::stop_token stop) {
    std::exception_ptr failure;
    try {
        auto loading = callClient<LeaderboardResult>(
            [](const SupabaseAccountClient& client, const AuthSession& session, std::stop_token stop) {
                return client.leaderboardNeighbors(session, stop);
            });
        LeaderboardResult board = co_await std::move(loading);
        // After a stop nothing is written, not even the busy flag, which stays raised unless other
        // code lowers it.
        if (stop.stop_requested()) co_return;
        setLeaderboard(std::move(board));
        setLeaderboardError(std::nullopt);
    } catch (...) {
        failure = std::current_exception();
    }
    if (stop.stop_requested()) co_return;
    // What was shown before stays on screen beside the error.
    if (failure) setLeaderboardError(localizedDescription(failure));
    // Lowered last, so a listener woken by this signal already finds the final board and error.
    setLeaderboardBusy(false);
}

void AccountController::loadGlobalStats() {
    if (!client_ || !session_ || globalStatsBusy_) return;
    setGlobalStatsBusy(true);
    start([this](std::stop_token stop) { return runGlobalStatsLoad(std::move(stop)); });
}

platform::Task<void> AccountController::runGlobalStatsLoad(std::stop_token stop) {
    std::optional<GlobalStats> stats;
    try {
        auto loading = callClient<GlobalStats>(
            [](const SupabaseAccountClient& client, const AuthSession& session, std::stop_token stop) {
                return client.globalStats(session, stop);
            });
        stats = co_await std::move(loading);
    } catch (...) {
        // Figures that could not be refreshed are not shown at all.
    }
    if (stop.stop_requested()) co_return;
    // Still empty after a failure, so this one call either shows new totals or removes the old
    // ones.
    setGlobalStats(stats);
    setGlobalStatsBusy(false);
}

void AccountController::updateNickname(const std::string& nickname) {
    if (!phase_.isSignedIn() || !client_) return;
    std::string name = LeaderboardPolicy::sanitizedNickname(nickname);
    // A missing snapshot and a snapshot without a name both count as the empty name, so input that
    // cleans to nothing then sends no request.
    const std::string current = snapshot_ && snapshot_->displayName ? *snapshot_->displayName : std::string();
    if (name == current) return;
    start([this, name = std::move(name)](std::stop_token stop) { return runNicknamePush(name, std::move(stop)); });
}

platform::Task<void> AccountController::runNicknamePush(std::string name, std::stop_token stop) {
    std::exception_ptr failure;
    // Declared outside the try block because the success path needs the session the push really
    // used; past the failure return it holds a value.
    std::optional<AuthSession> used;
    try {
        auto renewal = validSession();
        used = co_await std::move(renewal);
        auto pushing = onWorker([client = *client_, session = *used, name](std::stop_token stop) {
            client.updateDisplayName(session, name, stop);
        });
        co_await pushing;
    } catch (...) {
        failure = std::current_exception();
    }
    if (stop.stop_requested()) co_return;
    // The snapshot keeps its old name here, so entering the same nickname again passes the
    // equality check and sends it once more.
    if (failure) {
        log_.notice("nickname push failed: %{public}s", localizedDescription(failure));
        co_return;
    }
    // The snapshot may meanwhile be another account's: only this account's name changes.
    ifSameUser(*used, [this, &name] {
        if (!snapshot_) return;
        AccountSnapshot renamed = *snapshot_;
        renamed.displayName = name.empty() ? std::nullopt : std::optional<std::string>(name);
        setSnapshot(std::move(renamed));
    });
}

}  // namespace velmar
