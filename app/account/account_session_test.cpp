/*
 * Tests how AccountController hands out, renews and drops its session, and how it identifies and
 * checks this device. The fixture restores a saved session with a chosen lifetime against a
 * loopback service, then starts validSession and collects its result while the main queue is being
 * settled. Failures are scripted at the service, and the tests compare the session in memory, the
 * stored one, the phase and the number of refresh requests.
 */
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "app/account/account_controller.h"
#include "app/account/testing/account_controller_harness.h"
#include "core/wire/tavrin_error.h"
#include "platform/log/capture_log_sink.h"
#include "platform/text/text.h"

namespace velmar {
namespace {

using accounttest::AccountControllerHarness;

class AccountSessionTest : public AccountControllerHarness {
protected:
    // Signs in with a session of the given lifetime, restored as a launch would. Renewals get the
    // service's usual hour. The account load that the restore starts asks for a valid session
    // too: failures meant for the first renewal are scripted before the restore.
    AuthSession restoredSession(std::chrono::seconds lifetime, const std::string& email = "ana@example.cz") {
        service.setAccessTokenLifetime(lifetime);
        const AuthSession session = sessionFor(email);
        service.setAccessTokenLifetime(std::chrono::seconds(3600));
        storeSession(session);
        // Keeps a controller that the test has already made.
        if (!account) make();
        registerThisMac(session);
        account->restoreSession();
        // This is the session as it was before any renewal, so tests can compare its tokens with
        // those handed out later.
        return session;
    }

    // Starts validSession as a caller on the main thread would; the outcome arrives on settling.
    std::shared_ptr<std::optional<platform::TaskResult<AuthSession>>> askForSession(
        std::vector<platform::Task<AuthSession>>& keep) {
        // Shared between the callback and the test; the optional stays empty while validSession is
        // still waiting.
        auto outcome = std::make_shared<std::optional<platform::TaskResult<AuthSession>>>();
        // The caller's vector owns the task, so it outlives this function and is still there when
        // the answer arrives. It is started only once it is in the vector.
        keep.push_back(account->validSession());
        keep.back().start([outcome](platform::TaskResult<AuthSession> result) { outcome->emplace(std::move(result)); });
        return outcome;
    }

    static std::string failureText(platform::TaskResult<AuthSession> result) {
        try {
            // get() rethrows a stored failure. A result that holds a session ends in "no failure",
            // so an expected error that did not happen shows up as a text mismatch.
            std::move(result).get();
        } catch (const std::exception& error) {
            return error.what();
        }
        return "no failure";
    }
};

TEST_F(AccountSessionTest, ASessionWithTimeLeftIsHandedOutUnchanged) {
    // With 600 seconds left no refresh is due, so the same session comes back and the token
    // endpoint sees no request.
    const AuthSession session = restoredSession(std::chrono::seconds(600));
    std::vector<platform::Task<AuthSession>> tasks;
    auto outcome = askForSession(tasks);
    ASSERT_TRUE(settleUntil([&] { return outcome->has_value(); }));
    EXPECT_EQ(std::move(**outcome).get(), session);
    EXPECT_EQ(refreshRequests(), 0u);
}

TEST_F(AccountSessionTest, CallersOfAnExpiringSessionShareOneRenewal) {
    // With 59 seconds left the session already counts as needing a refresh, although it has not
    // expired.
    const AuthSession session = restoredSession(std::chrono::seconds(59));
    std::vector<platform::Task<AuthSession>> tasks;
    // All three ask before the queue is settled, so they meet the same expiring session. The
    // single request counted below also covers the account load, which asks for a session too.
    auto first = askForSession(tasks);
    auto second = askForSession(tasks);
    auto third = askForSession(tasks);
    ASSERT_TRUE(settleUntil([&] { return first->has_value() && second->has_value() && third->has_value(); }));
    const AuthSession renewed = std::move(**first).get();
    EXPECT_NE(renewed.refreshToken, session.refreshToken);
    EXPECT_EQ(std::move(**second).get(), renewed);
    EXPECT_EQ(std::move(**third).get(), renewed);
    EXPECT_EQ(refreshRequests(), 1u) << "the refresh token is spent once";
    EXPECT_EQ(account->session(), renewed);
    EXPECT_EQ(account->phase().kind, AccountPhase::Kind::signedIn);
    EXPECT_EQ(nlohmann::json::parse(*storedSession()).get<AuthSession>(), renewed);
}

TEST_F(AccountSessionTest, AnExpiredSessionIsRenewedBeforeItIsHandedOut) {
    const AuthSession session = restoredSession(std::chrono::seconds(120));
    // The session lasts 120 seconds and the clock moves 180, so it is a minute past its expiry
    // when it is asked for.
    clock.advance(std::chrono::seconds(180));
    std::vector<platform::Task<AuthSession>> tasks;
    auto outcome = askForSession(tasks);
    ASSERT_TRUE(settleUntil([&] { return outcome->has_value(); }));
    const AuthSession renewed = std::move(**outcome).get();
    EXPECT_EQ(renewed.userID, session.userID);
    EXPECT_GT(renewed.expiresAt, clock.wallNow());
    EXPECT_TRUE(service.isLiveAccessToken(renewed.accessToken));
}

TEST_F(AccountSessionTest, AnUnreachableServiceKeepsTheSessionAndRetriesFiveMinutesLater) {
    platform::ScopedLogCapture capture;
    // Only one request is dropped, so the retry later in the test reaches a working service.
    service.dropNext("/auth/v1/token");
    const AuthSession session = restoredSession(std::chrono::seconds(59));
    std::vector<platform::Task<AuthSession>> tasks;
    auto outcome = askForSession(tasks);
    ASSERT_TRUE(settleUntil([&] { return outcome->has_value(); }));
    EXPECT_EQ(failureText(std::move(**outcome)), accountServiceUnreachableText);
    // A connection failure is no refusal: the old session stays and the user remains signed in.
    EXPECT_EQ(account->session(), session);
    EXPECT_EQ(account->phase().kind, AccountPhase::Kind::signedIn);
    bool logged = false;
    for (const auto& record : capture.records()) {
        logged = logged || record.message.find("session refresh failed") != std::string::npos;
    }
    EXPECT_TRUE(logged);

    // Counted after the failure, so the difference is the retry alone. Nothing is sent after 299
    // seconds; at 301 the five-minute timer has fired and one more request is made.
    const auto before = refreshRequests();
    advance(299);
    EXPECT_EQ(refreshRequests(), before);
    advance(2);
    ASSERT_TRUE(settleUntil([&] { return account->session() && account->session()->refreshToken != session.refreshToken; }));
    EXPECT_EQ(refreshRequests(), before + 1);
}

TEST_F(AccountSessionTest, AnUnreadableRenewalIsLoggedWithoutItsContentAndKeepsTheSession) {
    platform::ScopedLogCapture capture;
    // Cut off inside the new refresh token: the JSON reader's own text would quote it.
    service.failNextRaw("/auth/v1/token", 200, R"({"access_token":"at-3Hn","refresh_token":"rt-8Vw)");
    // The reply has status 200 and a body that cannot be parsed, so the failure arises in reading
    // it and not from an error status.
    const AuthSession session = restoredSession(std::chrono::seconds(59));
    std::vector<platform::Task<AuthSession>> tasks;
    auto outcome = askForSession(tasks);
    ASSERT_TRUE(settleUntil([&] { return outcome->has_value(); }));
    EXPECT_EQ(failureText(std::move(**outcome)), accountReplyUnreadableText);
    // Not the service refusing the session: it stays for the next try.
    EXPECT_EQ(account->session(), session);
    EXPECT_EQ(account->phase().kind, AccountPhase::Kind::signedIn);
    // Lets the account load finish as well, since its error text is compared at the end.
    settle();
    bool logged = false;
    for (const auto& record : capture.records()) {
        // The whole line is compared, not just its beginning, so extra detail added to the log
        // would fail here.
        logged = logged || record.message == "session refresh failed: " + std::string(accountReplyUnreadableText);
        // Looks for a fragment of each token from the broken reply in every captured record, not
        // only in the line about the refresh.
        EXPECT_EQ(record.message.find("8Vw"), std::string::npos) << record.message;
        EXPECT_EQ(record.message.find("3Hn"), std::string::npos) << record.message;
    }
    EXPECT_TRUE(logged);
    // The account load that shared the renewal shows the same text.
    EXPECT_EQ(account->error(), std::string(accountReplyUnreadableText));
}

TEST_F(AccountSessionTest, ARefusedRefreshSignsTheUserOutLocally) {
    service.failNext("/auth/v1/token", 400,
                     {{"code", 400}, {"error_code", "refresh_token_not_found"}, {"msg", "Invalid Refresh Token"}});
    // The scripted refusal becomes the text about an expired sign-in. isSessionExpiredError
    // recognises it, and runRenewal resets the local account instead of scheduling a retry.
    restoredSession(std::chrono::seconds(59));
    std::vector<platform::Task<AuthSession>> tasks;
    auto outcome = askForSession(tasks);
    ASSERT_TRUE(settleUntil([&] { return outcome->has_value(); }));
    EXPECT_EQ(failureText(std::move(**outcome)), "Přihlášení vypršelo. Přihlaste se znovu.");
    EXPECT_EQ(account->phase().kind, AccountPhase::Kind::signedOut);
    EXPECT_FALSE(account->session());
    // The saved copy has to go too, or the next launch would restore a session the service has
    // refused.
    EXPECT_FALSE(storedSession());
}

TEST_F(AccountSessionTest, ARenewalThatReturnsAfterTheUserSignedOutWritesNothing) {
    restoredSession(std::chrono::seconds(59));
    std::vector<platform::Task<AuthSession>> tasks;
    auto outcome = askForSession(tasks);
    // The refresh is on its way; its answer is handled only when the main queue runs. It reaches
    // the service before the sign-out ends the session there, so the service renews it.
    ASSERT_TRUE(service.waitForRequestsTo("/auth/v1/token", 1));
    // Ends the session while the refresh is under way, so runRenewal finds that its session is no
    // longer the current one.
    account->signOut();
    ASSERT_TRUE(settleUntil([&] { return outcome->has_value(); }));
    // The service did renew the session, yet the caller gets a failure: tokens of an ended session
    // are neither handed out nor saved.
    EXPECT_EQ(failureText(std::move(**outcome)), AccountController::accountChangedMessage);
    EXPECT_FALSE(account->session());
    EXPECT_FALSE(storedSession());
    EXPECT_EQ(account->phase().kind, AccountPhase::Kind::signedOut);
}

TEST_F(AccountSessionTest, WithoutASessionNothingIsHandedOut) {
    make();
    std::vector<platform::Task<AuthSession>> tasks;
    auto outcome = askForSession(tasks);
    // No settling is needed: validSession throws before it waits for anything, so the outcome is
    // there as soon as the task has started.
    ASSERT_TRUE(outcome->has_value());
    EXPECT_EQ(failureText(std::move(**outcome)), AccountController::notSignedInMessage);
}

TEST_F(AccountSessionTest, AnotherThreadWaitsForTheMainThreadsAnswer) {
    const AuthSession session = restoredSession(std::chrono::seconds(59));
    // The other thread blocks until the main queue has done the renewal. The test therefore polls
    // the future with a zero wait while it settles; calling get() at once would block the very
    // thread that has to run the queue.
    auto waited = std::async(std::launch::async, [this] { return account->waitForValidSession({}); });
    ASSERT_TRUE(settleUntil([&] { return waited.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    const AuthSession renewed = waited.get();
    EXPECT_EQ(renewed.userID, session.userID);
    EXPECT_EQ(refreshRequests(), 1u);
}

TEST_F(AccountSessionTest, TheFirstUserOfAnEarlierSharedDeviceIdentifierKeepsIt) {
    // Only the shared identifier is set, with no owner, so the first user to ask claims it.
    defaults.setValue("accountDeviceID", "abc");
    auto& controller = make();
    EXPECT_EQ(controller.deviceRegistration("user-a").id, "abc");
    EXPECT_EQ(platform::stringValue(defaults, "accountDeviceIDOwner"), "user-a");
    const std::string second = controller.deviceRegistration("user-b").id;
    EXPECT_NE(second, "abc");
    EXPECT_TRUE(platform::Uuid::fromString(second));
    EXPECT_EQ(second, platform::text::lowercased(second));
    // Asking again in turn shows that each user keeps their own identifier: user-a still has "abc"
    // and user-b the generated one.
    EXPECT_EQ(controller.deviceRegistration("user-a").id, "abc");
    EXPECT_EQ(controller.deviceRegistration("user-b").id, second);
    EXPECT_EQ(platform::stringValue(defaults, "accountDeviceID.user-b"), second);
}

TEST_F(AccountSessionTest, AHostWithoutANameAndABuildWithoutAVersionHaveDefaults) {
    // The harness values are changed before make(), so the controller is built with an empty host
    // name and no version.
    hostName.clear();
    appVersion.reset();
    const DeviceRegistration device = make().deviceRegistration("user-a");
    EXPECT_EQ(device.name, "Linux");
    EXPECT_EQ(device.appVersion, "dev");

    hostName = "pracovna";
    appVersion = "1.4.0";
    const DeviceRegistration named = make().deviceRegistration("user-a");
    EXPECT_EQ(named.name, "pracovna");
    EXPECT_EQ(named.appVersion, "1.4.0");
    // The second controller reads the same defaults, where the first stored the identifier under
    // the user's key; a new name or version does not make a new device.
    EXPECT_EQ(named.id, device.id);
}

TEST_F(AccountSessionTest, TheDeviceCheckSignsOutADisplacedMacAndDoesNotStartAgainByItself) {
    service.setAccessTokenLifetime(std::chrono::seconds(3600));
    const AuthSession session = sessionFor("ana@example.cz");
    auto& controller = make();
    // A copy of the client lets the test talk to the service directly, here to register this
    // device and later to play the other computer.
    const SupabaseAccountClient client = *controller.client();
    client.registerDevice(session, controller.deviceRegistration(session.userID), true);
    storeSession(session);
    controller.restoreSession();
    settle();
    controller.startDeviceCheck();
    advance(60);
    const auto registrations = [&] { return service.requestsTo("/rest/v1/rpc/register_own_device").size(); };
    // Taken after a check that found the device still registered, so any growth from here on comes
    // from checks after the takeover.
    const auto beforeDisplacement = registrations();
    EXPECT_EQ(controller.phase().kind, AccountPhase::Kind::signedIn);

    // The account signs in on another Mac, which takes over.
    client.registerDevice(session, DeviceRegistration{"0f0e0d0c-0000-4000-8000-000000000001", "notebook", "1.4.0"}, true);
    advance(60);
    ASSERT_TRUE(settleUntil([&] { return controller.phase().kind == AccountPhase::Kind::signedOut; }));
    // The notice tells the user why they were signed out; it is set after the local reset.
    EXPECT_EQ(controller.notice(), DeviceDisplaced::description());
    EXPECT_FALSE(storedSession());
    ASSERT_TRUE(settleUntil([&] { return service.liveSessionCount(session.userID) == 0; }))
        << "the displaced session is ended at the service too";

    const auto afterDisplacement = registrations();
    EXPECT_GT(afterDisplacement, beforeDisplacement);
    // The loop has ended, but its task is still held, so this call does nothing. Two more minutes
    // pass without another registration.
    controller.startDeviceCheck();
    advance(120);
    EXPECT_EQ(registrations(), afterDisplacement);
}

TEST_F(AccountSessionTest, OnlyATextOfAnExpiredSessionCountsAsAnEndedSession) {
    struct Case {
        std::exception_ptr error;
        bool expired;
    };
    // The phrase counts in an ordinary account error and in a plain std::runtime_error, but not in
    // a transport error, even though that one contains it too. Other service errors and a
    // displaced device do not count either.
    const Case cases[] = {
        {std::make_exception_ptr(TavrinError::message("Přihlášení vypršelo. Přihlaste se znovu.")), true},
        {std::make_exception_ptr(TavrinError::transport("Přihlášení vypršelo, prý.")), false},
        {std::make_exception_ptr(TavrinError::message("Server odpověděl chybou 500.")), false},
        {std::make_exception_ptr(std::runtime_error("Přihlášení vypršelo")), true},
        {std::make_exception_ptr(DeviceDisplaced()), false},
    };
    for (const auto& [error, expired] : cases) {
        EXPECT_EQ(AccountController::isSessionExpiredError(error), expired)
            << AccountController::localizedDescription(error);
    }
}

}  // namespace
}  // namespace velmar
