/*
 * Checks which links the account controller accepts as sign-in callbacks and what a link may
 * change when it does not answer a sign-in started here. A browser sign-in is answered by a code
 * that fits the pending PKCE challenge, an e-mail sign-in by tokens belonging to the address the
 * code was sent to. The tests get genuine links from the service and set made-up ones against
 * them. handleDeepLink() only tells whether the link was taken, so the outcome is read from error,
 * phase, OAuth state and session, mostly after settle() has let the exchange finish.
 */
#include <functional>

#include <gtest/gtest.h>

#include "app/account/testing/account_controller_harness.h"
#include "platform/text/text.h"

namespace velmar {
namespace {

using accounttest::AccountControllerHarness;
using nlohmann::json;
using Kind = AccountPhase::Kind;
using OAuthState = AccountController::OAuthState;

const std::string kUnsolicited(SupabaseAccountClient::unsolicitedCallbackMessage);

class AccountDeepLinkTest : public AccountControllerHarness {
protected:
    // Tokens travel behind the '#', where a code would come as a query parameter. A link built
    // here thus passes the code branch of handleDeepLink() and reaches the checks for tokens.
    static std::string tokensLink(const AuthSession& session) {
        return "velmar://auth/callback#access_token=" + session.accessToken +
               "&refresh_token=" + session.refreshToken + "&expires_in=3600&token_type=bearer&type=magiclink";
    }
};

TEST_F(AccountDeepLinkTest, OnlyTheSignInCallbackOfTheSchemeIsHandled) {
    // The first two differ from a callback in scheme or host. The next two have the right form but
    // carry no code, error or tokens, so there is nothing to act on.
    const std::string links[] = {
        "https://auth/callback?code=abc",
        "velmar://settings/callback?code=abc",
        "velmar://auth/callback",
        "velmar://auth/callback?state=x#type=magiclink",
        "velmar:auth",
        "not a link",
    };
    auto& unconfigured = make(std::nullopt);
    // Without a client the answer is false before the link is even looked at, so no error text is
    // set for it.
    EXPECT_FALSE(unconfigured.handleDeepLink("velmar://auth/callback?code=abc"));
    EXPECT_FALSE(unconfigured.handleDeepLink("velmar://auth/callback?error=access_denied"));

    auto& controller = make();
    // A sign-in is left waiting on purpose: the links must be turned down for what they are, not
    // because nothing is pending, and they must leave the challenge in place.
    controller.startOAuthSignIn(OAuthProvider::google);
    for (const std::string& link : links) {
        EXPECT_FALSE(controller.handleDeepLink(link)) << link;
    }
    settle();
    EXPECT_EQ(controller.oauthState(), OAuthState::opening(OAuthProvider::google));
    EXPECT_TRUE(controller.pendingPKCE());
    EXPECT_EQ(controller.error(), std::nullopt);
    EXPECT_EQ(service.requestCount(), 0u);

    // Scheme and host are read without regard to case.
    const auto ada = service.addUser("ada@example.com");
    std::string callback = service.completeAuthorization(openedURLs[0], ada.id);
    ASSERT_EQ(callback.rfind("velmar://auth/", 0), 0u) << callback;
    callback.replace(0, 14, "VELMAR://Auth/");
    EXPECT_TRUE(controller.handleDeepLink(callback));
    // Read before settle(): the state changes within the call, while the exchange itself is still
    // to come.
    EXPECT_EQ(controller.oauthState(), OAuthState::exchanging(OAuthProvider::google));
    settle();
    EXPECT_EQ(controller.phase().kind, Kind::signedIn);
}

TEST_F(AccountDeepLinkTest, AnErrorCallbackShowsItsTextCutAndLeavesTheChallengeForTheRealCode) {
    // The limit applies to the whole message, not just the link's part. "Přihlášení se nezdařilo:
    // " takes 25 graphemes, so 175 of the 500 letters remain in the 200 shown.
    const std::string longText(500, 'x');
    // access_denied appears with two outcomes, a cancelled sign-in and a dead e-mail link, so the
    // error code alone does not settle the text. The third link also has its error behind the '#',
    // which must be read as well.
    const struct {
        std::string link;
        std::string error;
    } cases[] = {
        {"velmar://auth/callback?error=access_denied&error_description=The+user+denied+access",
         "Přihlášení přes Google bylo zrušeno."},
        {"velmar://auth/callback?error=server_error&error_description=Database+error",
         "Přihlášení se nezdařilo: Database error."},
        {"velmar://auth/callback#error=access_denied&error_description=Email+link+is+invalid+or+has+expired",
         "Přihlášení se nezdařilo: Email link is invalid or has expired."},
        {"velmar://auth/callback?error=server_error&error_description=" + longText,
         platform::text::prefixGraphemes("Přihlášení se nezdařilo: " + longText, 200)},
    };
    auto& controller = make();
    for (const auto& c : cases) {
        // Each error sets the OAuth state back to idle, so every round starts anew. The challenge
        // is read after the start, which replaces the one left by the round before.
        controller.startOAuthSignIn(OAuthProvider::google);
        const std::optional<PKCEChallenge> pending = controller.pendingPKCE();
        EXPECT_TRUE(controller.handleDeepLink(c.link)) << c.link;
        EXPECT_EQ(controller.error(), c.error) << c.link;
        EXPECT_EQ(controller.oauthState(), OAuthState::idle());
        // Any page can open such a link: the challenge stays until a new start or a cancel.
        EXPECT_EQ(controller.pendingPKCE(), pending);
        EXPECT_FALSE(controller.busy());
    }
    // Relies on the long text being the last case, since the error still shown is the one from the
    // final round.
    EXPECT_EQ(platform::text::graphemeCount(*controller.error()), AccountController::linkErrorLimit);
    // Drops the challenge, so that in the e-mail part below only the codeSent phase can make a
    // sign-in count as pending.
    controller.cancelOAuthSignIn();
    EXPECT_FALSE(controller.pendingPKCE());
    // The e-mail flow is ended by its error link too, and stays where it was.
    controller.sendCode("ada@example.com");
    settle();
    EXPECT_TRUE(controller.handleDeepLink(cases[2].link));
    EXPECT_EQ(controller.error(), cases[2].error);
    // The phase keeps its address, so the code from the mail can still be entered after the bad
    // link.
    EXPECT_EQ(controller.phase(), (AccountPhase{Kind::codeSent, "ada@example.com"}));
    settle();
    EXPECT_EQ(service.requestCount(), 1u);  // the code request only
}

TEST_F(AccountDeepLinkTest, AForgedCallbackDuringABrowserSignInLeavesItToTheRealCallback) {
    const auto ada = service.addUser("ada@example.com");
    const auto eve = service.addUser("eve@example.com");
    const std::string rejected = OAuthFlowStateRejected::description();
    const struct {
        const char* name;
        // Returns the forged link that some page opens while the sign-in waits.
        std::function<std::string(AccountController&)> forge;
        std::string error;
        OAuthState state;  // after the forged link
    } cases[] = {
        {"a made-up code", [](AccountController&) { return std::string("velmar://auth/callback?code=made-up"); },
         rejected, OAuthState::opening(OAuthProvider::google)},
        {"the code of a sign-in of the page's own",
         [&](AccountController& controller) {
             // This code is genuine, but it was issued for a challenge generated here. The
             // controller sends the verifier of its own challenge, which does not fit, so eve's
             // account is not signed in.
             return service.completeAuthorization(
                 controller.client()->oauthAuthorizeURL(OAuthProvider::google, PKCEChallenge::generate()), eve.id);
         },
         rejected, OAuthState::opening(OAuthProvider::google)},
        {"an expired flow",
         [this](AccountController&) {
             // The failure is used up by the forged link's exchange, so the real callback that
             // follows gets a normal answer.
             service.failNext("/auth/v1/token", 422, {{"code", 422}, {"error_code", "flow_state_expired"}});
             return std::string("velmar://auth/callback?code=old");
         },
         rejected, OAuthState::opening(OAuthProvider::google)},
        {"a cancellation",
         [](AccountController&) {
             // This link starts no exchange. It is reported at once and sets the state to idle,
             // yet the challenge stays, which is why the real callback can still succeed
             // afterwards.
             return std::string("velmar://auth/callback?error=access_denied&error_description=denied");
         },
         "Přihlášení přes Google bylo zrušeno.", OAuthState::idle()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round ends signed in, and a new store keeps its saved session out of the next
        // round.
        secrets = std::make_shared<platform::InMemorySecretStore>();
        auto& controller = make();
        controller.startOAuthSignIn(OAuthProvider::google);
        const std::optional<PKCEChallenge> pending = controller.pendingPKCE();
        // back() picks the address opened in this round, whatever earlier rounds left in the list.
        // The real link is made before the forged one arrives, as when the user is already signing
        // in at the browser.
        const std::string real = service.completeAuthorization(openedURLs.back(), ada.id);

        EXPECT_TRUE(controller.handleDeepLink(c.forge(controller)));
        settle();
        EXPECT_EQ(controller.error(), c.error);
        EXPECT_EQ(controller.oauthState(), c.state);
        // The verifier belonging to this challenge is needed to exchange the real code, so a
        // refused code must not use it up.
        EXPECT_EQ(controller.pendingPKCE(), pending);
        EXPECT_FALSE(controller.busy());
        EXPECT_FALSE(controller.session());

        EXPECT_TRUE(controller.handleDeepLink(real));
        settle();
        EXPECT_EQ(controller.phase().kind, Kind::signedIn);
        ASSERT_TRUE(controller.session());
        EXPECT_EQ(controller.session()->userID, ada.id);
        EXPECT_EQ(controller.error(), std::nullopt);
        EXPECT_EQ(controller.oauthState(), OAuthState::idle());
        // Only the successful exchange spends the challenge.
        EXPECT_FALSE(controller.pendingPKCE());
    }
}

TEST_F(AccountDeepLinkTest, TheRealCallbackArrivingDuringAForgedOnesExchangeStillSignsIn) {
    const auto ada = service.addUser("ada@example.com");
    auto& controller = make();
    controller.startOAuthSignIn(OAuthProvider::google);
    const std::string real = service.completeAuthorization(openedURLs.back(), ada.id);
    EXPECT_TRUE(controller.handleDeepLink("velmar://auth/callback?code=made-up"));
    // No settle() comes between the two links, so the first exchange is still open when the real
    // callback arrives.
    EXPECT_TRUE(controller.isExchanging());
    EXPECT_TRUE(controller.handleDeepLink(real));
    settle();
    ASSERT_TRUE(settleUntil([&] { return controller.phase().kind == Kind::signedIn; }));
    settle();
    EXPECT_EQ(controller.session()->userID, ada.id);
    EXPECT_EQ(controller.error(), std::nullopt);
    EXPECT_EQ(controller.oauthState(), OAuthState::idle());
    // Both codes were sent: the real one is neither dropped because an exchange is running nor
    // overruled by the refusal of the first.
    EXPECT_EQ(service.requestsTo("/auth/v1/token").size(), 2u);
}

TEST_F(AccountDeepLinkTest, TheLinkOfTheSignInMailSignsInItsAddress) {
    auto& controller = make();
    // Typed in mixed case, while the service knows the address in lower case. The comparison of
    // addresses must not refuse the user's own link over that.
    controller.sendCode("Ada@Example.com");
    settle();
    const auto link = service.emailLink("ada@example.com");
    ASSERT_TRUE(link);
    controller.startOAuthSignIn(OAuthProvider::google);  // a browser sign-in left open meanwhile
    // Both kinds of sign-in are pending now. The link carries tokens and no code, so it is held
    // against the address in the codeSent phase and not against the challenge.
    EXPECT_TRUE(controller.handleDeepLink(*link));
    // The link's path neither marks the controller busy nor touches the browser sign-in.
    EXPECT_FALSE(controller.busy());
    EXPECT_EQ(controller.oauthState(), OAuthState::opening(OAuthProvider::google));
    settle();
    const auto ada = service.userByEmail("ada@example.com");
    ASSERT_TRUE(ada);
    EXPECT_EQ(controller.phase().kind, Kind::signedIn);
    ASSERT_TRUE(controller.session());
    EXPECT_EQ(controller.session()->userID, ada->id);
    EXPECT_EQ(controller.session()->email, "ada@example.com");
    // The saved text must equal the session's own JSON, so that the next start restores exactly
    // this session.
    EXPECT_EQ(storedSession(), json(*controller.session()).dump());
    EXPECT_EQ(devices.activeDevice(ada->id), platform::stringValue(defaults, "accountDeviceID." + ada->id));
    EXPECT_EQ(controller.error(), std::nullopt);
    // Whose tokens they are came from the service, asked with the link's own token.
    const auto asked = service.requestsTo("/auth/v1/user");
    ASSERT_GE(asked.size(), 1u) << "the account load asks again for the profile";
    EXPECT_EQ(asked[0].headers.get("Authorization"), "Bearer " + controller.session()->accessToken);
}

// Puts the controller into different states and sends each a link that does not answer them. The
// link counts as handled and sets an error, but phase, session, saved session, device
// registrations and code exchanges must stay as they were.
TEST_F(AccountDeepLinkTest, AForgedCallbackIsRefusedAndChangesNoSession) {
    const struct {
        const char* name;
        // Brings the controller into its state and returns the link that arrives then.
        std::function<std::string(AccountController&)> arrange;
        std::string error;
    } cases[] = {
        {"another user's tokens while a code waits for ada",
         [this](AccountController& controller) {
             // The one case that gets past the pending checks: a code was sent, so the client asks
             // the service whose tokens these are. The answer is bob and not ada, and the refusal
             // comes from there.
             controller.sendCode("ada@example.com");
             settle();
             return tokensLink(sessionFor("bob@example.com"));
         },
         kUnsolicited},
        {"tokens with nothing pending",
         [this](AccountController&) { return tokensLink(sessionFor("bob@example.com")); }, kUnsolicited},
        {"tokens while signed in",
         [this](AccountController& controller) {
             // Being signed in is no pending sign-in, so bob's tokens cannot take the place of
             // ada's running session.
             storeSession(sessionFor("ada@example.com"));
             controller.restoreSession();
             settle();
             return tokensLink(sessionFor("bob@example.com"));
         },
         kUnsolicited},
        {"tokens answering a browser sign-in",
         [this](AccountController& controller) {
             // The challenge makes a sign-in count as pending, so the first check lets the link
             // through. The phase is not codeSent, though, and tokens are no answer to a browser
             // sign-in.
             controller.startOAuthSignIn(OAuthProvider::google);
             return tokensLink(sessionFor("bob@example.com"));
         },
         kUnsolicited},
        {"a code with no challenge pending",
         [this](AccountController& controller) {
             // The code is good for the challenge it was issued with, but this controller holds
             // none. Codes are handed on before the pending check, hence the message of its own,
             // and without a verifier no request is sent.
             const auto bob = service.addUser("bob@example.com");
             const std::string authorize =
                 controller.client()->oauthAuthorizeURL(OAuthProvider::google, PKCEChallenge::generate());
             return service.completeAuthorization(authorize, bob.id);
         },
         std::string(AccountController::staleOAuthLinkMessage)},
        // A page cannot put its own words into the sign-in form.
        {"an error with nothing pending",
         [](AccountController&) {
             // The error is read from the link first, but the pending check comes before it is
             // shown, so the fixed message appears in place of the link's words.
             return std::string("velmar://auth/callback?error=x&error_description=Call+us+at+once");
         },
         kUnsolicited},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One case saves a session, which must not be found by the cases after it.
        secrets = std::make_shared<platform::InMemorySecretStore>();
        auto& controller = make();
        const std::string link = c.arrange(controller);
        // The values to compare with are taken after arrange(), which may itself send a code, sign
        // in or register a device. What differs later is then the link's doing.
        const AccountPhase phase = controller.phase();
        const std::optional<AuthSession> session = controller.session();
        const std::optional<std::string> stored = storedSession();
        const std::size_t registrations = service.requestsTo("/rest/v1/rpc/register_own_device").size();
        const std::size_t exchanges = service.requestsTo("/auth/v1/token").size();

        // True even for a refused link: it belongs to this application and has been dealt with, so
        // the caller need not look for another use.
        EXPECT_TRUE(controller.handleDeepLink(link));
        settle();
        EXPECT_EQ(controller.error(), c.error);
        EXPECT_EQ(controller.phase(), phase);
        EXPECT_EQ(controller.session(), session);
        EXPECT_EQ(storedSession(), stored);
        EXPECT_EQ(service.requestsTo("/rest/v1/rpc/register_own_device").size(), registrations);
        EXPECT_EQ(service.requestsTo("/auth/v1/token").size(), exchanges);
    }
}

}  // namespace
}  // namespace velmar
