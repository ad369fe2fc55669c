#include <memory>

#include <QObject>
#include <gtest/gtest.h>

#include "app/account/account_controller.h"
#include "app/account/testing/account_controller_harness.h"
#include "tests/support/loopback_account_weekly_overview.h"

namespace velmar {
namespace {

using accounttest::AccountControllerHarness;

class AccountWatchTest : public AccountControllerHarness {};

// The settings' privacy pane follows the account through one callback.
TEST_F(AccountWatchTest, AWatcherHearsEachChangeThePrivacyPaneShowsUntilItsContextGoes) {
    testsupport::LoopbackAccountWeeklyOverview weekly{service};
    auto& controller = make();
    auto context = std::make_unique<QObject>();
    auto gone = std::make_unique<QObject>();
    int heard = 0;
    int heardByGone = 0;
    controller.watch(context.get(), [&] { ++heard; });
    controller.watch(gone.get(), [&] { ++heardByGone; });
    gone.reset();

    restoreSignedIn("ana@example.cz");
    EXPECT_GT(heard, 0);
    ASSERT_TRUE(controller.phase().isSignedIn());

    // The scope's load: its busy flag on and off, and the scope.
    heard = 0;
    controller.loadOverviewScope();
    EXPECT_TRUE(controller.overviewScopeBusy());
    ASSERT_TRUE(settleUntil([&] { return !controller.overviewScopeBusy(); }));
    EXPECT_GE(heard, 3);

    // The deletion: the busy flag and the phase it ends in.
    heard = 0;
    controller.deleteAccount();
    EXPECT_EQ(heard, 1);
    ASSERT_TRUE(settleUntil([&] { return !controller.busy(); }));
    EXPECT_EQ(controller.phase().kind, AccountPhase::Kind::signedOut);
    EXPECT_GE(heard, 3);

    EXPECT_EQ(heardByGone, 0);
}

}  // namespace
}  // namespace velmar
