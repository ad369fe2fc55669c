/*
 * Reads the machine's batteries over D-Bus, afresh on each call to descriptions(). One call lists
 * the device paths, then a GetAll per path fetches that device's properties, which describe()
 * filters and turns into a description. A device that fails is skipped, while a failed listing
 * gives an empty result; both are logged and neither reaches the caller as a DBusCallError.
 */
#include "platform/desktop/upower/upower_power_sources.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

#include "platform/desktop/dbus/dbus_bus_client.h"

#include "platform/log/logger.h"

namespace platform {

namespace {

const Logger& logger() {
    static const Logger logger("com.velmar.platform", "power");
    return logger;
}

constexpr const char* upowerName = "org.freedesktop.UPower";
constexpr const char* upowerPath = "/org/freedesktop/UPower";
constexpr const char* deviceInterface = "org.freedesktop.UPower.Device";

// UPower's device types and states that matter here.
constexpr guint32 typeBattery = 2;
constexpr guint32 stateDischarging = 2;
constexpr guint32 stateEmpty = 3;
constexpr guint32 statePendingDischarge = 6;

// Gives none both when the key is missing and when its value has another type, because
// g_variant_lookup_value returns null for either. `T` and `type` must name the same type, as the
// getters below depend on it.
template <class T>
std::optional<T> lookup(GVariant* properties, const char* key, const GVariantType* type) {
    VariantPtr value(g_variant_lookup_value(properties, key, type));
    if (!value) return std::nullopt;
    if constexpr (std::is_same_v<T, bool>) return g_variant_get_boolean(value.get()) != FALSE;
    else if constexpr (std::is_same_v<T, guint32>) return g_variant_get_uint32(value.get());
    else return g_variant_get_double(value.get());
}

// The description of one device, or none when it is not a battery that supplies the machine.
std::optional<PowerSourceDescription> describe(GVariant* properties) {
    // A missing Type compares unequal to the battery type, so such a device is dropped too.
    if (lookup<guint32>(properties, "Type", G_VARIANT_TYPE_UINT32) != typeBattery) return std::nullopt;
    if (!lookup<bool>(properties, "PowerSupply", G_VARIANT_TYPE_BOOLEAN).value_or(false)) return std::nullopt;
    // The defaults differ on purpose of the result: without PowerSupply a device is left out,
    // without IsPresent it is taken as present.
    if (!lookup<bool>(properties, "IsPresent", G_VARIANT_TYPE_BOOLEAN).value_or(true)) return std::nullopt;

    PowerSourceDescription description;
    const auto state = lookup<guint32>(properties, "State", G_VARIANT_TYPE_UINT32);
    // An absent state equals none of the three, so it is reported as AC power.
    const bool discharging =
        state == stateDischarging || state == stateEmpty || state == statePendingDischarge;
    description.powerSourceState =
        std::string(discharging ? PowerSourceDescription::batteryPower : PowerSourceDescription::acPower);
    // NaN would pass through clamp unchanged and has no integer value, hence the finite check.
    // 42.6 becomes 43, 15.4 becomes 15 and 120 is held at 100; without a usable percentage both
    // capacities keep their defaults.
    if (const auto percentage = lookup<double>(properties, "Percentage", G_VARIANT_TYPE_DOUBLE);
        percentage && std::isfinite(*percentage)) {
        description.currentCapacity = static_cast<int>(std::lround(std::clamp(*percentage, 0.0, 100.0)));
        description.maxCapacity = 100;
    }
    return description;
}

}  // namespace

UPowerPowerSources::UPowerPowerSources(std::optional<std::string> busAddress)
    : bus_(std::make_unique<DBusBusClient>(std::move(busAddress), callTimeout)) {}

UPowerPowerSources::~UPowerPowerSources() = default;

std::vector<PowerSourceDescription> UPowerPowerSources::descriptions() {
    std::vector<PowerSourceDescription> sources;
    try {
        const VariantPtr devices =
            bus_->call(upowerName, upowerPath, upowerName, "EnumerateDevices", nullptr, G_VARIANT_TYPE("(ao)"));
        GVariantIter* paths = nullptr;
        g_variant_get(devices.get(), "(ao)", &paths);
        const gchar* path = nullptr;
        // "&o" lends a pointer into `devices` instead of copying, so `devices` must outlive the
        // loop.
        while (g_variant_iter_next(paths, "&o", &path)) {
            // Caught per device, so one failure neither loses the other batteries nor skips
            // freeing the iterator below.
            try {
                const VariantPtr reply =
                    bus_->call(upowerName, path, "org.freedesktop.DBus.Properties", "GetAll",
                              g_variant_new("(s)", deviceInterface), G_VARIANT_TYPE("(a{sv})"));
                VariantPtr properties(g_variant_get_child_value(reply.get(), 0));
                if (auto description = describe(properties.get())) sources.push_back(std::move(*description));
            } catch (const DBusCallError& error) {
                // A device that went away between the two calls is simply not there.
                logger().info("power device %{public}s unreadable: %{public}s", path, error.what());
            }
        }
        g_variant_iter_free(paths);
    } catch (const DBusCallError& error) {
        logger().error("power sources unavailable: %{public}s", error.what());
        return {};
    }
    return sources;
}

}  // namespace platform
