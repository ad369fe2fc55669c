#include "app/account/account_controller.h"

#include <gtest/gtest.h>

#include "app/account/testing/account_controller_harness.h"

namespace velmar {
namespace {

using accounttest::AccountControllerHarness;

class AccountControllerStartTest : public AccountControllerHarness {};

TEST_F(AccountControllerStartTest, WithoutConfigurationStaysUnconfiguredAndNeverReadsTheSavedSession) {
    storeSession(sessionFor("ana@example.cz"));
    auto& controller = make(std::nullopt);
    EXPECT_EQ(controller.phase(), (AccountPhase{AccountPhase::Kind::unconfigured,
                                                std::string(AccountController::missingConfigMessage)}));
    EXPECT_FALSE(controller.hasClient());
    controller.restoreSession();
    settle();
    EXPECT_FALSE(controller.session());
    EXPECT_EQ(controller.phase().kind, AccountPhase::Kind::unconfigured);
}

}  // namespace
}  // namespace velmar
