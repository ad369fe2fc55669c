#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/desktop/power_sources.h"

namespace platform {

class DBusBusClient;

// The machine's batteries from UPower (org.freedesktop.UPower on the system bus, or on the bus at
// `busAddress`). Only batteries that supply the machine count: a mouse's or a phone's do not, and
// mains power without a battery gives no source at all. A battery that discharges ("discharging",
// "empty", "pending discharge") is on "Battery Power", any other on "AC Power"; its capacity is
// the percentage rounded, out of 100. UPower unreachable: no sources (logged).
class UPowerPowerSources final : public PowerSources {
public:
    static constexpr std::chrono::milliseconds callTimeout{2000};

    explicit UPowerPowerSources(std::optional<std::string> busAddress = std::nullopt);
    ~UPowerPowerSources() override;

    std::vector<PowerSourceDescription> descriptions() override;

private:
    std::unique_ptr<DBusBusClient> bus_;
};

}  // namespace platform
