#include "platform/desktop/systemd/systemd_daemon_service.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/desktop/dbus/testing/session_bus_stand_in.h"

namespace platform {
namespace {

const std::string plist = "cz.tavrin.test.awake.plist";
const std::string unit = "cz.tavrin.test.awake.socket";

class SystemdDaemonServiceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(startOnSessionBus("velmar-fake-systemd", address_, systemd_)); }

    void send(const std::string& command) { ASSERT_EQ(systemd_->command(command), "ok") << command; }

    std::string address_;
    std::optional<DesktopAppProcess> systemd_;
};

TEST_F(SystemdDaemonServiceTest, UnitFileStatesMapToStatuses) {
    SystemdDaemonService service(address_);
    EXPECT_EQ(service.status(plist), DaemonServiceStatus::notFound) << "no such unit";
    struct Case {
        std::string state;
        DaemonServiceStatus status;
    };
    for (const Case& c : {Case{"enabled", DaemonServiceStatus::enabled},
                          Case{"enabled-runtime", DaemonServiceStatus::enabled},
                          Case{"static", DaemonServiceStatus::enabled},
                          Case{"indirect", DaemonServiceStatus::enabled},
                          Case{"linked", DaemonServiceStatus::enabled},
                          Case{"disabled", DaemonServiceStatus::notRegistered},
                          Case{"masked", DaemonServiceStatus::requiresApproval},
                          Case{"bad", DaemonServiceStatus::notFound}}) {
        send("unit " + unit + " " + c.state);
        EXPECT_EQ(service.status(plist), c.status) << c.state;
    }
    EXPECT_EQ(service.status("cz.tavrin.test.awake"), DaemonServiceStatus::notFound) << "not a service description";
}

TEST_F(SystemdDaemonServiceTest, RegisterEnablesAndStartsTheSocketWithoutAskingForAPassword) {
    send("unit " + unit + " disabled");
    SystemdDaemonService service(address_);
    ASSERT_EQ(service.status(plist), DaemonServiceStatus::notRegistered);
    service.registerService(plist);
    EXPECT_EQ(service.status(plist), DaemonServiceStatus::enabled);
    EXPECT_EQ(systemd_->command("calls"),
              "calls EnableUnitFiles:" + unit + ":0,StartUnit:" + unit + ":0");
}

TEST_F(SystemdDaemonServiceTest, ARefusalForAuthorizationNeedsApprovalUntilTheUnitIsEnabled) {
    for (const std::string error :
         {"org.freedesktop.DBus.Error.AccessDenied", "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired"}) {
        SCOPED_TRACE(error);
        send("unit " + unit + " disabled");
        send("refuse " + error);
        SystemdDaemonService service(address_);
        try {
            service.registerService(plist);
            ADD_FAILURE() << "registered";
        } catch (const DaemonServiceError& failure) {
            EXPECT_STREQ(failure.localizedDescription(), "Access denied");
        }
        EXPECT_EQ(service.status(plist), DaemonServiceStatus::requiresApproval);

        send("unit " + unit + " enabled");
        EXPECT_EQ(service.status(plist), DaemonServiceStatus::enabled) << "an administrator enabled it";
        send("unit " + unit + " disabled");
        EXPECT_EQ(service.status(plist), DaemonServiceStatus::notRegistered);
    }
}

TEST_F(SystemdDaemonServiceTest, RegisteringAMissingUnitFailsAndLeavesItNotFound) {
    SystemdDaemonService service(address_);
    EXPECT_THROW(service.registerService(plist), DaemonServiceError);
    EXPECT_EQ(service.status(plist), DaemonServiceStatus::notFound);
    EXPECT_THROW(service.registerService("no-description"), DaemonServiceError);
}

}  // namespace
}  // namespace platform
