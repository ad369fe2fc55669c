#include <algorithm>
#include <atomic>

#include "app/account/account_controller.h"
#include "core/wire/tavrin_error.h"
#include "platform/defaults/defaults.h"
#include "platform/text/text.h"

namespace velmar {

// The outcome of one refresh, handed to every caller that waits for it. Main thread only; the
// waiters are frames of the controller's tasks, resumed on a later turn of the main queue.
class AccountController::Renewal {
public:
    Renewal(platform::MainQueue& queue, std::string refreshToken)
        : refreshToken(std::move(refreshToken)), queue_(queue) {}

    const std::string refreshToken;

    bool isSettled() const { return outcome_.has_value(); }

    void settle(std::variant<AuthSession, std::exception_ptr> outcome) {
        outcome_ = std::move(outcome);
        for (auto& waiter : std::exchange(waiters_, {})) {
            queue_.post([waiter] {
                if (void* address = waiter->exchange(nullptr)) std::coroutine_handle<>::from_address(address).resume();
            });
        }
    }

    class Wait {
    public:
        explicit Wait(Renewal& renewal) : renewal_(renewal) {}
        Wait(const Wait&) = delete;
        Wait& operator=(const Wait&) = delete;
        ~Wait() {
            if (handle_) handle_->store(nullptr);
        }
        bool await_ready() const noexcept { return renewal_.isSettled(); }
        void await_suspend(std::coroutine_handle<> handle) {
            handle_ = std::make_shared<std::atomic<void*>>(handle.address());
            renewal_.waiters_.push_back(handle_);
        }
        AuthSession await_resume() {
            if (const auto* error = std::get_if<std::exception_ptr>(&*renewal_.outcome_)) std::rethrow_exception(*error);
            return std::get<AuthSession>(*renewal_.outcome_);
        }

    private:
        Renewal& renewal_;
        std::shared_ptr<std::atomic<void*>> handle_;
    };

private:
    platform::MainQueue& queue_;
    std::optional<std::variant<AuthSession, std::exception_ptr>> outcome_;
    std::vector<std::shared_ptr<std::atomic<void*>>> waiters_;
};

platform::Task<AuthSession> AccountController::validSession() {
    if (!client_ || !session_) throw TavrinError::message(std::string(notSignedInMessage));
    const AuthSession old = *session_;
    if (!old.needsRefresh(now())) co_return old;
    // Callers that find the same session expiring share one refresh: the service takes each
    // refresh token once and ends the session when it sees it again.
    if (!renewal_ || renewal_->isSettled() || renewal_->refreshToken != old.refreshToken) {
        renewal_ = std::make_shared<Renewal>(services_.mainQueue, old.refreshToken);
        start([this, renewal = renewal_, old](std::stop_token stop) { return runRenewal(renewal, old, std::move(stop)); });
    }
    const std::shared_ptr<Renewal> renewal = renewal_;
    Renewal::Wait wait(*renewal);
    co_return co_await wait;
}

platform::Task<void> AccountController::runRenewal(std::shared_ptr<Renewal> renewal, AuthSession old,
                                                   std::stop_token stop) {
    std::exception_ptr failure;
    try {
        auto refreshed = onWorker([client = *client_, old](std::stop_token stop) { return client.refresh(old, stop); });
        AuthSession renewed = co_await refreshed;
        if (session_ && session_->userID == old.userID) {
            setSession(renewed);
            saveSession(renewed);
            scheduleRefresh(renewed);
            renewal->settle(renewed);
            co_return;
        }
        failure = std::make_exception_ptr(TavrinError::message(std::string(accountChangedMessage)));
    } catch (...) {
        failure = std::current_exception();
    }
    (void)stop;
    log_.error("session refresh failed: %{public}s", localizedDescription(failure));
    if (session_ && session_->userID == old.userID) {
        if (isSessionExpiredError(failure)) {
            resetLocalAccount();
        } else {
            scheduleRenewalRetry();
        }
    }
    renewal->settle(failure);
}

bool AccountController::isSessionExpiredError(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const TavrinError& failure) {
        if (failure.isTransport()) return false;
        return failure.text().find("Přihlášení vypršelo") != std::string::npos;
    } catch (const std::exception& failure) {
        return std::string_view(failure.what()).find("Přihlášení vypršelo") != std::string_view::npos;
    } catch (...) {
    }
    return false;
}

void AccountController::scheduleRenewalRetry() {
    refreshTask_.cancel();
    refreshTask_ = start([this](std::stop_token stop) { return runRefreshTimer(renewalRetryDelay, std::move(stop)); });
}

void AccountController::saveSession(const AuthSession& session) {
    std::string text;
    try {
        text = nlohmann::json(session).dump();
    } catch (...) {
        return;
    }
    try {
        services_.keychain.save(text, sessionItem);
    } catch (...) {
        setError(localizedDescription(std::current_exception()));
    }
}

// MARK: this Mac as a device of the account

DeviceRegistration AccountController::deviceRegistration(const std::string& userID) {
    auto& defaults = services_.defaults;
    const std::string key = "accountDeviceID." + userID;
    std::optional<std::string> id = platform::stringValue(defaults, key);
    if (!id) {
        const auto shared = platform::stringValue(defaults, "accountDeviceID");
        const auto owner = platform::stringValue(defaults, "accountDeviceIDOwner");
        if (shared && (!owner || *owner == userID)) {
            defaults.setValue("accountDeviceIDOwner", userID);
            id = *shared;
        } else {
            id = platform::text::lowercased(platform::Uuid::random().uuidString());
        }
        defaults.setValue(key, *id);
    }
    return DeviceRegistration{*id, services_.hostName.empty() ? std::string("Mac") : services_.hostName,
                              services_.appVersion.value_or("dev")};
}

void AccountController::startDeviceCheck() {
    // A check that ended by itself stays held until the local reset clears it.
    if (!deviceCheckTask_.isEmpty()) return;
    deviceCheckTask_ = start([this](std::stop_token stop) { return runDeviceCheck(std::move(stop)); });
}

platform::Task<void> AccountController::runDeviceCheck(std::stop_token stop) {
    while (!stop.stop_requested()) {
        auto pause = sleepFor(deviceCheckInterval);
        co_await pause;
        if (stop.stop_requested()) co_return;
        if (!client_) continue;
        std::optional<AuthSession> session;
        try {
            auto renewal = validSession();
            session = co_await std::move(renewal);
        } catch (...) {
        }
        if (!session || stop.stop_requested()) continue;
        bool displaced = false;
        try {
            auto registering = onWorker([client = *client_, used = *session,
                                         device = deviceRegistration(session->userID)](std::stop_token stop) {
                client.registerDevice(used, device, false, stop);
            });
            co_await registering;
        } catch (const DeviceDisplaced&) {
            displaced = true;
        } catch (...) {
        }
        if (stop.stop_requested()) co_return;
        if (displaced) {
            ifSameUser(*session, [this] { handleDeviceDisplaced(); });
            co_return;
        }
    }
}

void AccountController::ifSameUser(const AuthSession& session, const std::function<void()>& action) {
    if (session_ && session_->userID == session.userID) action();
}

void AccountController::handleDeviceDisplaced() {
    const std::optional<AuthSession> kept = session_;
    resetLocalAccount();
    setNotice(DeviceDisplaced::description());
    if (kept && client_) endServiceSession(*kept);
}

void AccountController::endServiceSession(AuthSession session) {
    start([this, session = std::move(session)](std::stop_token) -> platform::Task<void> {
        return [](AccountController& self, AuthSession session) -> platform::Task<void> {
            auto ending = self.onWorker(
                [client = *self.client_, session](std::stop_token stop) { client.signOut(session, stop); });
            co_await ending;
        }(*this, session);
    });
}

}  // namespace velmar
