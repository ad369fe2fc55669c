#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One power source as the system describes it; an entry the system did not give is absent.
struct PowerSourceDescription {
    // The values of "Power Source State".
    static constexpr std::string_view batteryPower = "Battery Power";
    static constexpr std::string_view acPower = "AC Power";

    std::optional<std::string> powerSourceState;  // "Power Source State"
    std::optional<int> currentCapacity;           // "Current Capacity"
    std::optional<int> maxCapacity;               // "Max Capacity"

    bool operator==(const PowerSourceDescription&) const = default;
};

// The power sources that supply the machine, in the system's order. None when there is no
// battery, or when the system cannot say.
class PowerSources {
public:
    virtual ~PowerSources() = default;
    virtual std::vector<PowerSourceDescription> descriptions() = 0;
};

}  // namespace platform
