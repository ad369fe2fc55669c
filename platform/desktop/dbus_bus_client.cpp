/*
 * Makes blocking D-Bus calls over one private connection, opened on first use and replaced once it
 * has closed. call() takes a reference of its own from connection(), sends the message outside the
 * lock and turns a GError into a DBusCallError through callError(). The mutex guards only the
 * connection pointer, so threads wait for each other while connecting but not while waiting for a
 * reply.
 */
#include "platform/desktop/dbus_bus_client.h"

#include <utility>

namespace platform {

namespace {

// Takes the error apart into its D-Bus name and the peer's own words, and frees it.
DBusCallError callError(GError* error, const std::string& context) {
    if (!error) return DBusCallError("", context + ": unknown error");
    std::string name;
    // Only an error sent by a peer has a remote name. Stripping then turns
    // "GDBus.Error:org.freedesktop.DBus.Error.AccessDenied: No" into "No".
    if (gchar* remote = g_dbus_error_get_remote_error(error)) {
        name = remote;
        g_free(remote);
        g_dbus_error_strip_remote_error(error);
    }
    // A peer's words stand alone, while a local failure gets the context in front, as in "system
    // bus: ...". The text is copied here because the error is freed next.
    std::string message = name.empty() ? context + ": " + error->message : std::string(error->message);
    g_error_free(error);
    return DBusCallError(std::move(name), message);
}

}  // namespace

DBusBusClient::DBusBusClient(std::optional<std::string> address, std::chrono::milliseconds callTimeout)
    : address_(std::move(address)), callTimeout_(callTimeout) {}

DBusBusClient::~DBusBusClient() {
    if (connection_) {
        // The connection belongs to this object alone, so closing it does not disturb other bus
        // users in the process.
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
}

GDBusConnection* DBusBusClient::connection() {
    std::lock_guard lock(mutex_);
    // A closed GDBusConnection cannot be opened again, so it is dropped and a new one made below.
    if (connection_ && g_dbus_connection_is_closed(connection_)) {
        g_object_unref(connection_);
        connection_ = nullptr;
    }
    if (!connection_) {
        GError* error = nullptr;
        std::string address;
        if (address_) {
            address = *address_;
        } else if (gchar* system = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error)) {
            address = system;
            g_free(system);
        } else {
            throw callError(error, "system bus");
        }
        // The bus is a local socket; a bus that accepts but never answers ends with the call's
        // own time-out below.
        connection_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!connection_) throw callError(error, address);
        // With exit-on-close set, GLib would end the process when the bus goes away, and the
        // reconnect above would never get its turn.
        g_dbus_connection_set_exit_on_close(connection_, FALSE);
    }
    // The caller's own reference keeps the connection alive if another thread finds it closed and
    // drops it meanwhile; call() gives it back.
    return G_DBUS_CONNECTION(g_object_ref(connection_));
}

VariantPtr DBusBusClient::call(const char* destination, const char* path, const char* interface,
                               const char* method, GVariant* parameters, const GVariantType* replyType) {
    GDBusConnection* bus = nullptr;
    try {
        bus = connection();
    } catch (...) {
        // The D-Bus call would have consumed floating parameters. Sinking and releasing them here
        // frees a floating variant and leaves the count of one the caller owns as it was.
        if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
        throw;
    }
    GError* error = nullptr;
    // A reply of another type than `replyType` also comes back as an error; a null `replyType`
    // accepts any.
    GVariant* reply = g_dbus_connection_call_sync(bus, destination, path, interface, method, parameters, replyType,
                                                  G_DBUS_CALL_FLAGS_NONE, static_cast<int>(callTimeout_.count()),
                                                  nullptr, &error);
    g_object_unref(bus);
    if (!reply) throw callError(error, std::string(destination) + " " + method);
    return VariantPtr(reply);
}

}  // namespace platform
