/*
 * Delivers notifications through the desktop's notification server over D-Bus.
 * requestAuthorization only probes whether a server answers, while add sends the text and
 * remembers the returned id, so that a later request with the same identifier replaces the earlier
 * one. Failures differ by method: the probe returns false, add throws UserNotificationError.
 */
#include "platform/desktop/user_notifications.h"

#include <utility>

#include "platform/desktop/dbus/dbus_bus_client.h"
#include "platform/log/logger.h"

namespace platform {

namespace {

const Logger& logger() {
    static const Logger logger("com.velmar.platform", "notifications");
    return logger;
}

constexpr const char* serverName = "org.freedesktop.Notifications";
constexpr const char* serverPath = "/org/freedesktop/Notifications";
constexpr const char* serverInterface = "org.freedesktop.Notifications";

// D-Bus strings must be UTF-8; anything else is mended rather than refused.
std::string validText(std::string_view text) {
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::string(text);
    // Returns a new string with U+FFFD in place of invalid bytes; it is GLib's to free, so it is
    // copied first.
    gchar* mended = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string valid = mended;
    g_free(mended);
    return valid;
}

}  // namespace

FreedesktopNotificationCenter::FreedesktopNotificationCenter(std::optional<std::string> busAddress)
    : bus_(std::make_unique<DBusBusClient>(std::move(busAddress), callTimeout, DBusBusKind::session)) {}

FreedesktopNotificationCenter::~FreedesktopNotificationCenter() = default;

bool FreedesktopNotificationCenter::requestAuthorization() {
    try {
        // The reply's content is not used; getting one is the whole answer.
        bus_->call(serverName, serverPath, serverInterface, "GetServerInformation", nullptr,
                   G_VARIANT_TYPE("(ssss)"));
        return true;
    } catch (const DBusCallError& error) {
        logger().info("no notification server: %{public}s", error.what());
        return false;
    }
}

void FreedesktopNotificationCenter::add(const UserNotificationRequest& request) {
    // To the server, 0 means a new notification; any other value names the one to replace.
    std::uint32_t replaces = 0;
    {
        // Held only for the lookup, so a slow server does not make other threads wait on the mutex
        // during the call.
        std::lock_guard lock(mutex_);
        if (const auto shown = shown_.find(request.identifier); shown != shown_.end()) replaces = shown->second;
    }
    const std::string title = validText(request.title);
    const std::string body = validText(request.body);
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(std::string(soundName).c_str()));
    // "@as" takes a finished value, here an empty action list, while "a{sv}" takes the builder and
    // ends it. The empty string means no icon, and -1 leaves the display time to the server.
    GVariant* parameters = g_variant_new("(susss@asa{sv}i)", std::string(applicationName).c_str(), replaces, "",
                                         title.c_str(), body.c_str(), g_variant_new_strv(nullptr, 0), &hints, -1);
    try {
        const VariantPtr reply =
            bus_->call(serverName, serverPath, serverInterface, "Notify", parameters, G_VARIANT_TYPE("(u)"));
        std::uint32_t id = 0;
        g_variant_get(reply.get(), "(u)", &id);
        std::lock_guard lock(mutex_);
        // Reached only after a reply, so a failed delivery keeps the id known before.
        shown_[request.identifier] = id;
    } catch (const DBusCallError& error) {
        throw UserNotificationError(error.what());
    }
}

}  // namespace platform
