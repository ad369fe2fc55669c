/*
 * Drives the account controller through the e-mailed code and the browser sign-in against a
 * scripted service, and checks phase, session, stored data and the requests that arrived. The work
 * is asynchronous: what is checked before settle() was set inside the call itself, and what is
 * checked after it is the outcome. Scripted replies are queued before the call that is to meet
 * them. The service keeps its request history through a test, so tests with several rounds compare
 * counts before and after.
 */
#include <gtest/gtest.h>

#include "app/account/testing/account_controller_harness.h"
#include "platform/log/capture_log_sink.h"
#include "platform/text/text.h"

namespace velmar {
namespace {

using accounttest::AccountControllerHarness;
using nlohmann::json;
using Kind = AccountPhase::Kind;

constexpr const char* kRegister = "/rest/v1/rpc/register_own_device";
constexpr const char* kWrongCode = "Kód je neplatný nebo vypršel. Nechte si poslat nový.";

class AccountSignInTest : public AccountControllerHarness {
protected:
    // The code the service mailed last to the address; the test fails without one.
    std::string mailedCode(const std::string& email) {
        const auto code = service.lastCode(email);
        // ASSERT cannot be used in a function that returns a value. The failure is recorded and an
        // empty code goes on, which verifyCode refuses for having no digits.
        EXPECT_TRUE(code) << email;
        return code.value_or("");
    }

    // Give the address already normalised, since the phase is compared with it unchanged.
    AccountController& codeSentTo(const std::string& email) {
        auto& controller = make();
        controller.sendCode(email);
        settle();
        EXPECT_EQ(controller.phase(), (AccountPhase{Kind::codeSent, email}));
        return controller;
    }

    // Lists the codes that reached the service, in order of arrival. A code refused by the
    // controller never appears, which is how the tests tell a refusal from a wrong code.
    std::vector<std::string> verifiedTokens() const {
        std::vector<std::string> tokens;
        for (const auto& request : service.requestsTo("/auth/v1/verify")) {
            tokens.push_back(request.jsonBody().value("token", ""));
        }
        return tokens;
    }

    // What a completed sign-in leaves behind for the user of the address.
    void expectSignedIn(const AccountController& controller, const std::string& email) {
        const auto user = service.userByEmail(email);
        // A failed ASSERT here leaves only this helper; the calling test runs on with the failure
        // recorded.
        ASSERT_TRUE(user);
        EXPECT_EQ(controller.phase().kind, Kind::signedIn);
        ASSERT_TRUE(controller.session());
        EXPECT_EQ(controller.session()->userID, user->id);
        EXPECT_EQ(controller.sessionEmail(), email);
        EXPECT_TRUE(service.isLiveAccessToken(controller.session()->accessToken));
        // The stored text must equal the serialised session exactly, so a session stored before a
        // later change would show up.
        EXPECT_EQ(storedSession(), json(*controller.session()).dump());
        // Ties the service's active device to the id kept under this user's key, which also covers
        // an id replaced during the sign-in.
        EXPECT_EQ(devices.activeDevice(user->id), platform::stringValue(defaults, "accountDeviceID." + user->id));
        EXPECT_FALSE(controller.busy());
        EXPECT_EQ(controller.error(), std::nullopt);
        EXPECT_EQ(controller.notice(), std::nullopt);
    }
};

TEST_F(AccountSignInTest, AMailedCodeSignsInTheNormalisedAddress) {
    auto& controller = make();
    controller.sendCode("  Ada@Example.COM \n");
    // Checked before settle(): busy is raised within the call, which is what turns a second click
    // away.
    EXPECT_TRUE(controller.busy());
    settle();
    EXPECT_EQ(controller.phase(), (AccountPhase{Kind::codeSent, "ada@example.com"}));
    EXPECT_EQ(controller.notice(), "E-mail je na cestě na ada@example.com.");
    EXPECT_FALSE(controller.busy());

    const std::string code = mailedCode("ada@example.com");
    ASSERT_EQ(code.size(), 6u);
    // Typed in two halves with a space, so 123456 would arrive as "123 456". The space falls away
    // and six digits remain.
    controller.verifyCode(code.substr(0, 3) + " " + code.substr(3));
    settle();
    expectSignedIn(controller, "ada@example.com");
    // Comparing the whole list shows both that the space was dropped and that the code was sent
    // once.
    EXPECT_EQ(verifiedTokens(), std::vector<std::string>{code});
    // The sign-in made this Mac the account's active one.
    const auto registrations = service.requestsTo(kRegister);
    ASSERT_EQ(registrations.size(), 1u);
    EXPECT_EQ(registrations[0].jsonBody()["p_replace"], true);
    EXPECT_EQ(registrations[0].jsonBody()["p_name"], "pracovna");
}

TEST_F(AccountSignInTest, OnlyTheDigitsOfATypedCodeAreSentAndSixAreTheLeast) {
    auto& controller = codeSentTo("ada@example.com");
    const struct {
        std::string typed;
        std::optional<std::string> sent;  // none: refused before anything is sent
    } cases[] = {
        {"12-345", std::nullopt},
        {"abc 1 2 3 4 5", std::nullopt},
        {"", std::nullopt},
        {"12345678", "12345678"},
        {"kód: 99-88-77", "998877"},
        {"١٢٣٤٥٦", "١٢٣٤٥٦"},  // numbers of another script count as digits
    };
    // All cases run on one controller. "12-345" holds five digits, so the count stays as it was
    // and only the error changes; "12345678" holds eight, so it is sent whole and the service
    // turns it down.
    for (const auto& c : cases) {
        const std::size_t before = verifiedTokens().size();
        controller.verifyCode(c.typed);
        settle();
        const auto tokens = verifiedTokens();
        if (!c.sent) {
            EXPECT_EQ(tokens.size(), before) << c.typed;
            EXPECT_EQ(controller.error(), "Opište celý kód z e-mailu.") << c.typed;
        } else {
            ASSERT_EQ(tokens.size(), before + 1) << c.typed;
            EXPECT_EQ(tokens.back(), *c.sent);
            // A wrong code keeps the form asking for the code.
            EXPECT_EQ(controller.error(), kWrongCode) << c.typed;
        }
        // The next case depends on this: in another phase verifyCode would return at once, with
        // neither a request nor an error.
        EXPECT_EQ(controller.phase(), (AccountPhase{Kind::codeSent, "ada@example.com"})) << c.typed;
        EXPECT_FALSE(controller.session());
        EXPECT_FALSE(controller.busy());
    }
}

TEST_F(AccountSignInTest, WhatCannotBeSentSendsNothing) {
    auto& unconfigured = make(std::nullopt);
    // Without a client both calls return at their first check, so phase and browser state stay
    // untouched.
    unconfigured.sendCode("ada@example.com");
    unconfigured.startOAuthSignIn(OAuthProvider::google);
    EXPECT_EQ(unconfigured.phase().kind, Kind::unconfigured);
    EXPECT_EQ(unconfigured.oauthState(), AccountController::OAuthState::idle());

    auto& controller = make();
    controller.verifyCode("123456");  // no code was sent
    // Six digits would pass the length check, but the phase is tested first and the call ends
    // silently.
    EXPECT_EQ(controller.error(), std::nullopt);
    controller.sendCode("ada@");
    EXPECT_EQ(controller.error(), "Zadejte platný e-mail.");
    settle();
    EXPECT_EQ(controller.phase().kind, Kind::signedOut);
    // Counts requests to every path, so a refused address or code may not cause even an unrelated
    // call.
    EXPECT_EQ(service.requestCount(), 0u);
    EXPECT_TRUE(openedURLs.empty());

    // While one request runs, a second one is not started.
    controller.sendCode("ada@example.com");
    // No settle() in between, so the first request is still running. The second call is dropped,
    // not queued, and the phase ends on the first address.
    controller.sendCode("bob@example.com");
    settle();
    EXPECT_EQ(service.requestsTo("/auth/v1/otp").size(), 1u);
    EXPECT_EQ(controller.phase(), (AccountPhase{Kind::codeSent, "ada@example.com"}));
    EXPECT_EQ(controller.error(), std::nullopt);
}

TEST_F(AccountSignInTest, TheBrowserSignInExchangesItsCodeWithItsOwnChallenge) {
    const auto ada = service.addUser("ada@example.com");
    auto& controller = make();
    controller.startOAuthSignIn(OAuthProvider::google);
    EXPECT_EQ(controller.oauthState(), AccountController::OAuthState::opening(OAuthProvider::google));
    ASSERT_EQ(openedURLs.size(), 1u);
    ASSERT_TRUE(controller.pendingPKCE());
    // The page must carry the challenge that the controller holds, since the code it brings back
    // is exchanged with that challenge's verifier.
    EXPECT_NE(openedURLs[0].find("code_challenge=" + controller.pendingPKCE()->challenge), std::string::npos);

    const std::string callback = service.completeAuthorization(openedURLs[0], ada.id);
    EXPECT_TRUE(controller.handleDeepLink(callback));
    EXPECT_EQ(controller.oauthState(), AccountController::OAuthState::exchanging(OAuthProvider::google));
    EXPECT_TRUE(controller.busy());
    // The challenge is taken as the exchange starts, not when it ends, so it cannot serve twice.
    EXPECT_FALSE(controller.pendingPKCE());
    // Neither a second callback nor a new start runs beside the exchange.
    EXPECT_TRUE(controller.handleDeepLink(callback));
    // Start and cancel both return while the exchange task runs, so no second page opens and the
    // state stays exchanging.
    controller.startOAuthSignIn(OAuthProvider::google);
    controller.cancelOAuthSignIn();
    EXPECT_EQ(openedURLs.size(), 1u);
    EXPECT_EQ(controller.oauthState(), AccountController::OAuthState::exchanging(OAuthProvider::google));
    settle();
    expectSignedIn(controller, "ada@example.com");
    EXPECT_EQ(controller.oauthState(), AccountController::OAuthState::idle());
    EXPECT_FALSE(controller.isExchanging());
    // The second callback was only held. The first exchange succeeded, so the held code was
    // dropped without a request of its own.
    EXPECT_EQ(service.requestsTo("/auth/v1/token").size(), 1u);

    // The same callback once signed in is old news.
    EXPECT_TRUE(controller.handleDeepLink(callback));
    settle();
    // No challenge is pending, but the phase is signedIn, so the stale-link message is left out.
    EXPECT_EQ(controller.error(), std::nullopt);
    EXPECT_EQ(service.requestsTo("/auth/v1/token").size(), 1u);
}

TEST_F(AccountSignInTest, AnAbandonedOrReplacedChallengeSignsNoOneIn) {
    const auto ada = service.addUser("ada@example.com");
    auto& controller = make();

    // A second start replaces the challenge: the first page's code no longer fits, and the second
    // sign-in goes on waiting for its own.
    controller.startOAuthSignIn(OAuthProvider::google);
    controller.startOAuthSignIn(OAuthProvider::google);
    ASSERT_EQ(openedURLs.size(), 2u);
    // Kept for comparison: after the rejected exchange the very same challenge must be pending
    // again, not a new one.
    const std::optional<PKCEChallenge> second = controller.pendingPKCE();
    // The first page's code goes out with the second challenge's verifier. The service rejects the
    // pair, and that rejection is the one failure that puts the challenge back.
    EXPECT_TRUE(controller.handleDeepLink(service.completeAuthorization(openedURLs[0], ada.id)));
    settle();
    EXPECT_EQ(controller.error(), OAuthFlowStateRejected::description());
    EXPECT_EQ(controller.oauthState(), AccountController::OAuthState::opening(OAuthProvider::google));
    EXPECT_EQ(controller.pendingPKCE(), second);
    EXPECT_FALSE(controller.busy());

    // A cancelled sign-in forgets its challenge.
    controller.startOAuthSignIn(OAuthProvider::google);
    controller.cancelOAuthSignIn();
    EXPECT_EQ(controller.oauthState(), AccountController::OAuthState::idle());
    EXPECT_FALSE(controller.pendingPKCE());
    EXPECT_TRUE(controller.handleDeepLink(service.completeAuthorization(openedURLs.back(), ada.id)));
    // Checked before settle() because the stale link is refused inside the call, with no task
    // started.
    EXPECT_EQ(controller.error(), std::string(AccountController::staleOAuthLinkMessage));
    settle();

    // A browser that will not open leaves nothing pending.
    browserRefuses = true;
    controller.startOAuthSignIn(OAuthProvider::google);
    EXPECT_EQ(controller.error(), std::string(AccountController::browserFailedMessage));
    EXPECT_EQ(controller.oauthState(), AccountController::OAuthState::idle());
    EXPECT_FALSE(controller.pendingPKCE());

    EXPECT_EQ(controller.phase().kind, Kind::signedOut);
    EXPECT_FALSE(controller.session());
    EXPECT_FALSE(storedSession());
    // Of the two callbacks only the first was exchanged; the one after the cancel stopped at the
    // missing challenge.
    EXPECT_EQ(service.requestsTo("/auth/v1/token").size(), 1u);
    // Registration follows a successful exchange, so none may have been tried.
    EXPECT_TRUE(service.requestsTo(kRegister).empty());
}

TEST_F(AccountSignInTest, AnUnreadableTokenReplyReachesNeitherTheFormNorTheLog) {
    // Set up first, so that it takes in whatever is logged from here on.
    platform::ScopedLogCapture capture;
    const auto ada = service.addUser("ada@example.com");
    // Cut off inside the refresh token: the JSON reader's own text would quote it.
    const std::string cut = R"({"access_token":"at-3Hn","refresh_token":"rt-8Vw)";
    const std::string unreadable = accountReplyUnreadableText;

    auto& controller = codeSentTo("ada@example.com");
    // The status is 200, so the failure comes from reading the body and not from an error status.
    service.failNextRaw("/auth/v1/verify", 200, cut);
    controller.verifyCode(mailedCode("ada@example.com"));
    settle();
    EXPECT_EQ(controller.error(), unreadable);
    EXPECT_EQ(controller.phase(), (AccountPhase{Kind::codeSent, "ada@example.com"}));

    // The failed code left the phase at codeSent, and a browser sign-in may start from there.
    controller.startOAuthSignIn(OAuthProvider::google);
    service.failNextRaw("/auth/v1/token", 200, cut);
    EXPECT_TRUE(controller.handleDeepLink(service.completeAuthorization(openedURLs.back(), ada.id)));
    settle();
    EXPECT_EQ(controller.error(), unreadable);
    // An unreadable reply is not a rejected flow, so the challenge is not restored and the state
    // falls back to idle instead of opening.
    EXPECT_EQ(controller.oauthState(), AccountController::OAuthState::idle());

    EXPECT_FALSE(controller.session());
    EXPECT_FALSE(storedSession());
    // Looks for the last characters of each token rather than the whole, so a message that quotes
    // only part of the reply is caught too.
    for (const auto& record : capture.records()) {
        EXPECT_EQ(record.message.find("8Vw"), std::string::npos) << record.message;
        EXPECT_EQ(record.message.find("3Hn"), std::string::npos) << record.message;
    }
}

TEST_F(AccountSignInTest, ADeviceIdOfAnotherAccountIsReplacedOnceAndAFailedRegistrationSignsNoOneIn) {
    // "d-1" is already the Mac of another account.
    const auto eve = service.addUser("eve@example.com");
    service.seedRow("devices", eve.id, {{"id", "d-1"}, {"name", "eve"}, {"platform", "macos"}});
    const auto bob = service.addUser("bob@example.com");
    // This reply is what the client turns into a device id conflict, the one failure that leads to
    // a second registration.
    const json taken = {{"error", "invalid_device"}};
    const struct {
        std::vector<json> replies;  // scripted answers of the registrations, in order
        std::size_t registrations;
        std::optional<std::string> error;  // none: signed in
    } cases[] = {
        {{json::object()}, 1, "Registraci tohoto počítače se nepodařilo ověřit."},  // an answer without "allowed"
        {{taken, taken}, 2, "Identifikátor tohoto počítače už patří jinému účtu."},
        {{}, 2, std::nullopt},
    };
    // The first case fails without a conflict, so there is no retry and the count is 1. In the
    // second both attempts conflict, and the second one becomes the error. The third scripts
    // nothing: the service itself refuses "d-1" as Eve's and accepts the fresh id, which makes 2.
    for (const auto& c : cases) {
        // Set anew in each round, because a conflict in the round before has already replaced the
        // stored id.
        defaults.setValue("accountDeviceID." + bob.id, std::string("d-1"));
        const std::size_t before = service.requestsTo(kRegister).size();
        auto& controller = codeSentTo("bob@example.com");
        for (const json& reply : c.replies) service.failNext(kRegister, 200, reply);
        controller.verifyCode(mailedCode("bob@example.com"));
        settle();
        // The difference counts this round alone, as earlier registrations stay in the service's
        // history.
        EXPECT_EQ(service.requestsTo(kRegister).size() - before, c.registrations);
        if (!c.error) {
            expectSignedIn(controller, "bob@example.com");
            const auto fresh = platform::stringValue(defaults, "accountDeviceID." + bob.id);
            ASSERT_TRUE(fresh);
            EXPECT_NE(*fresh, "d-1");
            // Lowercasing the id again must change nothing, which shows that it was stored in
            // lower case.
            EXPECT_EQ(*fresh, platform::text::lowercased(*fresh));
            EXPECT_TRUE(platform::Uuid::fromString(*fresh)) << *fresh;
        } else {
            EXPECT_EQ(controller.phase(), (AccountPhase{Kind::codeSent, "bob@example.com"}));
            EXPECT_FALSE(controller.session());
            EXPECT_FALSE(storedSession());
            EXPECT_EQ(controller.error(), c.error);
            EXPECT_FALSE(controller.busy());
        }
    }
}


TEST_F(AccountSignInTest, SigningInAsAnotherUserFirstEndsThePreviousAccountHere) {
    const AuthSession ana = restoreSignedIn("ana@example.cz");
    // A precondition: the previous account must have loaded data, or its end would prove little.
    ASSERT_TRUE(account->snapshot());
    defaults.setValue("historyLastPull", 100.0);
    std::vector<Kind> phases;
    // Connected after the restore, so the list starts with the switch itself: codeSent from the
    // mailed code, signedOut from the reset of the old account, signedIn from the completion.
    QObject::connect(account.get(), &AccountController::phaseChanged, [&] { phases.push_back(account->phase().kind); });

    // Sending a code is allowed while signed in. Ana's session stays in place until the completion
    // compares its user with the new one.
    account->sendCode("bara@example.cz");
    settle();
    account->verifyCode(mailedCode("bara@example.cz"));
    settle();
    expectSignedIn(*account, "bara@example.cz");
    // Ana's account ended here before Bara's was adopted.
    EXPECT_EQ(phases, (std::vector<Kind>{Kind::codeSent, Kind::signedOut, Kind::signedIn}));
    EXPECT_NE(account->session()->userID, ana.userID);
    // The completion starts loading the account without waiting for it, so the snapshot may appear
    // some time after the sign-in is done.
    ASSERT_TRUE(settleUntil([&] { return account->snapshot().has_value(); }));
}

}  // namespace
}  // namespace velmar
