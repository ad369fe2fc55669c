#pragma once

#include <vector>

#include "platform/desktop/power_sources.h"

namespace platform {

// Answers with `sources` as they stand; counts the readings.
class FakePowerSources final : public PowerSources {
public:
    std::vector<PowerSourceDescription> descriptions() override {
        ++readings;
        return sources;
    }

    // A battery at `percent` of 100, discharging or on the mains.
    static PowerSourceDescription battery(int percent, bool onBattery = true) {
        return {std::string(onBattery ? PowerSourceDescription::batteryPower : PowerSourceDescription::acPower),
                percent, 100};
    }

    std::vector<PowerSourceDescription> sources;
    int readings = 0;
};

}  // namespace platform
