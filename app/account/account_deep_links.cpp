// Links of the application's own scheme: the sign-in callback, and nothing else.
#include "app/account/account_controller.h"
#include "core/wire/tavrin_error.h"
#include "platform/text/text.h"

namespace velmar {

bool AccountController::signInPending() const {
    return pendingPKCE_.has_value() || phase_.kind == Phase::Kind::codeSent;
}

bool AccountController::handleDeepLink(const std::string& url) {
    if (!client_ || !SupabaseAccountClient::isSignInCallback(url)) return false;
    std::exception_ptr reported;
    try {
        if (std::optional<std::string> code = SupabaseAccountClient::oauthCode(url)) {
            exchangeOAuthCode(*code);
            return true;
        }
        if (!SupabaseAccountClient::callbackCarriesTokens(url)) return false;
    } catch (...) {
        reported = std::current_exception();
    }
    // Any page can open a link of our scheme: what it says counts only as the answer to a
    // sign-in started here.
    if (!signInPending()) {
        setError(std::string(SupabaseAccountClient::unsolicitedCallbackMessage));
        return true;
    }
    if (reported) {
        // The challenge stays: any page can open an error callback, and the sign-in's real code,
        // should it still come, signs in. A new start replaces the challenge, a cancel drops it.
        setOAuthState(OAuthState::idle());
        // The text comes from the link: no page gets to fill the sign-in form with a long one.
        setError(platform::text::prefixGraphemes(localizedDescription(reported), linkErrorLimit));
        return true;
    }
    // The tokens of an e-mail link answer only the code sent to this address.
    if (phase_.kind != Phase::Kind::codeSent) {
        setError(std::string(SupabaseAccountClient::unsolicitedCallbackMessage));
        return true;
    }
    setError(std::nullopt);
    setNotice(std::nullopt);
    const PendingSignIn pending = PendingSignIn::emailCode(phase_.detail);
    start([this, url, pending](std::stop_token stop) {
        return [](AccountController& self, std::string url, PendingSignIn pending,
                  std::stop_token stop) -> platform::Task<void> {
            std::exception_ptr failure;
            try {
                // The service tells whose tokens these are, and the client refuses another address.
                auto verifying = self.onWorker([client = *self.client_, url, pending](std::stop_token stop) {
                    return client.sessionFromCallback(url, pending, stop);
                });
                std::optional<AuthSession> session = co_await verifying;
                if (stop.stop_requested() || !session) co_return;
                auto completing = self.completeSignIn(std::move(*session), stop);
                co_await std::move(completing);
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure && !stop.stop_requested()) self.setError(localizedDescription(failure));
        }(*this, url, pending, std::move(stop));
    });
    return true;
}

}  // namespace velmar
