#include "platform/desktop/systemd/systemd_daemon_service.h"

#include <array>
#include <utility>

#include "platform/desktop/dbus/dbus_bus_client.h"

#include "platform/log/logger.h"

namespace platform {

namespace {

const Logger& logger() {
    static const Logger logger("com.velmar.platform", "daemon");
    return logger;
}

constexpr const char* systemdName = "org.freedesktop.systemd1";
constexpr const char* systemdPath = "/org/freedesktop/systemd1";
constexpr const char* managerInterface = "org.freedesktop.systemd1.Manager";

constexpr std::string_view plistSuffix = ".plist";

bool isNoSuchUnit(const DBusCallError& error) {
    return error.name() == "org.freedesktop.systemd1.NoSuchUnit" ||
           error.name() == "org.freedesktop.DBus.Error.FileNotFound";
}

bool isAuthorizationRefusal(const DBusCallError& error) {
    return error.name() == "org.freedesktop.DBus.Error.AccessDenied" ||
           error.name() == "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired";
}

// Unit file states (systemctl is-enabled). Installed so that the daemon can run: enabled.
// Disabled: not registered. Masked: only an administrator can lift it, so it needs approval.
// Anything else ("bad", "invalid", unknown): no usable unit.
DaemonServiceStatus statusOf(std::string_view state) {
    static constexpr std::array<std::string_view, 8> runnable{
        "enabled", "enabled-runtime", "static", "indirect", "linked", "linked-runtime", "alias", "generated"};
    for (const auto name : runnable)
        if (state == name) return DaemonServiceStatus::enabled;
    if (state == "disabled") return DaemonServiceStatus::notRegistered;
    if (state == "masked" || state == "masked-runtime") return DaemonServiceStatus::requiresApproval;
    return DaemonServiceStatus::notFound;
}

}  // namespace

SystemdDaemonService::SystemdDaemonService(std::optional<std::string> busAddress)
    : bus_(std::make_unique<DBusBusClient>(std::move(busAddress), callTimeout)) {}

SystemdDaemonService::~SystemdDaemonService() = default;

std::optional<std::string> SystemdDaemonService::unitName(std::string_view plistName) {
    if (plistName.size() <= plistSuffix.size() || !plistName.ends_with(plistSuffix)) return std::nullopt;
    plistName.remove_suffix(plistSuffix.size());
    return std::string(plistName) + ".socket";
}

DaemonServiceStatus SystemdDaemonService::status(std::string_view plistName) {
    const auto unit = unitName(plistName);
    if (!unit) return DaemonServiceStatus::notFound;
    try {
        const VariantPtr reply = bus_->call(systemdName, systemdPath, managerInterface, "GetUnitFileState",
                                           g_variant_new("(s)", unit->c_str()), G_VARIANT_TYPE("(s)"));
        const gchar* state = nullptr;
        g_variant_get(reply.get(), "(&s)", &state);
        const DaemonServiceStatus status = statusOf(state);
        std::lock_guard lock(mutex_);
        if (status != DaemonServiceStatus::notRegistered) {
            refused_.erase(*unit);
            return status;
        }
        return refused_.contains(*unit) ? DaemonServiceStatus::requiresApproval : status;
    } catch (const DBusCallError& error) {
        if (!isNoSuchUnit(error)) logger().error("state of %{public}s unknown: %{public}s", *unit, error.what());
        return DaemonServiceStatus::notFound;
    }
}

void SystemdDaemonService::registerService(std::string_view plistName) {
    const auto unit = unitName(plistName);
    if (!unit) throw DaemonServiceError("No service is described by " + std::string(plistName) + ".");
    try {
        GVariantBuilder units;
        g_variant_builder_init(&units, G_VARIANT_TYPE("as"));
        g_variant_builder_add(&units, "s", unit->c_str());
        bus_->call(systemdName, systemdPath, managerInterface, "EnableUnitFiles",
                  g_variant_new("(asbb)", &units, FALSE, FALSE), G_VARIANT_TYPE("(ba(sss))"));
        bus_->call(systemdName, systemdPath, managerInterface, "StartUnit",
                  g_variant_new("(ss)", unit->c_str(), "replace"), G_VARIANT_TYPE("(o)"));
    } catch (const DBusCallError& error) {
        if (isAuthorizationRefusal(error)) {
            std::lock_guard lock(mutex_);
            refused_.insert(*unit);
        }
        throw DaemonServiceError(error.what());
    }
    std::lock_guard lock(mutex_);
    refused_.erase(*unit);
}

}  // namespace platform
