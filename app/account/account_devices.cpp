#include <algorithm>

#include "app/account/account_controller.h"
#include "app/stores/usage_store.h"
#include "platform/concurrency/cancellation_error.h"

namespace velmar {

namespace {
// The history pull cursor: without it the next sync pulls the whole history.
constexpr std::string_view historyLastPullKey = "historyLastPull";
}  // namespace

// MARK: ending the account

void AccountController::signOut() {
    if (!client_) return;
    const std::optional<AuthSession> kept = session_;
    resetLocalAccount();
    setNotice(std::string(signedOutNotice));
    if (kept) endServiceSession(*kept);
}

void AccountController::resetLocalAccount() {
    beginSession();
    // The renewal and the load keep their cancelled handles; the two loops are cleared so that
    // the next sign-in starts them again.
    refreshTask_.cancel();
    loadTask_.cancel();
    notificationTask_.cancel();
    deviceCheckTask_.cancel();
    notificationTask_ = {};
    deviceCheckTask_ = {};
    if (usage_) usage_->useAccount(std::nullopt);
    // A history pass already running finishes; only the one waiting to start goes.
    historyDebounce_.cancel();
    services_.defaults.removeValue(historyLastPullKey);
    // Ends the fetches that run; one that finishes anyway is never handed out.
    sttTokens()->clear();
    setOverviews({});
    setOverviewBusyWeeks({});
    setOverviewErrors({});
    setWeekWordCounts({});
    publishOverviewScope(std::nullopt);
    pendingPKCE_.reset();
    setOAuthState(OAuthState::idle());
    setSession(std::nullopt);
    setSnapshot(std::nullopt);
    setPhase(client_ ? Phase{Phase::Kind::signedOut, {}} : phase_);
    try {
        services_.keychain.save("", sessionItem);
    } catch (...) {
        // The local end of an account cannot fail; the next sign-in replaces the item anyway.
    }
}

void AccountController::deleteAccount() {
    if (!client_ || busy_) return;
    runBusy([this](std::stop_token stop) -> platform::Task<void> {
        return [](AccountController& self, std::stop_token stop) -> platform::Task<void> {
            auto renewal = self.validSession();
            const AuthSession session = co_await std::move(renewal);
            if (stop.stop_requested()) co_return;
            auto deleting = self.onWorker(
                [client = *self.client_, session](std::stop_token stop) { client.deleteAccount(session, stop); });
            co_await deleting;
            if (stop.stop_requested()) co_return;
            // Another user who signed in meanwhile stays signed in.
            if (!self.session_ || self.session_->userID == session.userID) self.resetLocalAccount();
            self.setNotice(std::string(deletedNotice));
        }(*this, std::move(stop));
    });
}

// MARK: devices

void AccountController::removeDevice(const std::string& id) {
    if (!client_ || busy_) return;
    runBusy([this, id](std::stop_token stop) -> platform::Task<void> {
        return [](AccountController& self, std::string id, std::stop_token stop) -> platform::Task<void> {
            auto removing = self.callClient<void>(
                [id](const SupabaseAccountClient& client, const AuthSession& session, std::stop_token stop) {
                    client.removeDevice(session, id, stop);
                });
            co_await std::move(removing);
            if (stop.stop_requested() || !self.snapshot_) co_return;
            // The list is trimmed in place rather than reloaded.
            AccountSnapshot trimmed = *self.snapshot_;
            std::erase_if(trimmed.devices, [&id](const AccountSnapshot::Device& device) { return device.id == id; });
            self.setSnapshot(std::move(trimmed));
        }(*this, id, std::move(stop));
    });
}

std::string AccountController::currentDeviceID() {
    if (!session_) return {};
    return deviceRegistration(session_->userID).id;
}

// MARK: the account load

platform::Task<void> AccountController::runAccountLoad(bool registering, std::stop_token stop) {
    // A stopped load ends quietly: a newer load or the local reset took its place.
    const auto showFailure = [this](const std::exception_ptr& failure) {
        if (!platform::isCancellation(failure)) setError(localizedDescription(failure));
    };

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
        showFailure(failure);
        co_return;
    }

    if (registering) {
        bool displaced = false;
        try {
            auto registration = onWorker([client = *client_, used = *session,
                                          device = deviceRegistration(session->userID)](std::stop_token stop) {
                client.registerDevice(used, device, false, stop);
            });
            co_await registration;
        } catch (const DeviceDisplaced&) {
            displaced = true;
        } catch (...) {
            failure = std::current_exception();
        }
        if (stop.stop_requested()) co_return;
        if (displaced) {
            ifSameUser(*session, [this] { handleDeviceDisplaced(); });
            co_return;
        }
        // A refused registration still shows the account; the device check asks again.
        if (failure) setError(localizedDescription(std::exchange(failure, nullptr)));
    }

    std::optional<AccountSnapshot> loaded;
    try {
        auto loading =
            onWorker([client = *client_, used = *session](std::stop_token stop) { return client.loadSnapshot(used, stop); });
        loaded = co_await loading;
    } catch (...) {
        failure = std::current_exception();
    }
    if (stop.stop_requested()) co_return;
    if (failure) {
        showFailure(failure);
        co_return;
    }
    // The session may have changed hands while the snapshot was on its way.
    if (!session_ || session_->userID != session->userID) co_return;
    setSnapshot(std::move(loaded));

    startNotificationPolling();
    startDeviceCheck();
    services_.defaults.removeValue(historyLastPullKey);
    if (usage_) usage_->useAccount(session->userID);

    auto history = syncHistory(stop);
    co_await std::move(history);
    if (stop.stop_requested()) co_return;
    auto usage = syncUsage(stop);
    co_await std::move(usage);
    if (stop.stop_requested()) co_return;
    autoGenerateWeeklyOverviews();
}

}  // namespace velmar
