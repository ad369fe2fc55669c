#include "platform/desktop/logind/inhibitor_power_assertions.h"

#include <gtest/gtest.h>

#include "platform/desktop/testing/fake_sleep_inhibitor.h"

namespace platform {
namespace {

TEST(InhibitorPowerAssertionsTest, AnAssertionAgainstIdleSleepHoldsAnIdleSleepBlockUntilReleased) {
    FakeSleepInhibitor inhibitor;
    InhibitorPowerAssertions assertions(inhibitor);
    const auto first = assertions.create(PowerAssertions::preventUserIdleSystemSleep, PowerAssertions::levelOn, "A");
    const auto second = assertions.create(PowerAssertions::preventUserIdleSystemSleep, PowerAssertions::levelOn, "B");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, 0u);
    EXPECT_NE(*first, *second);
    ASSERT_EQ(inhibitor.requests().size(), 2u);
    EXPECT_EQ(inhibitor.requests()[1].what, "sleep:idle");
    EXPECT_EQ(inhibitor.requests()[1].who, "Velmar");
    EXPECT_EQ(inhibitor.requests()[1].why, "B");
    EXPECT_EQ(inhibitor.requests()[1].mode, "block");
    EXPECT_EQ(inhibitor.heldCount(), 2);

    EXPECT_TRUE(assertions.release(*first));
    EXPECT_EQ(inhibitor.heldCount(), 1);
    EXPECT_FALSE(assertions.release(*first)) << "released once";
    EXPECT_FALSE(assertions.release(0));
    EXPECT_TRUE(assertions.release(*second));
    EXPECT_EQ(inhibitor.heldCount(), 0);
}

TEST(InhibitorPowerAssertionsTest, WhatCannotBeHeldFails) {
    FakeSleepInhibitor inhibitor;
    InhibitorPowerAssertions assertions(inhibitor);
    EXPECT_FALSE(assertions.create("PreventUserIdleDisplaySleep", PowerAssertions::levelOn, "A"));
    EXPECT_FALSE(assertions.create(PowerAssertions::preventUserIdleSystemSleep, 0, "A"));
    inhibitor.failure = "Permission denied";
    EXPECT_FALSE(assertions.create(PowerAssertions::preventUserIdleSystemSleep, PowerAssertions::levelOn, "A"));
    EXPECT_TRUE(inhibitor.requests().empty());
}

TEST(InhibitorPowerAssertionsTest, LocksEndWithTheAssertions) {
    FakeSleepInhibitor inhibitor;
    {
        InhibitorPowerAssertions assertions(inhibitor);
        ASSERT_TRUE(assertions.create(PowerAssertions::preventUserIdleSystemSleep, PowerAssertions::levelOn, "A"));
    }
    EXPECT_EQ(inhibitor.heldCount(), 0);
}

}  // namespace
}  // namespace platform
