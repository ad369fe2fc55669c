#include "platform/desktop/logind/logind_sleep_inhibitor.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/desktop/dbus/testing/session_bus_stand_in.h"
#include "platform/desktop/logind/testing/fake_logind.h"

namespace platform {
namespace {

class LogindSleepInhibitorDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(readSessionBusAddress(busAddress));
        std::string problem;
        auto started = FakeLogind::start(problem);
        ASSERT_TRUE(started) << problem;
        logind.emplace(std::move(*started));
    }

    std::string busAddress;
    std::optional<FakeLogind> logind;
};

TEST_F(LogindSleepInhibitorDesktopTest, ALockLastsUntilReleasedOrDestroyed) {
    LogindSleepInhibitor inhibitor(busAddress);
    InhibitorLock lock = inhibitor.inhibit("sleep:idle", "Velmar", "Velmar: Nespi", "block");
    EXPECT_TRUE(lock.held());
    ASSERT_TRUE(logind->waitForHeld(1));
    EXPECT_EQ(logind->held(), "held 1 sleep%3Aidle|Velmar|Velmar%3A%20Nespi|block");
    lock.release();
    EXPECT_TRUE(logind->waitForHeld(0));

    {
        InhibitorLock second = inhibitor.inhibit("sleep", "Velmar", "test", "delay");
        ASSERT_TRUE(logind->waitForHeld(1));
    }
    EXPECT_TRUE(logind->waitForHeld(0));
}

TEST_F(LogindSleepInhibitorDesktopTest, LogindsRefusalComesWithItsOwnMessage) {
    ASSERT_TRUE(logind->command("fail org.freedesktop.DBus.Error.AccessDenied Permission%20denied%20by%20policy"));
    LogindSleepInhibitor inhibitor(busAddress);
    try {
        inhibitor.inhibit("sleep:idle", "Velmar", "Velmar: Nespi", "block");
        FAIL() << "the lock was taken";
    } catch (const InhibitError& error) {
        EXPECT_STREQ(error.what(), "Permission denied by policy");
    }
    ASSERT_TRUE(logind->command("succeed"));
    EXPECT_TRUE(inhibitor.inhibit("sleep:idle", "Velmar", "again", "block").held());
}

TEST_F(LogindSleepInhibitorDesktopTest, TheConsoleUserIsThatOfSeat0sActiveSession) {
    EXPECT_EQ(logindConsoleUser(busAddress), std::nullopt);
    ASSERT_TRUE(logind->command("console-user " + std::to_string(::getuid())));
    EXPECT_EQ(logindConsoleUser(busAddress), ::getuid());
    logind.reset();
    EXPECT_EQ(logindConsoleUser(busAddress), std::nullopt);
}

}  // namespace
}  // namespace platform
