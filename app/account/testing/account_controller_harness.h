#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/account/account_controller.h"
#include "platform/concurrency/main_queue.h"
#include "platform/concurrency/manual_clock.h"
#include "platform/concurrency/manual_scheduler.h"
#include "platform/defaults/defaults.h"
#include "platform/secrets/in_memory_secret_store.h"
#include "speech/credentials/keychain_store.h"
#include "tests/support/loopback_account_devices.h"
#include "tests/support/loopback_account_service.h"
#include "tests/support/queue_settling.h"

namespace velmar::accounttest {

// The account controller against a loopback account service over real HTTP, on manual time: the
// controller, the service and the tokens it issues share one manual clock. Worker threads make
// the HTTP calls; `settle()` runs the main queue until nothing more arrives.
class AccountControllerHarness : public ::testing::Test {
protected:
    // 2026-12-28T09:00:00Z.
    static constexpr std::chrono::system_clock::time_point start{std::chrono::seconds(1798448400)};

    AccountControllerHarness() = default;
    ~AccountControllerHarness() override {
        account.reset();
        queue.drain();
    }

    SupabaseConfigResult configured() const { return SupabaseConfig{service.baseURL(), service.publishableKey()}; }

    AccountController& make() { return make(std::optional<SupabaseConfigResult>(configured())); }
    AccountController& make(std::optional<SupabaseConfigResult> config) {
        account = makeController(std::move(config), defaults, secrets);
        return *account;
    }

    // A controller on the shared service, clock and main queue with defaults, a secret store and
    // optionally a transport of its own: another Mac of the same user, say.
    std::unique_ptr<AccountController> makeController(std::optional<SupabaseConfigResult> config,
                                                      UserDefaults& ownDefaults,
                                                      std::shared_ptr<platform::InMemorySecretStore> ownSecrets,
                                                      std::shared_ptr<const AccountTransport> transport = nullptr) {
        return std::make_unique<AccountController>(AccountController::Services{
            .config = std::move(config),
            .transport = std::move(transport),
            .keychain = KeychainStore(std::move(ownSecrets)),
            .defaults = ownDefaults,
            .scheduler = scheduler,
            .clock = clock,
            .mainQueue = queue,
            .openBrowser =
                [this](const std::string& url) {
                    openedURLs.push_back(url);
                    return !browserRefuses;
                },
            .hostName = hostName,
            .appVersion = appVersion,
            .developerEmail = developerEmail,
        });
    }

    // Runs the main queue until the controller's request is over and the queue then stays empty
    // for a short real while (workers post into it). A quiet pause alone is not enough on a
    // loaded machine: a slow reply comes after it.
    void settle(std::chrono::milliseconds quiet = std::chrono::milliseconds(40)) {
        testsupport::settleQueueUntil(queue, [&] { return !working(); });
        testsupport::settleQueue(queue, quiet);
    }
    // Whether work the test waits for still runs: the controller's request. A fixture that runs
    // more (other computers, their syncs) adds what it runs.
    virtual bool working() const { return account && account->busy(); }

    // Runs the main queue until the condition holds (false when 10 s of real time pass first).
    template <class Condition>
    bool settleUntil(Condition condition) {
        return testsupport::settleQueueUntil(queue, std::move(condition));
    }

    // Moves manual time on, running the timers that fall due and then what they start.
    void advance(double seconds) {
        scheduler.advance(platform::durationFromSeconds(seconds));
        settle();
    }

    // The session renewals the service was asked for.
    std::size_t refreshRequests() const {
        std::size_t count = 0;
        for (const auto& request : service.requestsTo("/auth/v1/token")) {
            if (request.queryValue("grant_type") == "refresh_token") ++count;
        }
        return count;
    }

    // A user of the service with a live session issued now.
    AuthSession sessionFor(const std::string& email) {
        const auto user = service.addUser(email);
        const auto issued = service.issueSession(user.id);
        return AuthSession{issued.accessToken, issued.refreshToken, issued.expiresAt, issued.userID, issued.email};
    }

    // Makes this Mac the account's active one, as the sign-in that made the session did; the
    // controller must exist (its device identifier is the one registered).
    void registerThisMac(const AuthSession& session) {
        account->client()->registerDevice(session, account->deviceRegistration(session.userID), true);
    }

    // Runs the main queue until the account load has published the snapshot, then until quiet: the
    // load's own syncs are over before the test goes on.
    void settleAccountLoad() {
        settleUntil([&] { return account && account->snapshot().has_value(); });
        settle();
    }

    // Signs in as a launch with a saved session does, this Mac being the account's active one.
    AuthSession restoreSignedIn(const std::string& email = "ana@example.cz") {
        const AuthSession session = sessionFor(email);
        if (!account) make();
        registerThisMac(session);
        storeSession(session);
        account->restoreSession();
        settleAccountLoad();
        return session;
    }

    // What a previous launch left in the secret store.
    void storeSession(const AuthSession& session) {
        KeychainStore(secrets).save(nlohmann::json(session).dump(), AccountController::sessionItem);
    }
    std::optional<std::string> storedSession() const {
        return KeychainStore(secrets).read(AccountController::sessionItem, {});
    }

    // The service's clock runs this far ahead of the computers' manual clock (behind when negative):
    // its tokens and the stamps of its rows follow it.
    void setServiceClockOffset(std::chrono::seconds offset) { serviceClockOffset_ = offset.count(); }

    platform::ManualClock clock{start};
    platform::ManualScheduler scheduler{clock};
    platform::ManualMainQueue queue;
    platform::InMemoryDefaults defaults;
    std::shared_ptr<platform::InMemorySecretStore> secrets = std::make_shared<platform::InMemorySecretStore>();
    std::atomic<std::int64_t> serviceClockOffset_{0};
    testsupport::LoopbackAccountService service{testsupport::LoopbackAccountServiceOptions{
        .now = [this] { return clock.wallNow() + std::chrono::seconds(serviceClockOffset_.load()); }}};
    testsupport::LoopbackAccountDevices devices{service};

    std::vector<std::string> openedURLs;
    bool browserRefuses = false;
    std::string hostName = "pracovna";
    std::optional<std::string> appVersion = std::string("1.4.0");
    std::string developerEmail = "vyvojar@example.cz";

    std::unique_ptr<AccountController> account;
};

}  // namespace velmar::accounttest
