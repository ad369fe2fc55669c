/*
 * Runs UPowerPowerSources against a fake UPower service on a session bus. Each test gets its own
 * service from SetUp, changes its devices through text commands and compares what descriptions()
 * returns. In a device command the name is followed by the type, whether it supplies the machine,
 * the state and the percentage.
 */
#include "platform/desktop/upower/upower_power_sources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/desktop/dbus/testing/session_bus_stand_in.h"

namespace platform {
namespace {

// UPower's numbers: Type 1 line power, 2 battery, 5 mouse; State 1 charging, 2 discharging,
// 4 fully charged, 6 pending discharge.
class UPowerPowerSourcesTest : public ::testing::Test {
protected:
    // The helper's own assertions only leave the helper; the macro makes a failure there end SetUp
    // as well.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(startOnSessionBus("velmar-fake-upower", address_, upower_)); }

    void set(const std::string& command) { ASSERT_EQ(upower_->command(command), "ok") << command; }

    std::string address_;
    std::optional<DesktopAppProcess> upower_;
};

PowerSourceDescription described(std::string_view state, int current) {
    return {std::string(state), current, 100};
}

TEST_F(UPowerPowerSourcesTest, BatteriesThatSupplyTheMachineAreDescribed) {
    UPowerPowerSources sources(address_);
    EXPECT_TRUE(sources.descriptions().empty()) << "no devices";

    set("device line_power_AC 1 1 0 0");
    set("device mouse 5 0 2 10");
    // The mouse is discharging at 10 percent, yet its type and its supply flag of 0 each rule it
    // out.
    EXPECT_TRUE(sources.descriptions().empty()) << "mains power and a mouse are no battery";

    set("device BAT0 2 1 2 42.6");
    EXPECT_EQ(sources.descriptions(), std::vector{described(PowerSourceDescription::batteryPower, 43)});

    set("device BAT0 2 1 1 15.4");
    // Naming BAT0 again updates it rather than adding a second battery, and the same `sources`
    // object sees the change.
    EXPECT_EQ(sources.descriptions(), std::vector{described(PowerSourceDescription::acPower, 15)});

    set("device BAT0 2 1 4 100");
    set("device BAT1 2 1 6 7");
    EXPECT_EQ(sources.descriptions(), (std::vector{described(PowerSourceDescription::acPower, 100),
                                                   described(PowerSourceDescription::batteryPower, 7)}));
}

// The bus still runs but nobody answers for UPower, so the listing call fails.
TEST_F(UPowerPowerSourcesTest, NoServiceGivesNoSources) {
    upower_->kill();
    UPowerPowerSources sources(address_);
    EXPECT_TRUE(sources.descriptions().empty());
}

}  // namespace
}  // namespace platform
