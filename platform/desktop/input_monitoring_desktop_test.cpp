#include "platform/desktop/input_monitoring.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace platform {
namespace {

TEST(InputMonitoringDesktopTest, TheSessionsDisplayOffersXInput2) {
    const char* display = std::getenv("DISPLAY");
    ASSERT_NE(display, nullptr) << "needs with-desktop-session";
    EXPECT_TRUE(XInputMonitoring().canListen());
    EXPECT_TRUE(XInputMonitoring(display).canListen());
}

TEST(InputMonitoringDesktopTest, ADisplayThatDoesNotExistCannotBeListenedTo) {
    XInputMonitoring monitoring(":987654");
    EXPECT_FALSE(monitoring.canListen());
    EXPECT_FALSE(monitoring.canListen());
}

}  // namespace
}  // namespace platform
