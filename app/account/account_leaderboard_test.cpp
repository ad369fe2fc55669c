/*
 * Runs the account controller against a loopback service and checks what it shows and what it
 * sends. A test signs in through the fixture, prepares replies or failures on the service, calls
 * the controller and lets the started work settle before it compares. State is read on both sides:
 * the controller's getters for what is shown, the service's rows and recorded requests for what
 * arrived.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/account/account_controller.h"
#include "app/account/testing/account_controller_harness.h"
#include "platform/log/capture_log_sink.h"
#include "tests/support/loopback_account_usage.h"

namespace velmar {
namespace {

using accounttest::AccountControllerHarness;

class AccountLeaderboardTest : public AccountControllerHarness {
protected:
    // Signed in as at a launch after an earlier sign-in.
    AccountController& signedIn(const std::string& email) {
        // Set first, because the steps below and the tests themselves read it. The session has to
        // be stored before restoreSession() can pick it up, and the account load is settled so
        // that its own requests are over when the test begins.
        user = sessionFor(email);
        storeSession(user);
        auto& controller = make();
        registerThisMac(user);
        controller.restoreSession();
        settleAccountLoad();
        return controller;
    }

    // Words dictated by another user who takes part in the leaderboard.
    void rival(const std::string& email, const std::string& name, int words) {
        const AuthSession other = sessionFor(email);
        account->client()->updateDisplayName(other, name);
        usage.setOptedIn(other.userID, true);
        account->client()->reportLocalUsage(other, 10, words, "1.4.0", "mac-" + name);
    }

    // Reads the service's row, not the controller's snapshot, so a test can tell a name that was
    // sent from one that is merely shown. An absent field and a null one both mean no name.
    std::optional<std::string> storedDisplayName() const {
        const auto profile = service.rows("profiles", user.userID).at(0);
        if (!profile.contains("display_name") || profile.at("display_name").is_null()) return std::nullopt;
        return profile.at("display_name").get<std::string>();
    }
    // The name changes only: the account load reads the profile too.
    std::size_t nameRequests() const {
        const auto requests = service.requestsTo("/rest/v1/profiles");
        return std::count_if(requests.begin(), requests.end(), [](const auto& request) { return request.method == "PATCH"; });
    }

    // The base class is constructed first, so service exists when usage takes it.
    testsupport::LoopbackAccountUsage usage{service};
    AuthSession user;
};

TEST_F(AccountLeaderboardTest, LoadsTheBoardAroundTheUserAndTheTotalsOfAllUsers) {
    auto& controller = signedIn("jana@example.cz");
    rival("petr@example.cz", "Petr", 400);
    usage.setOptedIn(user.userID, true);
    controller.client()->reportLocalUsage(user, 30, 100, "1.4.0", "mac-j");
    usage.setArchivedTotals(1'000, 2'000, 3);
    std::vector<bool> busy;
    // Records the flag's value at each signal. As the setter emits even for an unchanged value,
    // the exact {true, false} expected below also rules out repeated signals.
    QObject::connect(&controller, &AccountController::leaderboardBusyChanged,
                     [&] { busy.push_back(controller.leaderboardBusy()); });
    EXPECT_FALSE(controller.hasLeaderboard());

    controller.loadLeaderboard();
    EXPECT_TRUE(controller.leaderboardBusy());
    controller.loadGlobalStats();
    EXPECT_TRUE(controller.globalStatsBusy());
    settle();

    // The rival leads with 400 words and stands at 100; the user's 100 words are a quarter of
    // that, hence 25. The user has set no name and is listed as "Anonym".
    EXPECT_EQ(controller.leaderboard(), (LeaderboardResult{true, 2, 100,
                                                           std::vector<LeaderboardRow>{
                                                               {1, false, "Petr", 100, 400, std::nullopt},
                                                               {2, true, "Anonym", 25, 100, std::nullopt},
                                                           }}));
    EXPECT_TRUE(controller.hasLeaderboard());
    EXPECT_EQ(controller.leaderboardError(), std::nullopt);
    EXPECT_EQ(busy, (std::vector<bool>{true, false}));
    // Archived totals plus both reports: 1000 + 400 + 100 = 1500, 2000 + 10 + 30 = 2040, and 3 + 2
    // users = 5.
    EXPECT_EQ(controller.globalStats(), (GlobalStats{1'500, 2'040, 5}));
    EXPECT_FALSE(controller.globalStatsBusy());
    const auto sent = service.requestsTo("/rest/v1/rpc/leaderboard_neighbors").at(0);
    EXPECT_EQ(sent.headers.get("Authorization"), "Bearer " + user.accessToken);
}

TEST_F(AccountLeaderboardTest, ALoadDuringALoadStartsNoOtherWhileTheTotalsLoadBesideIt) {
    auto& controller = signedIn("jana@example.cz");
    service.stallNext("/rpc/leaderboard_neighbors");
    controller.loadLeaderboard();
    // Waiting for the request to arrive makes sure the second call below falls within the first
    // load.
    ASSERT_TRUE(service.waitForRequestsTo("/rpc/leaderboard_neighbors", 1));
    controller.loadLeaderboard();
    controller.loadGlobalStats();
    // Waits for the totals alone, since the leaderboard reply is still held back.
    settleUntil([&] { return !controller.globalStatsBusy(); });

    EXPECT_TRUE(controller.globalStats());
    EXPECT_TRUE(controller.leaderboardBusy());
    EXPECT_EQ(service.requestsTo("/rpc/leaderboard_neighbors").size(), 1u);
    EXPECT_EQ(service.requestsTo("/rpc/global_stats").size(), 1u);
}

TEST_F(AccountLeaderboardTest, WithoutASessionOrAServiceNothingLoads) {
    struct Case {
        const char* name;
        bool configured;
    };
    for (const Case& c : {Case{"signed out", true}, Case{"unconfigured", false}}) {
        SCOPED_TRACE(c.name);
        // The first case has a client but no session, the second no client at all, so each meets a
        // different half of the guard.
        auto& controller = c.configured ? make() : make(std::nullopt);
        controller.loadLeaderboard();
        controller.loadGlobalStats();
        settle();
        EXPECT_FALSE(controller.leaderboardBusy());
        EXPECT_FALSE(controller.globalStatsBusy());
        EXPECT_FALSE(controller.leaderboard());
        EXPECT_FALSE(controller.globalStats());
    }
    EXPECT_EQ(service.requestCount(), 0u);
}

TEST_F(AccountLeaderboardTest, AFailedLoadKeepsTheBoardBesideItsErrorAndTheNextSuccessClearsIt) {
    auto& controller = signedIn("jana@example.cz");
    usage.setOptedIn(user.userID, true);
    controller.loadLeaderboard();
    settle();
    const auto loaded = controller.leaderboard();
    ASSERT_TRUE(loaded && loaded->optedIn);

    // Opting out changes what a successful load would return, so a board still equal to the loaded
    // one proves that the failed loads did not replace it.
    usage.setOptedIn(user.userID, false);
    service.failNext("/rpc/leaderboard_neighbors", 500, {{"message", "boom"}});
    controller.loadLeaderboard();
    settle();
    EXPECT_EQ(controller.leaderboard(), loaded);
    EXPECT_EQ(controller.leaderboardError(), "Server účtu odpověděl chybou: boom");
    EXPECT_FALSE(controller.leaderboardBusy());
    EXPECT_EQ(controller.error(), std::nullopt);
    // A reply that does not decode shows one fixed text, never the JSON reader's quote of it.
    service.failNextRaw("/rpc/leaderboard_neighbors", 200, R"({"optedIn":true,"neighbors":[{"name":"Jana Nov)");
    // The body breaks off inside a string although the status is 200, so the failure comes from
    // decoding and not from the request.
    controller.loadLeaderboard();
    settle();
    EXPECT_EQ(controller.leaderboard(), loaded);
    EXPECT_EQ(controller.leaderboardError(), std::string(accountReplyUnreadableText));

    controller.loadLeaderboard();
    settle();
    EXPECT_EQ(controller.leaderboard(), (LeaderboardResult{false, std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(controller.leaderboardError(), std::nullopt);
}

TEST_F(AccountLeaderboardTest, AFailedTotalsLoadEmptiesTheTotals) {
    auto& controller = signedIn("jana@example.cz");
    controller.loadGlobalStats();
    settle();
    // Makes sure there are totals to lose; otherwise the empty result below would prove nothing.
    ASSERT_TRUE(controller.globalStats());

    service.failNext("/rpc/global_stats", 500, {{"message", "boom"}});
    controller.loadGlobalStats();
    settle();
    EXPECT_EQ(controller.globalStats(), std::nullopt);
    EXPECT_FALSE(controller.globalStatsBusy());
    EXPECT_EQ(controller.error(), std::nullopt);
}

TEST_F(AccountLeaderboardTest, TheNicknameIsSentCleaned) {
    struct Case {
        std::string typed;
        std::string sent;
    };
    // Digits, marks and emoji go, while hyphens, apostrophes and accented letters stay. The length
    // limit is 15 characters and is applied before the spaces are trimmed: five leading spaces
    // plus ten letters use it up, so the fourth case ends at "j". Neighbouring cases clean to
    // different names, so each one sends a request.
    const std::vector<Case> cases = {
        {"  Jan2   Novák!!  ", "Jan Novák"},
        {"Jo-Ann O'Hara", "Jo-Ann O'Hara"},
        {"Abcdefghijklmnopqrst", "Abcdefghijklmno"},
        {"     Abcdefghijklmno", "Abcdefghij"},
        {"Žofie 🎉", "Žofie"},
    };
    auto& controller = signedIn("jana@example.cz");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::size_t before = nameRequests();
        controller.updateNickname(c.typed);
        settle();
        EXPECT_EQ(nameRequests(), before + 1);
        EXPECT_EQ(storedDisplayName(), c.sent);
    }
}

TEST_F(AccountLeaderboardTest, ANicknameThatCleansToTheCurrentNameOrWhileSignedOutSendsNothing) {
    auto& signedOut = make();
    signedOut.updateNickname("Jana");
    settle();
    EXPECT_EQ(nameRequests(), 0u);

    // The loaded profile has no name yet: one that cleans to nothing is no change.
    auto& controller = signedIn("jana@example.cz");
    // Without a snapshot the current name would count as empty too, and the next check would pass
    // for the wrong reason.
    ASSERT_TRUE(controller.snapshot());
    controller.updateNickname(" 42 !? ");
    settle();
    EXPECT_EQ(nameRequests(), 0u);

    // A sent name becomes the profile's; typing it again sends nothing, clearing it sends.
    controller.updateNickname("Jana");
    settle();
    EXPECT_EQ(nameRequests(), 1u);
    EXPECT_EQ(controller.snapshot()->displayName, "Jana");
    controller.updateNickname(" Jana!! ");
    settle();
    EXPECT_EQ(nameRequests(), 1u);
    // The empty name differs from the current one, so it is sent, and it ends up as no name in
    // both the snapshot and the stored profile.
    controller.updateNickname("");
    settle();
    EXPECT_EQ(nameRequests(), 2u);
    EXPECT_EQ(controller.snapshot()->displayName, std::nullopt);
    EXPECT_EQ(storedDisplayName(), std::nullopt);
}

TEST_F(AccountLeaderboardTest, AFailedNicknamePushIsOnlyLogged) {
    auto& controller = signedIn("jana@example.cz");
    platform::ScopedLogCapture log;
    // The account load has already read the profile, so the next request to this path, the one
    // that fails, is the name change.
    service.failNext("/rest/v1/profiles", 500, {{"message", "boom"}});
    controller.updateNickname("Jana");
    settle();

    // The request reached the service and is counted, though the stored name did not change.
    EXPECT_EQ(nameRequests(), 1u);
    EXPECT_EQ(storedDisplayName(), std::nullopt);
    EXPECT_EQ(controller.error(), std::nullopt);
    std::vector<platform::LogRecord> pushes;
    for (const auto& record : log.records()) {
        // Other records may be captured as well, so only those of the push are kept.
        if (record.message.starts_with("nickname")) pushes.push_back(record);
    }
    // Must be an ASSERT, because the lines below index the first element.
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(pushes[0].level, platform::LogLevel::notice);
    EXPECT_EQ(pushes[0].subsystem, "cz.tavrin.dictation.poc");
    EXPECT_EQ(pushes[0].category, "account");
    EXPECT_EQ(pushes[0].message, "nickname push failed: Server účtu odpověděl chybou: boom");
}

}  // namespace
}  // namespace velmar
