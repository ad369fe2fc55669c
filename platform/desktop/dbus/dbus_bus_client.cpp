#include "platform/desktop/dbus/dbus_bus_client.h"

#include <gio/gunixfdlist.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <utility>

namespace platform {

namespace {

// Takes the error apart into its D-Bus name and the peer's own words, and frees it.
DBusCallError callError(GError* error, const std::string& context) {
    if (!error) return DBusCallError("", context + ": unknown error");
    std::string name;
    if (gchar* remote = g_dbus_error_get_remote_error(error)) {
        name = remote;
        g_free(remote);
        g_dbus_error_strip_remote_error(error);
    }
    std::string message = name.empty() ? context + ": " + error->message : std::string(error->message);
    g_error_free(error);
    return DBusCallError(std::move(name), message);
}

// The session bus of the environment. No autolaunch: starting a bus is not ours to do.
std::optional<std::string> environmentSessionBusAddress() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && address[0] != '\0')
        return address;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        const auto socket = std::filesystem::path(runtime) / "bus";
        std::error_code error;
        if (std::filesystem::exists(socket, error)) return "unix:path=" + socket.string();
    }
    return std::nullopt;
}

std::string environmentAddress(DBusBusKind kind) {
    if (kind == DBusBusKind::session) {
        if (auto address = environmentSessionBusAddress()) return *address;
        throw DBusCallError("", "no session bus");
    }
    GError* error = nullptr;
    gchar* system = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (!system) throw callError(error, "system bus");
    std::string address = system;
    g_free(system);
    return address;
}

// Connects to the message bus at `address` within `timeout`. The synchronous connect has no
// time-out of its own, so the asynchronous one runs on a private main context that a timer
// cancels.
GDBusConnection* connectWithin(const std::string& address, std::chrono::milliseconds timeout) {
    struct Wait {
        GAsyncResult* result = nullptr;
        bool timedOut = false;
    } wait;

    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GCancellable* cancellable = g_cancellable_new();
    g_dbus_connection_new_for_address(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable,
        [](GObject*, GAsyncResult* result, gpointer data) {
            static_cast<Wait*>(data)->result = G_ASYNC_RESULT(g_object_ref(result));
        },
        &wait);
    GSource* timer = g_timeout_source_new(static_cast<guint>(std::max<std::chrono::milliseconds::rep>(timeout.count(), 0)));
    g_source_set_callback(
        timer,
        [](gpointer data) -> gboolean {
            static_cast<Wait*>(data)->timedOut = true;
            return G_SOURCE_REMOVE;
        },
        &wait, nullptr);
    g_source_attach(timer, context);

    while (!wait.result && !wait.timedOut) g_main_context_iteration(context, TRUE);
    if (!wait.result) {
        g_cancellable_cancel(cancellable);
        while (!wait.result) g_main_context_iteration(context, TRUE);
    }
    g_source_destroy(timer);
    g_source_unref(timer);

    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_finish(wait.result, &error);
    g_object_unref(wait.result);
    g_object_unref(cancellable);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    if (!connection) {
        if (wait.timedOut) {
            if (error) g_error_free(error);
            throw DBusCallError("", "no answer from " + address);
        }
        throw callError(error, address);
    }
    return connection;
}

void dropParameters(GVariant* parameters) {
    if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
}

}  // namespace

DBusSignalSubscription::DBusSignalSubscription(GDBusConnection* connection, guint id)
    : connection_(G_DBUS_CONNECTION(g_object_ref(connection))), id_(id) {}

DBusSignalSubscription::~DBusSignalSubscription() { reset(); }

DBusSignalSubscription::DBusSignalSubscription(DBusSignalSubscription&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)), id_(std::exchange(other.id_, 0)) {}

DBusSignalSubscription& DBusSignalSubscription::operator=(DBusSignalSubscription&& other) noexcept {
    if (this != &other) {
        reset();
        connection_ = std::exchange(other.connection_, nullptr);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void DBusSignalSubscription::reset() {
    if (!connection_) return;
    if (id_ != 0) g_dbus_connection_signal_unsubscribe(connection_, id_);
    g_object_unref(connection_);
    connection_ = nullptr;
    id_ = 0;
}

DBusBusClient::DBusBusClient(std::optional<std::string> address, std::chrono::milliseconds callTimeout,
                             DBusBusKind kind)
    : address_(std::move(address)), callTimeout_(callTimeout), kind_(kind) {}

DBusBusClient::~DBusBusClient() {
    if (connection_) {
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
}

std::chrono::milliseconds DBusBusClient::timeoutOf(const DBusCallOptions& options, const char* method) const {
    const auto timeout = options.timeout.value_or(callTimeout_);
    if (timeout <= std::chrono::milliseconds::zero()) throw DBusCallError("", std::string("no time left for ") + method);
    return timeout;
}

GDBusConnection* DBusBusClient::connection(std::chrono::milliseconds timeout) {
    std::lock_guard lock(mutex_);
    const std::string address = address_ ? *address_ : environmentAddress(kind_);
    if (connection_ && (g_dbus_connection_is_closed(connection_) || connectedAddress_ != address)) {
        g_object_unref(connection_);
        connection_ = nullptr;
    }
    if (!connection_) {
        connection_ = connectWithin(address, timeout);
        connectedAddress_ = address;
        g_dbus_connection_set_exit_on_close(connection_, FALSE);
    }
    return G_DBUS_CONNECTION(g_object_ref(connection_));
}

void DBusBusClient::connect(DBusCallOptions options) {
    g_object_unref(connection(timeoutOf(options, "connecting")));
}

VariantPtr DBusBusClient::invoke(const char* destination, const char* path, const char* interface,
                                 const char* method, GVariant* parameters, const GVariantType* replyType,
                                 const DBusCallOptions& options, GUnixFDList** fds) {
    GDBusConnection* bus = nullptr;
    std::chrono::milliseconds timeout{};
    try {
        timeout = timeoutOf(options, method);
        bus = connection(timeout);
    } catch (...) {
        dropParameters(parameters);
        throw;
    }
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus, destination, path, interface, method, parameters, replyType, options.flags,
        static_cast<int>(timeout.count()), nullptr, fds, nullptr, &error);
    g_object_unref(bus);
    if (!reply) throw callError(error, std::string(destination) + " " + method);
    return VariantPtr(reply);
}

VariantPtr DBusBusClient::call(const char* destination, const char* path, const char* interface, const char* method,
                               GVariant* parameters, const GVariantType* replyType, DBusCallOptions options) {
    return invoke(destination, path, interface, method, parameters, replyType, options, nullptr);
}

DBusFdReply DBusBusClient::callWithFds(const char* destination, const char* path, const char* interface,
                                       const char* method, GVariant* parameters, const GVariantType* replyType,
                                       DBusCallOptions options) {
    GUnixFDList* fdList = nullptr;
    DBusFdReply result;
    try {
        result.reply = invoke(destination, path, interface, method, parameters, replyType, options, &fdList);
    } catch (...) {
        if (fdList) g_object_unref(fdList);
        throw;
    }
    if (fdList) {
        gint count = 0;
        gint* fds = g_unix_fd_list_steal_fds(fdList, &count);
        result.fds.assign(fds, fds + count);
        g_free(fds);
        g_object_unref(fdList);
    }
    return result;
}

DBusSignalSubscription DBusBusClient::subscribe(const char* sender, const char* interface, const char* member,
                                                const char* path, const char* arg0, DBusSignalHandler handler) {
    GDBusConnection* bus = connection(callTimeout_);
    auto* stored = new DBusSignalHandler(std::move(handler));
    const guint id = g_dbus_connection_signal_subscribe(
        bus, sender, interface, member, path, arg0, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
           gpointer data) { (*static_cast<DBusSignalHandler*>(data))(parameters); },
        stored, [](gpointer data) { delete static_cast<DBusSignalHandler*>(data); });
    DBusSignalSubscription subscription(bus, id);
    g_object_unref(bus);
    return subscription;
}

DBusSignalSubscription DBusBusClient::subscribeWithSender(const char* sender, const char* interface,
                                                          const char* member, const char* path, const char* arg0,
                                                          DBusSignalSenderHandler handler) {
    GDBusConnection* bus = connection(callTimeout_);
    auto* stored = new DBusSignalSenderHandler(std::move(handler));
    const guint id = g_dbus_connection_signal_subscribe(
        bus, sender, interface, member, path, arg0, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar* from, const gchar*, const gchar*, const gchar*, GVariant* parameters,
           gpointer data) { (*static_cast<DBusSignalSenderHandler*>(data))(from ? from : "", parameters); },
        stored, [](gpointer data) { delete static_cast<DBusSignalSenderHandler*>(data); });
    DBusSignalSubscription subscription(bus, id);
    g_object_unref(bus);
    return subscription;
}

VariantPtr DBusBusClient::property(const char* destination, const char* path, const char* interface,
                                   const char* name, const GVariantType* type, DBusCallOptions options) {
    const VariantPtr reply = call(destination, path, "org.freedesktop.DBus.Properties", "Get",
                                  g_variant_new("(ss)", interface, name), G_VARIANT_TYPE("(v)"), options);
    GVariant* value = nullptr;
    g_variant_get(reply.get(), "(v)", &value);
    if (value && !g_variant_is_of_type(value, type)) {
        g_variant_unref(value);
        value = nullptr;
    }
    return VariantPtr(value);
}

}  // namespace platform
