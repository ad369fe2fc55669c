#include "platform/desktop/logind_sleep_inhibitor.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <cstring>

namespace platform {

namespace {

constexpr const char* logindName = "org.freedesktop.login1";
constexpr const char* managerPath = "/org/freedesktop/login1";
constexpr const char* managerInterface = "org.freedesktop.login1.Manager";
constexpr const char* seatPath = "/org/freedesktop/login1/seat/seat0";
constexpr int callTimeoutMs = 10'000;

// The error's own text, without GDBus's "GDBus.Error:<name>: " prefix. Frees the error.
std::string takeMessage(GError* error) {
    if (!error) return "unknown error";
    g_dbus_error_strip_remote_error(error);
    std::string text = error->message;
    g_error_free(error);
    return text;
}

// A connection of our own: none of GLib's shared ones, so nothing else's state leaks in.
GDBusConnection* connect(const std::optional<std::string>& address, std::string& problem) {
    GError* error = nullptr;
    GDBusConnection* bus = nullptr;
    if (address) {
        bus = g_dbus_connection_new_for_address_sync(
            address->c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
    } else {
        gchar* systemAddress = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
        if (systemAddress) {
            bus = g_dbus_connection_new_for_address_sync(
                systemAddress,
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
            g_free(systemAddress);
        }
    }
    if (!bus) problem = takeMessage(error);
    return bus;
}

// A property of a logind object; null when it cannot be read.
GVariant* property(GDBusConnection* bus, const char* path, const char* interface, const char* name,
                   const char* type) {
    GVariant* reply = g_dbus_connection_call_sync(bus, logindName, path, "org.freedesktop.DBus.Properties", "Get",
                                                  g_variant_new("(ss)", interface, name), G_VARIANT_TYPE("(v)"),
                                                  G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, nullptr, nullptr);
    if (!reply) return nullptr;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    if (value && !g_variant_is_of_type(value, G_VARIANT_TYPE(type))) {
        g_variant_unref(value);
        value = nullptr;
    }
    return value;
}

}  // namespace

LogindSleepInhibitor::LogindSleepInhibitor(std::optional<std::string> busAddress) : busAddress_(std::move(busAddress)) {}

LogindSleepInhibitor::~LogindSleepInhibitor() {
    if (bus_) g_object_unref(bus_);
}

InhibitorLock LogindSleepInhibitor::inhibit(std::string_view what, std::string_view who, std::string_view why,
                                            std::string_view mode) {
    // The bus may have gone (logind restarted, or a bus that closed): connect again then.
    if (bus_ && g_dbus_connection_is_closed(bus_)) {
        g_object_unref(bus_);
        bus_ = nullptr;
    }
    if (!bus_) {
        std::string problem;
        bus_ = connect(busAddress_, problem);
        if (!bus_) throw InhibitError(problem);
    }
    const std::string whatText(what), whoText(who), whyText(why), modeText(mode);
    GUnixFDList* fds = nullptr;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus_, logindName, managerPath, managerInterface, "Inhibit",
        g_variant_new("(ssss)", whatText.c_str(), whoText.c_str(), whyText.c_str(), modeText.c_str()),
        G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, callTimeoutMs, nullptr, &fds, nullptr, &error);
    if (!reply) {
        if (fds) g_object_unref(fds);
        throw InhibitError(takeMessage(error));
    }
    gint32 index = -1;
    g_variant_get(reply, "(h)", &index);
    g_variant_unref(reply);
    int fd = -1;
    if (fds) {
        fd = g_unix_fd_list_get(fds, index, &error);
        g_object_unref(fds);
    }
    if (fd < 0) throw InhibitError(error ? takeMessage(error) : "logind sent no inhibitor descriptor");
    return InhibitorLock([fd] { ::close(fd); });
}

std::optional<uid_t> logindConsoleUser(const std::optional<std::string>& busAddress) {
    std::string problem;
    GDBusConnection* bus = connect(busAddress, problem);
    if (!bus) return std::nullopt;
    std::optional<uid_t> user;
    if (GVariant* session = property(bus, seatPath, "org.freedesktop.login1.Seat", "ActiveSession", "(so)")) {
        const gchar* sessionPath = nullptr;
        g_variant_get(session, "(&s&o)", nullptr, &sessionPath);
        // logind answers ("", "/") while no session is active.
        if (sessionPath && std::strcmp(sessionPath, "/") != 0) {
            if (GVariant* owner = property(bus, sessionPath, "org.freedesktop.login1.Session", "User", "(uo)")) {
                guint32 uid = 0;
                g_variant_get(owner, "(u&o)", &uid, nullptr);
                user = static_cast<uid_t>(uid);
                g_variant_unref(owner);
            }
        }
        g_variant_unref(session);
    }
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return user;
}

}  // namespace platform
