/*
 * Runs an AccountController against a loopback account service and checks what signing out,
 * deleting the account, removing a device and loading the account leave behind. A typical test
 * registers this Mac, stores a session, calls restoreSession and waits for the snapshot, then acts
 * and compares controller state, signals and the requests the service received. Replies arrive
 * asynchronously, so settleUntil or settle has to come before checks that depend on them. A gate
 * shared with the service's thread holds one load back, which lets two tests change the user while
 * a snapshot is on its way.
 */
#include <atomic>
#include <functional>
#include <future>
#include <set>
#include <thread>

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "app/account/account_controller.h"
#include "app/account/testing/account_controller_harness.h"
#include "app/stores/usage_store.h"
#include "core/account/account_transport.h"
#include "core/records/local_calendar.h"
#include "platform/defaults/defaults.h"
#include "tests/support/loopback_account_usage.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

using accounttest::AccountControllerHarness;
using Kind = AccountPhase::Kind;

// The account's second computer. Tests register it directly through the client, while the
// controller supplies this Mac's own id.
constexpr const char* otherMac = "0f0e0d0c-0000-4000-8000-000000000001";

class AccountDevicesTest : public AccountControllerHarness {
protected:
    // A test that stops at a failed ASSERT may leave the service's thread waiting in the gate.
    // This destructor runs before the harness's own, so the thread is released before the harness
    // is torn down.
    ~AccountDevicesTest() override { openGate(); }

    // Holds the first avatar sync, the last step of a snapshot load, until opened.
    struct Gate {
        // Has to stay above `opened`, whose initializer takes the future from it.
        std::promise<void> opening;
        std::shared_future<void> opened = opening.get_future().share();
        // Makes opening a one-time act: a second set_value on the same promise throws.
        std::atomic<bool> open{false};
        // Set by the first avatar sync before it waits, so a test that reads true knows the load
        // has reached its last request.
        std::atomic<bool> used{false};
    };

    // A user whose session a previous launch left, with this Mac as the account's active one.
    AuthSession registeredSession(const std::string& email) {
        const AuthSession session = sessionFor(email);
        // An existing controller is kept, so a second user can sign in on the one the first user
        // still occupies.
        if (!account) make();
        registerThisMac(session);
        return session;
    }

    // Signs in as a launch would and waits for the snapshot.
    AuthSession restoredSession(const std::string& email = "ana@example.cz") {
        const AuthSession session = registeredSession(email);
        storeSession(session);
        account->restoreSession();
        // EXPECT rather than ASSERT, because ASSERT can only be used in a function returning void.
        EXPECT_TRUE(settleUntil([&] { return account->snapshot().has_value(); }));
        // The load publishes the snapshot before it starts its two loops and the history and usage
        // syncs; their requests should be in before a test counts any.
        settle();
        return session;
    }

    // The method matters because listing the devices and removing one use the same path, the first
    // with GET and the second with DELETE.
    std::size_t requestsTo(const std::string& suffix, const std::string& method) const {
        std::size_t count = 0;
        for (const auto& request : service.requestsTo(suffix)) count += request.method == method;
        return count;
    }

    // The result is empty both without a snapshot and with an empty device list, so a test that
    // cares about the difference checks snapshot() as well.
    static std::set<std::string> deviceIDs(const AccountController& controller) {
        std::set<std::string> ids;
        if (controller.snapshot()) {
            for (const auto& device : controller.snapshot()->devices) ids.insert(device.id);
        }
        return ids;
    }

    // The service answers nothing else while the gate holds its thread.
    void closeGate() {
        // The handler holds its own reference to the gate, so the gate lives as long as the
        // handler does.
        service.onProcedure("sync_my_avatar", [gate = gate_](const testsupport::AccountServiceCall&) {
            // exchange returns the old value: the first call gets false and waits, later ones get
            // true and answer at once.
            if (!gate->used.exchange(true)) gate->opened.wait();
            return testsupport::AccountServiceReply::ok(nullptr);
        });
    }
    void openGate() {
        // Can be called repeatedly: expectFirstSnapshotDropped opens the gate and the destructor
        // does so again. An exception from a second set_value would end the process there, since
        // destructors are noexcept.
        if (!gate_->open.exchange(true)) gate_->opening.set_value();
    }

    // Lets the first snapshot load of ana come back from the service, then runs `meanwhile` before
    // the load sees it. No snapshot of ana is ever published; one of the user that `meanwhile`
    // signs in, if any, is.
    void expectFirstSnapshotDropped(const std::function<std::optional<std::string>()>& meanwhile) {
        // The order is what creates the race: the gate closes before the load starts, `used` shows
        // the load is held, and opening it lets the result reach the main queue, where it stays
        // unrun while `meanwhile` changes the account.
        closeGate();
        const AuthSession first = registeredSession("ana@example.cz");
        // Read up front, because after `meanwhile` the controller has no user or a different one.
        // The check on the published lists relies on the id differing between users.
        const std::string firstMac = account->deviceRegistration(first.userID).id;
        std::vector<std::set<std::string>> published;
        // Records every change, not just the final state, so a snapshot that was shown briefly and
        // then replaced is caught too. A change to no snapshot adds an empty set, which passes.
        const auto watching = QObject::connect(account.get(), &AccountController::snapshotChanged,
                                               [&] { published.push_back(deviceIDs(*account)); });
        storeSession(first);
        account->restoreSession();
        ASSERT_TRUE(settleUntil([&] { return gate_->used.load(); }));
        openGate();
        ASSERT_TRUE(waitForPost());
        const std::optional<std::string> now = meanwhile();
        if (now) {
            ASSERT_TRUE(settleUntil([&] { return account->snapshot().has_value(); }));
        }
        settle();
        // The slot writes to a local vector, so it must not outlive this function.
        QObject::disconnect(watching);
        for (const auto& ids : published) EXPECT_EQ(ids.count(firstMac), 0u);
        // `now` is the user expected to be signed in; without one, the session must be gone as
        // well.
        EXPECT_EQ(account->session() ? std::optional(account->session()->userID) : std::nullopt, now);
    }

    // Waits, without running it, until work arrives on the main queue.
    bool waitForPost() {
        // Real time, not the time that advance() moves: the work arrives from another thread.
        // Giving up after ten seconds turns a lost reply into a failure instead of a hang.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (queue.pendingCount() == 0) {
            if (std::chrono::steady_clock::now() > limit) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // A speech-token function that always issues a token.
    void issueSpeechTokens() {
        service.onFunction("stt-token", [](const testsupport::AccountServiceCall& call) {
            // The provider is echoed from the request, or left empty if the request has none.
            return testsupport::AccountServiceReply::ok({{"access_token", "stt-access"},
                                                         {"expires_in", 600},
                                                         {"provider", call.params.value("provider", "")},
                                                         {"session_id", "5b0c7a4e-3c1d-4f7a-9a51-8d1e2f3a4b5c"}});
        });
    }

    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

TEST_F(AccountDevicesTest, SignOutEndsTheAccountHereAndTheSessionAtTheService) {
    // Short enough that the 600 seconds advanced after the sign-out would reach a renewal still
    // pending.
    service.setAccessTokenLifetime(std::chrono::seconds(600));
    issueSpeechTokens();
    const AuthSession session = restoredSession();
    account->startDeviceCheck();
    account->sttTokens()->keepWarm("soniox");
    advance(0);
    ASSERT_TRUE(settleUntil([&] { return account->sttTokens()->cached("soniox").has_value(); }));
    // Set only now because the account load removes this key itself; set earlier, its absence
    // would prove nothing about the sign-out.
    defaults.setValue("historyLastPull", 1.0);
    const auto refreshes = requestsTo("/auth/v1/token", "POST");
    const auto registrations = requestsTo("/rest/v1/rpc/register_own_device", "POST");

    account->signOut();
    EXPECT_EQ(account->phase(), (AccountPhase{Kind::signedOut, {}}));
    EXPECT_FALSE(account->session());
    EXPECT_FALSE(account->snapshot());
    EXPECT_EQ(account->notice(), AccountController::signedOutNotice);
    EXPECT_FALSE(storedSession());
    EXPECT_FALSE(defaults.value("historyLastPull"));
    EXPECT_FALSE(account->sttTokens()->cached("soniox"));
    EXPECT_EQ(account->oauthState(), AccountController::OAuthState::idle());
    EXPECT_FALSE(account->pendingPKCE());
    // The local reset is complete when signOut returns, but the session's end at the service is a
    // request still under way, so this one is waited for.
    ASSERT_TRUE(settleUntil([&] { return service.liveSessionCount(session.userID) == 0; }));

    // Neither the renewal timer nor the device check outlives the account.
    advance(600);
    EXPECT_EQ(requestsTo("/auth/v1/token", "POST"), refreshes);
    EXPECT_EQ(requestsTo("/rest/v1/rpc/register_own_device", "POST"), registrations);

    // Signed in again, the Mac is checked by one loop only.
    restoredSession();
    // The load has already started the check, so this second start must add no loop. Over 60
    // seconds one loop registers once; two would make it `again + 2`.
    account->startDeviceCheck();
    const auto again = requestsTo("/rest/v1/rpc/register_own_device", "POST");
    advance(60);
    EXPECT_EQ(requestsTo("/rest/v1/rpc/register_own_device", "POST"), again + 1);
}

// The client outlives the sign-out, so the second call passes the guard and resets and announces
// again. With no session kept, it sends no second logout.
TEST_F(AccountDevicesTest, ASecondSignOutResetsAgainWithNoSessionToEnd) {
    restoredSession();
    QSignalSpy notices(account.get(), &AccountController::noticeChanged);
    QSignalSpy phases(account.get(), &AccountController::phaseChanged);
    account->signOut();
    settle();
    account->signOut();
    settle();
    EXPECT_EQ(notices.count(), 2);
    EXPECT_EQ(phases.count(), 2);
    EXPECT_EQ(account->notice(), AccountController::signedOutNotice);
    EXPECT_EQ(requestsTo("/auth/v1/logout", "POST"), 1u);
}

TEST_F(AccountDevicesTest, WithoutAnAccountServiceTheAccountOperationsChangeNothing) {
    const std::pair<const char*, std::function<void(AccountController&)>> operations[] = {
        {"signOut", [](AccountController& controller) { controller.signOut(); }},
        {"deleteAccount", [](AccountController& controller) { controller.deleteAccount(); }},
        {"removeDevice", [](AccountController& controller) { controller.removeDevice(otherMac); }},
    };
    for (const auto& [name, operation] : operations) {
        // A controller without a client, built anew for each operation so that no signal or state
        // carries over from the one before.
        auto& controller = make(std::nullopt);
        QSignalSpy phases(&controller, &AccountController::phaseChanged);
        QSignalSpy notices(&controller, &AccountController::noticeChanged);
        QSignalSpy busy(&controller, &AccountController::busyChanged);
        operation(controller);
        settle();
        EXPECT_EQ(phases.count() + notices.count() + busy.count(), 0) << name;
        EXPECT_FALSE(controller.notice()) << name;
        EXPECT_EQ(controller.phase().kind, Kind::unconfigured) << name;
    }
    EXPECT_EQ(service.requestCount(), 0u);
}

TEST_F(AccountDevicesTest, DeletingTheAccountRemovesTheUserAndSignsOut) {
    const AuthSession session = restoredSession();
    account->deleteAccount();
    // Already true when the call returns, which is what lets a second operation be refused at
    // once.
    EXPECT_TRUE(account->busy());
    ASSERT_TRUE(settleUntil([&] { return !account->busy(); }));
    EXPECT_TRUE(devices.isDeleted(session.userID));
    EXPECT_FALSE(service.user(session.userID));
    EXPECT_EQ(account->phase().kind, Kind::signedOut);
    EXPECT_FALSE(account->session());
    EXPECT_FALSE(storedSession());
    EXPECT_EQ(account->notice(), AccountController::deletedNotice);
    EXPECT_FALSE(account->error());
}

TEST_F(AccountDevicesTest, AFailedDeletionKeepsTheAccountAndShowsWhy) {
    const AuthSession session = restoredSession();
    // The failure leaves the deletion's coroutine before resetLocalAccount is reached, so session,
    // phase and stored item all stay.
    service.dropNext("/rest/v1/rpc/delete_own_account");
    account->deleteAccount();
    ASSERT_TRUE(settleUntil([&] { return !account->busy(); }));
    EXPECT_EQ(account->error(), accountServiceUnreachableText);
    EXPECT_EQ(account->session(), session);
    EXPECT_EQ(account->phase().kind, Kind::signedIn);
    EXPECT_TRUE(storedSession());
    EXPECT_FALSE(account->notice());
}

TEST_F(AccountDevicesTest, ARemovedDeviceLeavesTheListWithoutAReload) {
    const AuthSession first = registeredSession("ana@example.cz");
    account->client()->registerDevice(first, DeviceRegistration{otherMac, "notebook", "1.4.0"}, true);
    // Registers this Mac again after the other one. Without that step the load would find it
    // displaced, as in AMacDisplacedAtRegistrationIsSignedOutBeforeTheSnapshotLoads.
    restoredSession("ana@example.cz");
    const std::string here = account->currentDeviceID();
    ASSERT_EQ(deviceIDs(*account), (std::set<std::string>{here, otherMac}));
    const auto loads = requestsTo("/rest/v1/devices", "GET");

    account->removeDevice(otherMac);
    ASSERT_TRUE(settleUntil([&] { return !account->busy(); }));
    EXPECT_EQ(deviceIDs(*account), std::set<std::string>{here});
    // An unchanged GET count shows the list was trimmed locally, while the row count below shows
    // the service removed the device as well.
    EXPECT_EQ(requestsTo("/rest/v1/devices", "GET"), loads);
    EXPECT_EQ(service.rows("devices", first.userID).size(), 1u);
    EXPECT_FALSE(account->error());
}

TEST_F(AccountDevicesTest, AFailedRemovalKeepsTheListAndShowsWhy) {
    const AuthSession first = registeredSession("ana@example.cz");
    account->client()->registerDevice(first, DeviceRegistration{otherMac, "notebook", "1.4.0"}, true);
    restoredSession("ana@example.cz");
    const auto before = account->snapshot();
    // Set after the load has settled, so the dropped request is the removal and not the load's own
    // device list.
    service.dropNext("/rest/v1/devices");
    account->removeDevice(otherMac);
    ASSERT_TRUE(settleUntil([&] { return !account->busy(); }));
    EXPECT_EQ(account->error(), accountServiceUnreachableText);
    EXPECT_EQ(account->snapshot(), before);
}

TEST_F(AccountDevicesTest, WhileAnOperationRunsFurtherOnesAreIgnored) {
    const AuthSession first = registeredSession("ana@example.cz");
    account->client()->registerDevice(first, DeviceRegistration{otherMac, "notebook", "1.4.0"}, true);
    restoredSession("ana@example.cz");
    const std::string here = account->currentDeviceID();

    account->removeDevice(otherMac);
    ASSERT_TRUE(account->busy());
    account->removeDevice(here);
    account->deleteAccount();
    ASSERT_TRUE(settleUntil([&] { return !account->busy(); }));
    // Time for a queued operation to show itself: the two calls must be discarded, not postponed
    // until the first one ends.
    settle();
    EXPECT_EQ(requestsTo("/rest/v1/devices", "DELETE"), 1u);
    EXPECT_EQ(requestsTo("/rest/v1/rpc/delete_own_account", "POST"), 0u);
    EXPECT_EQ(deviceIDs(*account), std::set<std::string>{here});
    EXPECT_EQ(account->phase().kind, Kind::signedIn);
}

TEST_F(AccountDevicesTest, TheCurrentDeviceIsTheOneTheRegistrationSends) {
    make();
    EXPECT_EQ(account->currentDeviceID(), "");
    restoredSession();
    // The last registration is the one compared, as more than one may have been sent by now.
    const auto sent = service.requestsTo("/rest/v1/rpc/register_own_device");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(account->currentDeviceID(), sent.back().jsonBody().at("p_device").get<std::string>());
    EXPECT_EQ(deviceIDs(*account), std::set<std::string>{account->currentDeviceID()});
    account->signOut();
    EXPECT_EQ(account->currentDeviceID(), "");
}

TEST_F(AccountDevicesTest, AFailedRegistrationStillLoadsTheSnapshotButAFailedSnapshotDoesNot) {
    struct Case {
        const char* name;
        std::function<void(testsupport::LoopbackAccountService&)> script;
        std::string error;
        bool snapshot;
    };
    // The first three fail at registration with something other than a displacement, so the load
    // reports the error and goes on to the snapshot. Two of them answer with status 200, so the
    // refusal can only be read from the body. The last fails at the snapshot itself, which ends
    // the load.
    const Case cases[] = {
        {"network", [](auto& s) { s.dropNext("/rest/v1/rpc/register_own_device"); }, accountServiceUnreachableText,
         true},
        {"conflict", [](auto& s) { s.failNext("/rest/v1/rpc/register_own_device", 200, {{"error", "invalid_device"}}); },
         DeviceIDConflict::description(), true},
        {"unconfirmed", [](auto& s) { s.failNext("/rest/v1/rpc/register_own_device", 200, {{"allowed", false}}); },
         "Registraci tohoto počítače se nepodařilo ověřit.", true},
        {"snapshot", [](auto& s) { s.dropNext("/rest/v1/devices"); }, accountServiceUnreachableText, false},
    };
    for (const auto& [name, script, error, loaded] : cases) {
        // A new controller for each case, since an error left from the previous one would satisfy
        // the wait below at once.
        account.reset();
        const AuthSession session = registeredSession(std::string(name) + "@example.cz");
        storeSession(session);
        // Scripted only after this Mac is registered, so that the failure meets the load's own
        // request.
        script(service);
        account->restoreSession();
        ASSERT_TRUE(settleUntil([&] { return account->error().has_value(); })) << name;
        // A registration error is set before the snapshot is even requested, so the wait above can
        // end too early to judge the snapshot.
        settle();
        EXPECT_EQ(account->error(), error) << name;
        EXPECT_EQ(account->snapshot().has_value(), loaded) << name;
        EXPECT_EQ(account->phase().kind, Kind::signedIn) << name;
    }
}

TEST_F(AccountDevicesTest, ASnapshotThatArrivesAfterSignOutIsDropped) {
    // Signing out cancels the load, which then stops at its check after the wait, before
    // setSnapshot.
    expectFirstSnapshotDropped([this] {
        account->signOut();
        return std::optional<std::string>();
    });
    EXPECT_FALSE(account->snapshot());
}

TEST_F(AccountDevicesTest, ASnapshotThatArrivesAfterAnotherUserSignedInIsDropped) {
    expectFirstSnapshotDropped([this] {
        // The first user is never signed out here: the second takes over the same controller, and
        // the gate, open by now, lets that user's load through.
        const AuthSession other = registeredSession("bea@example.cz");
        storeSession(other);
        account->restoreSession();
        return std::optional<std::string>(other.userID);
    });
    EXPECT_EQ(deviceIDs(*account), std::set<std::string>{account->currentDeviceID()});
}

TEST_F(AccountDevicesTest, AMacDisplacedAtRegistrationIsSignedOutBeforeTheSnapshotLoads) {
    const AuthSession session = sessionFor("ana@example.cz");
    // registeredSession is avoided because it would register this Mac, and the other one has to be
    // the active device when the load begins.
    make();
    account->client()->registerDevice(session, DeviceRegistration{otherMac, "notebook", "1.4.0"}, true);
    storeSession(session);
    account->restoreSession();
    ASSERT_TRUE(settleUntil([&] { return account->phase().kind == Kind::signedOut; }));
    EXPECT_EQ(account->notice(), DeviceDisplaced::description());
    EXPECT_FALSE(account->error());
    EXPECT_FALSE(storedSession());
    ASSERT_TRUE(settleUntil([&] { return service.liveSessionCount(session.userID) == 0; }));
    settle();
    EXPECT_FALSE(account->snapshot());
    // The load returns as soon as it is displaced, so the device list is never asked for.
    EXPECT_EQ(requestsTo("/rest/v1/devices", "GET"), 0u);
}


// Once the snapshot is in, the account's background work starts for its user.
TEST_F(AccountDevicesTest, TheLoadedAccountStartsItsBackgroundWork) {
    testsupport::LoopbackAccountUsage usageService(service);
    testsupport::TempDir folder;
    // Both job runners call the job on the spot, so the store's work is done when its calls
    // return.
    UsageStore usage(folder.path() / "usage", LocalCalendar::forZone("UTC"), [](UsageStore::Job job) { job(); },
                     [](UsageStore::Job job) { job(); });
    // Put there for the load to remove. No history store is connected, so syncHistory returns
    // early and writes no new cursor.
    defaults.setValue("historyLastPull", 100.0);
    make();
    // Has to precede the sign-in: the load switches the usage store to the user only if one is set
    // by then.
    account->setUsage(&usage);
    const AuthSession session = restoredSession();

    EXPECT_FALSE(defaults.value("historyLastPull")) << "the next history sync pulls everything";
    EXPECT_EQ(usage.currentKey(), session.userID);
    EXPECT_EQ(usageService.backfillCount(session.userID), 1);
    EXPECT_EQ(requestsTo("/rest/v1/usage_daily", "GET"), 1u);
    EXPECT_EQ(requestsTo("/rest/v1/rpc/my_notifications", "POST"), 1u);
    // The settings path may be read for other reasons too, so the request is recognized by the
    // column it selects.
    bool scopeRead = false;
    for (const auto& request : service.requestsTo("/rest/v1/user_settings")) {
        scopeRead = scopeRead || request.queryValue("select") == "overview_scope";
    }
    EXPECT_TRUE(scopeRead) << "the automatic weekly overviews look at the scope first";

    const auto registrations = requestsTo("/rest/v1/rpc/register_own_device", "POST");
    advance(AccountController::deviceCheckInterval);
    EXPECT_EQ(requestsTo("/rest/v1/rpc/register_own_device", "POST"), registrations + 1) << "the device check runs";

    account->signOut();
    // The sign-out hands the store no user, which takes it back to its local key.
    EXPECT_EQ(usage.currentKey(), "local");
}

}  // namespace
}  // namespace velmar
