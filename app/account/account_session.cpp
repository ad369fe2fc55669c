/*
 * Keeps the account session usable and this computer registered as a device of the account.
 * validSession hands out the current session or waits for a shared Renewal; runRenewal settles it
 * after storing the new session, or after a failure that resets the local account or schedules a
 * retry. A separate loop registers the device at intervals and signs out locally once the service
 * reports it displaced. Answers that arrive late are checked against the current session before
 * they change it.
 */
#include <algorithm>

#include "app/account/account_controller.h"
#include "core/wire/tavrin_error.h"
#include "platform/defaults/defaults.h"
#include "platform/text/text.h"

namespace velmar {

// One refresh of one session, shared by every caller that asks while it runs.
struct AccountController::Renewal {
    Renewal(platform::MainQueue& queue, std::string refreshToken)
        : refreshToken(std::move(refreshToken)), outcome(queue) {}

    // Compared with the current session's token to tell whether a running renewal belongs to that
    // session.
    const std::string refreshToken;
    SharedOutcome<AuthSession> outcome;
};

platform::Task<AuthSession> AccountController::validSession() {
    if (!client_ || !session_) throw TavrinError::message(std::string(notSignedInMessage));
    // A copy, because session_ can be replaced or cleared while the renewal runs.
    const AuthSession old = *session_;
    if (!old.needsRefresh(now())) co_return old;
    // Callers that find the same session expiring share one refresh: the service takes each
    // refresh token once and ends the session when it sees it again.
    if (!renewal_ || renewal_->outcome.isSettled() || renewal_->refreshToken != old.refreshToken) {
        renewal_ = std::make_shared<Renewal>(services_.mainQueue, old.refreshToken);
        start([this, renewal = renewal_, old, fence = sessionFence()](std::stop_token stop) {
            return runRenewal(renewal, old, fence, std::move(stop));
        });
    }
    // Keeps the outcome alive for this caller even if renewal_ is replaced, for instance by the
    // renewal of another session, before the wait ends.
    const std::shared_ptr<Renewal> renewal = renewal_;
    SharedOutcome<AuthSession>::Wait wait(renewal->outcome);
    co_return co_await wait;
}

platform::Task<void> AccountController::runRenewal(std::shared_ptr<Renewal> renewal, AuthSession old,
                                                   SessionFence fence, std::stop_token stop) {
    // A renewal that outlives its session (a sign-out, then a sign-in, even as the same user)
    // neither replaces nor ends the session that came after it.
    const auto stillCurrent = [&] { return fence.holds() && session_ && session_->userID == old.userID; };
    std::exception_ptr failure;
    try {
        auto refreshed = onWorker([client = *client_, old](std::stop_token stop) { return client.refresh(old, stop); });
        AuthSession renewed = co_await refreshed;
        if (stillCurrent()) {
            // The session is set, saved and given its next timer before the waiters are released,
            // so a caller that resumes finds the controller already on the new tokens.
            setSession(renewed);
            saveSession(renewed);
            scheduleRefresh(renewed);
            renewal->outcome.succeed(renewed);
            co_return;
        }
        // The refresh worked, but its session has ended. The waiters get a failure instead of
        // tokens of an account that is no longer current, and stillCurrent keeps the branch below
        // from resetting or retrying.
        failure = std::make_exception_ptr(TavrinError::message(std::string(accountChangedMessage)));
    } catch (...) {
        failure = std::current_exception();
    }
    (void)stop;
    log_.error("session refresh failed: %{public}s", localizedDescription(failure));
    if (stillCurrent()) {
        if (isSessionExpiredError(failure)) {
            resetLocalAccount();
        } else {
            scheduleRenewalRetry();
        }
    }
    // Comes last, so waiters learn of the failure when the reset or the retry is already in place.
    renewal->outcome.fail(failure);
}

void AccountController::beginSession() { ++*sessionGeneration_; }

// Recognises an ended session by the Czech phrase anywhere in the error's text, so a change to
// that wording must be made here as well. A null error gives false.
bool AccountController::isSessionExpiredError(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const TavrinError& failure) {
        // A transport failure says nothing about the session, so it is ruled out before the text
        // is searched, even if it contains the phrase.
        if (failure.isTransport()) return false;
        return failure.text().find("Přihlášení vypršelo") != std::string::npos;
    } catch (const std::exception& failure) {
        return std::string_view(failure.what()).find("Přihlášení vypršelo") != std::string_view::npos;
    } catch (...) {
    }
    return false;
}

void AccountController::scheduleRenewalRetry() {
    // Drops the timer already set, so the retry replaces it instead of running beside it.
    refreshTask_.cancel();
    refreshTask_ = start([this](std::stop_token stop) { return runRefreshTimer(renewalRetryDelay, std::move(stop)); });
}

// A session that cannot be turned into JSON is silently left unsaved, while a keychain failure is
// shown as the account error. Neither throws, so the renewal goes on with the session in memory.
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
        // A shared identifier goes to the first user who asks and is then claimed for them. With
        // "abc" stored and no owner, user-a gets "abc" and user-b a new lowercase UUID.
        if (shared && (!owner || *owner == userID)) {
            defaults.setValue("accountDeviceIDOwner", userID);
            id = *shared;
        } else {
            id = platform::text::lowercased(platform::Uuid::random().uuidString());
        }
        // Stored under the user's own key, so later calls return the same identifier without
        // reaching the choice above.
        defaults.setValue(key, *id);
    }
    return DeviceRegistration{*id, services_.hostName.empty() ? std::string("Linux") : services_.hostName,
                              services_.appVersion.value_or("dev")};
}

void AccountController::startDeviceCheck() {
    // A check that ended by itself stays held until the local reset clears it.
    if (!deviceCheckTask_.isEmpty()) return;
    deviceCheckTask_ = start([this](std::stop_token stop) { return runDeviceCheck(std::move(stop)); });
}

platform::Task<void> AccountController::runDeviceCheck(std::stop_token stop) {
    while (!stop.stop_requested()) {
        // The pause comes first, so the first registration is sent one interval after the start.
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
        // Without a usable session this round is skipped; the loop pauses and tries again, or ends
        // if a stop was requested.
        if (!session || stop.stop_requested()) continue;
        bool displaced = false;
        try {
            // deviceRegistration runs while the captures are built, not on the worker, so the
            // defaults are read and written on the side that runs this loop.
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
            // Someone else may have signed in while the request ran; the displacement of the
            // earlier user must not sign them out.
            ifSameUser(*session, [this] { handleDeviceDisplaced(); });
            co_return;
        }
    }
}

void AccountController::ifSameUser(const AuthSession& session, const std::function<void()>& action) {
    if (session_ && session_->userID == session.userID) action();
}

void AccountController::handleDeviceDisplaced() {
    // Copied before the reset clears session_, since ending the session at the service still needs
    // its tokens.
    const std::optional<AuthSession> kept = session_;
    resetLocalAccount();
    setNotice(DeviceDisplaced::description());
    if (kept && client_) endServiceSession(*kept);
}

void AccountController::endServiceSession(AuthSession session) {
    start([this, session = std::move(session)](std::stop_token) -> platform::Task<void> {
        // The coroutine is an inner lambda without captures that takes the session as a parameter.
        // Parameters are copied into the coroutine frame, while captures live in the lambda
        // object, which may be gone when the coroutine resumes.
        return [](AccountController& self, AuthSession session) -> platform::Task<void> {
            auto ending = self.onWorker(
                [client = *self.client_, session](std::stop_token stop) { client.signOut(session, stop); });
            co_await ending;
        }(*this, session);
    });
}

}  // namespace velmar
