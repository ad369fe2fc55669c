#include "platform/desktop/accessibility_trust.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "platform/log/logger.h"

namespace platform {

namespace {

using Deadline = std::chrono::steady_clock::time_point;

const Logger& logger() {
    static const Logger logger("com.velmar.platform", "accessibility");
    return logger;
}

constexpr const char* busLauncherName = "org.a11y.Bus";
constexpr const char* busLauncherPath = "/org/a11y/bus";

// Milliseconds left until `deadline`; zero once it has passed.
int millisecondsLeft(Deadline deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

std::string errorText(GError* error) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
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

// Connects to the message bus at `address`, giving up at `deadline`. The synchronous connect
// has no time-out of its own, so the asynchronous one runs on a private main context that
// a timer cancels.
GDBusConnection* connectBefore(const std::string& address, Deadline deadline, std::string& problem) {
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
    GSource* timer = g_timeout_source_new(static_cast<guint>(millisecondsLeft(deadline)));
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
    if (!connection)
        problem = wait.timedOut ? "no answer from " + address : address + ": " + errorText(error);
    g_object_unref(wait.result);
    g_object_unref(cancellable);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return connection;
}

// Calls a method of the bus launcher; null (with `problem` set) on failure or time-out.
GVariant* callLauncher(GDBusConnection* bus, const char* interface, const char* method, GVariant* parameters,
                       const GVariantType* replyType, Deadline deadline, std::string& problem) {
    const int timeout = millisecondsLeft(deadline);
    if (timeout == 0) {
        if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
        problem = std::string("no time left for ") + method;
        return nullptr;
    }
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, busLauncherName, busLauncherPath, interface, method,
                                                  parameters, replyType, G_DBUS_CALL_FLAGS_NONE, timeout,
                                                  nullptr, &error);
    if (!reply) problem = std::string(busLauncherName) + "." + method + ": " + errorText(error);
    return reply;
}

void drop(GDBusConnection*& connection) {
    if (connection) g_object_unref(connection);
    connection = nullptr;
}

}  // namespace

struct AtspiAccessibilityTrust::Connections {
    GDBusConnection* session = nullptr;
    std::string sessionAddress;
    GDBusConnection* accessibility = nullptr;
    std::string accessibilityAddress;
    std::string lastProblem;

    ~Connections() {
        drop(session);
        drop(accessibility);
    }

    // The session bus, connected again when the old connection closed or the address changed.
    GDBusConnection* sessionBus(const std::optional<std::string>& configured, Deadline deadline,
                                std::string& problem) {
        const auto address = configured ? configured : environmentSessionBusAddress();
        if (!address) {
            problem = "no session bus";
            drop(session);
            return nullptr;
        }
        if (session && (g_dbus_connection_is_closed(session) || sessionAddress != *address)) drop(session);
        if (!session) {
            session = connectBefore(*address, deadline, problem);
            sessionAddress = *address;
        }
        return session;
    }

    bool reachAccessibilityBus(const std::string& address, Deadline deadline, std::string& problem) {
        if (accessibility && (g_dbus_connection_is_closed(accessibility) || accessibilityAddress != address))
            drop(accessibility);
        if (!accessibility) {
            accessibility = connectBefore(address, deadline, problem);
            accessibilityAddress = address;
        }
        return accessibility != nullptr;
    }

    // Logs a failure once, not at every poll.
    void report(const std::string& problem) {
        if (problem == lastProblem) return;
        lastProblem = problem;
        if (!problem.empty()) logger().info("accessibility is not available: %{public}s", problem.c_str());
    }
};

AtspiAccessibilityTrust::AtspiAccessibilityTrust(std::optional<std::string> sessionBusAddress,
                                                 std::chrono::milliseconds timeout)
    : sessionBusAddress_(std::move(sessionBusAddress)), timeout_(timeout), connections_(new Connections) {}

AtspiAccessibilityTrust::~AtspiAccessibilityTrust() { delete connections_; }

bool AtspiAccessibilityTrust::isTrusted() {
    std::lock_guard lock(mutex_);
    const Deadline deadline = std::chrono::steady_clock::now() + timeout_;
    std::string problem;
    const bool trusted = [&] {
        GDBusConnection* session = connections_->sessionBus(sessionBusAddress_, deadline, problem);
        if (!session) return false;

        GVariant* enabled = callLauncher(session, "org.freedesktop.DBus.Properties", "Get",
                                         g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"),
                                         G_VARIANT_TYPE("(v)"), deadline, problem);
        if (!enabled) return false;
        GVariant* value = nullptr;
        g_variant_get(enabled, "(v)", &value);
        const bool isEnabled = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
        g_variant_unref(value);
        g_variant_unref(enabled);
        if (!isEnabled) {
            problem = "assistive technologies are switched off";
            return false;
        }

        GVariant* reply = callLauncher(session, "org.a11y.Bus", "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                       deadline, problem);
        if (!reply) return false;
        const gchar* address = nullptr;
        g_variant_get(reply, "(&s)", &address);
        const std::string accessibilityAddress = address ? address : "";
        g_variant_unref(reply);
        if (accessibilityAddress.empty()) {
            problem = "the accessibility bus has no address";
            return false;
        }
        return connections_->reachAccessibilityBus(accessibilityAddress, deadline, problem);
    }();
    connections_->report(problem);
    return trusted;
}

void AtspiAccessibilityTrust::prompt() {
    std::lock_guard lock(mutex_);
    const Deadline deadline = std::chrono::steady_clock::now() + timeout_;
    std::string problem;
    GDBusConnection* session = connections_->sessionBus(sessionBusAddress_, deadline, problem);
    if (session) {
        GVariant* reply = callLauncher(session, "org.freedesktop.DBus.Properties", "Set",
                                       g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)),
                                       G_VARIANT_TYPE("()"), deadline, problem);
        if (reply) {
            g_variant_unref(reply);
            return;
        }
    }
    logger().warning("assistive technologies could not be switched on: %{public}s", problem.c_str());
}

}  // namespace platform
