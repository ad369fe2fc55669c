// Sign-in by e-mailed code and through the browser, and the completion they share.
#include "app/account/account_controller.h"
#include "core/wire/tavrin_error.h"
#include "platform/text/text.h"

namespace velmar {

// Checks the address before anything is sent, then mails a code from a worker. The phase moves to
// codeSent only after the send has returned, so a send that throws leaves the form on its earlier
// step. The normalised address goes into the phase, and verifyCode later reads it back from there.
void AccountController::sendCode(const std::string& email) {
    if (!client_ || busy_) return;
    const std::optional<std::string> address = SupabaseAccountClient::normalizedEmail(email);
    if (!address) {
        setError(std::string(invalidEmailMessage));
        return;
    }
    runBusy([this, address = *address](std::stop_token stop) {
        // The inner lambda captures nothing and takes its values as parameters. Parameters are
        // copied into the coroutine's own frame, while captures stay in the closure, which the
        // coroutine does not keep alive across a suspension.
        return [](AccountController& self, std::string address, std::stop_token stop) -> platform::Task<void> {
            auto sending = self.onWorker(
                [client = *self.client_, address](std::stop_token stop) { client.sendCode(address, stop); });
            co_await sending;
            // The request may have been stopped during the wait, and a stopped one must no longer
            // change phase or notice.
            if (stop.stop_requested()) co_return;
            self.setPhase({Phase::Kind::codeSent, address});
            self.setNotice("E-mail je na cestě na " + address + ".");
        }(*this, address, std::move(stop));
    });
}

void AccountController::verifyCode(const std::string& code) {
    if (!client_ || busy_ || phase_.kind != Phase::Kind::codeSent) return;
    // Spaces, dashes and letters that come along with a pasted code fall away.
    std::string digits;
    // Counts characters, not bytes: six Arabic-Indic digits take twelve bytes in UTF-8 but count
    // as 6. "12-345" leaves 5 and is refused below, while a longer code has no upper limit here.
    std::size_t count = 0;
    for (const std::string& character : platform::text::graphemes(code)) {
        if (!platform::text::isNumber(character)) continue;
        digits += character;
        ++count;
    }
    if (count <= 5) {
        setError(std::string(incompleteCodeMessage));
        return;
    }
    // The code is checked against the address it was mailed to, as kept in the phase, not against
    // whatever the form now holds.
    runBusy([this, email = phase_.detail, digits](std::stop_token stop) {
        return [](AccountController& self, std::string email, std::string digits,
                  std::stop_token stop) -> platform::Task<void> {
            auto verifying = self.onWorker([client = *self.client_, email, digits](std::stop_token stop) {
                return client.verifyCode(email, digits, stop);
            });
            AuthSession session = co_await verifying;
            if (stop.stop_requested()) co_return;
            auto completing = self.completeSignIn(std::move(session), stop);
            co_await std::move(completing);
        }(*this, email, digits, std::move(stop));
    });
}

// The phase loses its address here, so verifyCode does nothing until another code has been sent.
void AccountController::returnToEmailStep() {
    setError(std::nullopt);
    setNotice(std::nullopt);
    setPhase({Phase::Kind::signedOut, {}});
}

// Both ways of signing in end here. The device is registered before session or phase change, so a
// failed registration throws to the caller and signs no one in; at most the stored device id has
// been replaced by then.
platform::Task<void> AccountController::completeSignIn(AuthSession session, std::stop_token stop) {
    if (!client_) throw TavrinError::message(std::string(unavailableMessage));
    // Signing in here makes this Mac the account's active one.
    bool conflict = false;
    try {
        auto registering = onWorker([client = *client_, session, device = deviceRegistration(session.userID)](
                                        std::stop_token stop) { client.registerDevice(session, device, true, stop); });
        co_await registering;
    } catch (const DeviceIDConflict&) {
        // C++ allows no co_await inside a handler, so the handler only notes the conflict and the
        // retry runs after it.
        conflict = true;
    }
    if (stop.stop_requested()) co_return;
    if (conflict) {
        // The id is taken by another registration: this Mac gets a fresh one, once.
        services_.defaults.setValue("accountDeviceID." + session.userID,
                                    platform::text::lowercased(platform::Uuid::random().uuidString()));
        // The registration is built again, now that the new id is stored. This attempt has no
        // handler: a second conflict ends the sign-in as an error instead of looping.
        auto again = onWorker([client = *client_, session, device = deviceRegistration(session.userID)](
                                  std::stop_token stop) { client.registerDevice(session, device, true, stop); });
        co_await again;
        if (stop.stop_requested()) co_return;
    }
    // Compares with the previous session, so it must come before setSession. Signing in again as
    // the same user skips the reset.
    if (session_ && session_->userID != session.userID) resetLocalAccount();
    beginSession();
    setSession(session);
    setPhase({Phase::Kind::signedIn, {}});
    setNotice(std::nullopt);
    saveSession(session);
    scheduleRefresh(session);
    loadAccount(false);
}

// A start while an earlier page is still open is allowed and overwrites its challenge, so only the
// code of the newest page can still fit. During an exchange it is refused.
void AccountController::startOAuthSignIn(OAuthProvider provider) {
    if (!client_ || exchangeTask_.isRunning()) return;
    std::optional<PKCEChallenge> pkce;
    try {
        pkce = PKCEChallenge::generate();
    } catch (...) {
        setError(localizedDescription(std::current_exception()));
        return;
    }
    // Stored before the browser opens, because the callback is matched against it; the failure
    // branch below takes it back.
    pendingPKCE_ = *pkce;
    setError(std::nullopt);
    setNotice(std::nullopt);
    setOAuthState(OAuthState::opening(provider));
    const std::string url = client_->oauthAuthorizeURL(provider, *pkce);
    // An unset openBrowser counts as a browser that refused.
    const bool opened = services_.openBrowser && services_.openBrowser(url);
    if (!opened) {
        pendingPKCE_.reset();
        setOAuthState(OAuthState::idle());
        setError(std::string(browserFailedMessage));
    }
}

// Without its challenge, a callback that arrives after this is reported as stale and sends no
// request.
void AccountController::cancelOAuthSignIn() {
    if (exchangeTask_.isRunning()) return;
    pendingPKCE_.reset();
    setOAuthState(OAuthState::idle());
}

void AccountController::exchangeOAuthCode(const std::string& code) {
    if (!client_) return;
    if (exchangeTask_.isRunning()) {
        // Any page can open a callback: the one running may be forged, and this one the real one.
        heldOAuthCode_ = code;
        return;
    }
    if (!pendingPKCE_) {
        // A late callback of a finished sign-in is no news to a signed-in user.
        if (phase_.kind != Phase::Kind::signedIn) setError(std::string(staleOAuthLinkMessage));
        return;
    }
    // Each challenge serves one exchange.
    const PKCEChallenge pkce = *std::exchange(pendingPKCE_, std::nullopt);
    const OAuthProvider provider = oauthState_.provider.value_or(OAuthProvider::google);
    setOAuthState(OAuthState::exchanging(provider));
    setError(std::nullopt);
    setNotice(std::nullopt);
    // The exchange runs in its own task rather than through runBusy, so it raises busy itself,
    // which also holds off sendCode and verifyCode.
    setBusy(true);
    exchangeTask_ = start([this, code, pkce, provider](std::stop_token stop) {
        return [](AccountController& self, std::string code, PKCEChallenge pkce, OAuthProvider provider,
                  std::stop_token stop) -> platform::Task<void> {
            // The failure is kept until the task and busy are cleared, so success and failure
            // share one cleanup and a stopped exchange reports nothing.
            std::exception_ptr failure;
            bool foreign = false;
            try {
                auto exchanging = self.onWorker(
                    [client = *self.client_, code, verifier = pkce.verifier](std::stop_token stop) {
                        return client.exchangeCode(code, verifier, stop);
                    });
                AuthSession session = co_await exchanging;
                if (stop.stop_requested()) co_return;
                auto completing = self.completeSignIn(std::move(session), stop);
                co_await std::move(completing);
            } catch (const OAuthFlowStateRejected&) {
                failure = std::current_exception();
                foreign = true;
            } catch (...) {
                failure = std::current_exception();
            }
            if (stop.stop_requested()) co_return;
            // Must be cleared before the held code is replayed: while the task counts as running,
            // exchangeOAuthCode would only hold that code again.
            self.exchangeTask_ = {};
            self.setBusy(false);
            // Taken out whatever the outcome, so a held code cannot reach a later sign-in. It is
            // used only if the service rejected the first code as foreign.
            std::optional<std::string> held = std::exchange(self.heldOAuthCode_, std::nullopt);
            if (foreign && !self.pendingPKCE_) {
                // The code answered no flow of this challenge, so the real callback is still to come:
                // the sign-in goes on waiting for it.
                self.pendingPKCE_ = pkce;
                self.setError(localizedDescription(failure));
                self.setOAuthState(OAuthState::opening(provider));
                // Comes last because the call takes the restored challenge and clears the error
                // just set. If a forged code runs while the real one is held, the forged one is
                // rejected, the challenge returns and the real code is exchanged with it.
                if (held) self.exchangeOAuthCode(*held);
                co_return;
            }
            if (failure) self.setError(localizedDescription(failure));
            // Reached after success and after the other failures. The challenge stays spent, so
            // another try needs a new start.
            self.setOAuthState(OAuthState::idle());
        }(*this, code, pkce, provider, std::move(stop));
    });
}

}  // namespace velmar
