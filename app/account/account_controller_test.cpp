/*
 * Checks how the account controller starts, takes up a saved session, renews it and runs busy
 * operations. A saved session, where a test needs one, is stored before make() builds the
 * controller, and only restoreSession() takes it up. Work that the controller queues is let
 * through with settle(), and advance() moves the scheduler's time, so timers are checked without
 * real waiting. Checks placed before settle() therefore pin down what a call does at once, and
 * those after it what its queued work leads to.
 */
#include "app/account/account_controller.h"

#include <gtest/gtest.h>

#include "app/account/testing/account_controller_harness.h"
#include "core/wire/tavrin_error.h"

namespace velmar {
namespace {

using accounttest::AccountControllerHarness;

class AccountControllerStartTest : public AccountControllerHarness {};

TEST_F(AccountControllerStartTest, WithoutConfigurationStaysUnconfiguredAndNeverReadsTheSavedSession) {
    // A session really is saved here, so staying signed out cannot be put down to an empty store.
    storeSession(sessionFor("ana@example.cz"));
    auto& controller = make(std::nullopt);
    EXPECT_EQ(controller.phase(), (AccountPhase{AccountPhase::Kind::unconfigured,
                                                std::string(AccountController::missingConfigMessage)}));
    EXPECT_FALSE(controller.hasClient());
    controller.restoreSession();
    settle();
    EXPECT_FALSE(controller.session());
    EXPECT_EQ(controller.phase().kind, AccountPhase::Kind::unconfigured);
    EXPECT_EQ(service.requestCount(), 0u);
}

TEST_F(AccountControllerStartTest, AnUnreadableConfigurationShowsItsReason) {
    // A string in place of a configuration carries the reason, which has to reach the phase's
    // detail unchanged.
    auto& controller = make(SupabaseConfigResult(std::string("supabase-config.json: neplatná URL.")));
    EXPECT_EQ(controller.phase(), (AccountPhase{AccountPhase::Kind::unconfigured, "supabase-config.json: neplatná URL."}));
    EXPECT_FALSE(controller.hasClient());
}

TEST_F(AccountControllerStartTest, ConstructionTouchesNeitherTheNetworkNorTheSecretStore) {
    storeSession(sessionFor("ana@example.cz"));
    // The count is taken after the session is prepared, so a request made by that preparation is
    // not charged to the controller.
    const auto before = service.requestCount();
    auto& controller = make();
    settle();
    EXPECT_EQ(controller.phase().kind, AccountPhase::Kind::signedOut);
    EXPECT_FALSE(controller.session());
    EXPECT_EQ(service.requestCount(), before);
}

TEST_F(AccountControllerStartTest, AStoredSessionThatIsNoSessionLeavesTheUserSignedOutQuietly) {
    // Three ways to be no session: text that does not parse, an object with only one of the
    // fields, and valid JSON of the wrong type. Each round overwrites the same item.
    for (const std::string stored : {"{not json", R"({"accessToken":"a"})", "[]"}) {
        KeychainStore(secrets).save(stored, AccountController::sessionItem);
        auto& controller = make();
        controller.restoreSession();
        settle();
        EXPECT_EQ(controller.phase().kind, AccountPhase::Kind::signedOut) << stored;
        EXPECT_FALSE(controller.session()) << stored;
        EXPECT_FALSE(controller.error()) << stored;
    }
}

TEST_F(AccountControllerStartTest, ASecretStoreFailureLeavesTheUserSignedOutQuietly) {
    storeSession(sessionFor("ana@example.cz"));
    // The session is there but reading it fails. To the user this must look like having no
    // session, so no error is set either.
    secrets->failWith(platform::SecretOperation::copyMatching, -25308);
    auto& controller = make();
    controller.restoreSession();
    settle();
    EXPECT_EQ(controller.phase().kind, AccountPhase::Kind::signedOut);
    EXPECT_FALSE(controller.error());
}

TEST_F(AccountControllerStartTest, ARestoredSessionSignsInAndIsRenewedByTheTimerWhenItIsDue) {
    // The lifetime is set before the session is made, so that the stored session already carries
    // it.
    service.setAccessTokenLifetime(std::chrono::seconds(60));
    const AuthSession stored = sessionFor("ana@example.cz");
    storeSession(stored);
    auto& controller = make();
    registerThisMac(stored);
    int phaseChanges = 0;
    QObject::connect(&controller, &AccountController::phaseChanged, [&] { ++phaseChanges; });
    controller.restoreSession();
    // There is no settle() before these checks: restoring signs in within the call and reports one
    // phase change.
    EXPECT_EQ(controller.phase().kind, AccountPhase::Kind::signedIn);
    EXPECT_EQ(controller.session(), stored);
    EXPECT_EQ(controller.sessionEmail(), "ana@example.cz");
    EXPECT_EQ(phaseChanges, 1);
    settle();

    // 60 s left: the timer waits its 5 s minimum, then finds less than 60 s and renews.
    advance(4.9);
    // 4.9 s is just short of the minimum wait, and the next 0.2 s brings the total to 5.1 s, just
    // past it.
    EXPECT_EQ(refreshRequests(), 0u);
    advance(0.2);
    // Waits for the request and for the new session, because the request is counted before its
    // answer reaches the controller.
    ASSERT_TRUE(settleUntil([&] { return refreshRequests() == 1u && controller.session() != stored; }));
    ASSERT_TRUE(controller.session());
    EXPECT_EQ(controller.session()->userID, stored.userID);
    EXPECT_NE(controller.session()->refreshToken, stored.refreshToken);
    // The renewed session must also replace the saved one, or the next start would restore the old
    // refresh token.
    EXPECT_EQ(nlohmann::json::parse(*storedSession()).get<AuthSession>(), *controller.session());
}

TEST_F(AccountControllerStartTest, ATimerThatFiresNinetySecondsAheadLeavesTheSessionAlone) {
    service.setAccessTokenLifetime(std::chrono::seconds(600));
    const AuthSession stored = sessionFor("ana@example.cz");
    storeSession(stored);
    auto& controller = make();
    registerThisMac(stored);
    controller.restoreSession();
    // Of 600 s, 509 leave 91 and 2 more leave 89. The timer set for 90 s ahead has then fired, but
    // more than 60 s remain, so it renews nothing.
    advance(509);
    advance(2);
    EXPECT_EQ(refreshRequests(), 0u);
    EXPECT_EQ(controller.session(), stored);
}

TEST_F(AccountControllerStartTest, TheDeveloperAddressIgnoresCaseAndSurroundingSpace) {
    auto& controller = make();
    struct Case {
        std::optional<std::string> email;
        bool developer;
    };
    for (const auto& [email, developer] : {Case{std::nullopt, false}, Case{std::string("vyvojar@example.cz"), true},
                                          Case{std::string("  Vyvojar@Example.CZ\n"), true},
                                          Case{std::string("ana@example.cz"), false}}) {
        EXPECT_EQ(controller.isDeveloperEmail(email), developer) << email.value_or("none");
    }
}

TEST_F(AccountControllerStartTest, TheSpeechTokenCacheIsMadeOnceWithItsMargin) {
    auto& controller = make();
    const auto& first = controller.sttTokens();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->margin(), AccountController::sttTokenMargin);
    // Compares addresses, not contents: a second cache would not hold the tokens fetched through
    // the first.
    EXPECT_EQ(controller.sttTokens().get(), first.get());
}

TEST_F(AccountControllerStartTest, ABusyOperationsFailureIsShownAndBusyAlwaysEnds) {
    auto& controller = make();
    controller.runBusy([](std::stop_token) -> platform::Task<void> {
        throw TavrinError::message("Kód už neplatí.");
        // Never reached, but it makes the lambda a coroutine, so the throw happens inside the task
        // and not in the call that creates it.
        co_return;
    });
    settle();
    EXPECT_FALSE(controller.busy());
    EXPECT_EQ(controller.error(), "Kód už neplatí.");

    controller.runBusy([](std::stop_token) -> platform::Task<void> { co_return; });
    EXPECT_FALSE(controller.error()) << "a new operation clears the last error";
    settle();
    EXPECT_FALSE(controller.busy());
    EXPECT_FALSE(controller.error());
}

TEST_F(AccountControllerStartTest, AnOperationStillRunningWhenTheControllerGoesEndsQuietly) {
    auto& controller = make();
    bool resumed = false;
    controller.runBusy([this, &resumed](std::stop_token) -> platform::Task<void> {
        // The inner lambda captures nothing and takes references as parameters, which the
        // coroutine frame keeps. Captures would live in the outer closure, which may be gone when
        // the pause ends.
        return [](platform::Scheduler& scheduler, bool& resumed) -> platform::Task<void> {
            auto pause = platform::pause(scheduler, std::chrono::seconds(10));
            co_await pause;
            resumed = true;
            throw TavrinError::message("late");
        }(scheduler, resumed);
    });
    // Ends the controller during the 10 s pause. The reference above is dead from here on, so the
    // checks use only the flag and the scheduler, and 20 s would be ample for a surviving task to
    // resume.
    account.reset();
    advance(20);
    EXPECT_FALSE(resumed);
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

}  // namespace
}  // namespace velmar
