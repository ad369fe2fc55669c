#pragma once

// Header-only: the library glob takes every .cpp.

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/account/account_controller.h"
#include "app/controller/testing/app_controller_harness.h"
#include "app/workspace/workspace_navigation.h"
#include "tests/support/loopback_account_service.h"
#include "tests/support/queue_settling.h"

namespace velmar::settingstest {

// The controller over its fakes with a navigation for the settings modal; on request the real
// account controller, signed in against a loopback account service on the same manual time.
class SettingsModalHarness : public controllertest::AppControllerHarness {
protected:
    static constexpr const char* developerEmail = "vyvojar@example.cz";

    ~SettingsModalHarness() override {
        controller.reset();
        realAccount.reset();
        queue.drain();
    }

    // Before make(): the account controller, signed in as `email` from a session a previous
    // launch kept.
    void signIn(const std::string& email) {
        realAccount = std::make_unique<AccountController>(AccountController::Services{
            .config = SupabaseConfigResult(SupabaseConfig{service.baseURL(), service.publishableKey()}),
            .transport = nullptr,
            .keychain = KeychainStore(keychainStore),
            .defaults = defaults,
            .scheduler = scheduler,
            .clock = clock,
            .mainQueue = queue,
            .openBrowser = [](const std::string&) { return false; },
            .hostName = "pracovna",
            .appVersion = std::string("1.4.0"),
            .developerEmail = developerEmail,
        });
        accountOverride = realAccount.get();
        const auto user = service.addUser(email);
        const auto issued = service.issueSession(user.id);
        const AuthSession session{issued.accessToken, issued.refreshToken, issued.expiresAt, issued.userID,
                                  issued.email};
        KeychainStore(keychainStore).save(nlohmann::json(session).dump(), AccountController::sessionItem);
        realAccount->restoreSession();
    }

    testsupport::LoopbackAccountService service{
        testsupport::LoopbackAccountServiceOptions{.now = [this] { return clock.wallNow(); }}};
    std::unique_ptr<AccountController> realAccount;
    WorkspaceNavigation navigation;
};

}  // namespace velmar::settingstest
