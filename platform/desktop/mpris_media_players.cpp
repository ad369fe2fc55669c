/*
 * Finds, queries and controls MPRIS players through blocking D-Bus calls. Each public method takes
 * the mutex and goes through one shared helper, which opens the connection on first use, replaces
 * it once closed, and hands back a reply the method must release. Failures do not throw: they
 * become an empty list, false, no state, or for a command just a log line. Because the lock is
 * held during the call, a slow player also delays callers on other threads.
 */
#include "platform/desktop/mpris_media_players.h"

#include <gio/gio.h>

#include <algorithm>
#include <utility>

#include "platform/log/logger.h"

namespace platform {

namespace {

constexpr const char* objectPath = "/org/mpris/MediaPlayer2";
constexpr const char* playerInterface = "org.mpris.MediaPlayer2.Player";

const Logger& logger() {
    static const Logger logger("com.velmar.platform", "media");
    return logger;
}

// Takes over the error and frees it, so it must be called at most once for each one and the
// pointer not used afterwards.
std::string errorText(GError* error) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

std::string busName(std::string_view player) { return std::string(MprisMediaPlayers::busNamePrefix) + std::string(player); }

}  // namespace

// Has no lock of its own: the methods of MprisMediaPlayers hold mutex_ around each call into it.
struct MprisMediaPlayers::Bus {
    GDBusConnection* connection = nullptr;
    std::string lastProblem;

    ~Bus() { drop(); }

    void drop() {
        if (connection) g_object_unref(connection);
        connection = nullptr;
    }

    // A connection of our own, so that closing it never ends the process as the shared one would.
    GDBusConnection* get(const std::optional<std::string>& configured) {
        // After the bus has gone away the old connection stays closed for good, so it is dropped
        // and a new one tried at the next call.
        if (connection && g_dbus_connection_is_closed(connection)) drop();
        if (connection) return connection;
        GError* error = nullptr;
        std::string address;
        if (configured) {
            address = *configured;
        } else if (gchar* found = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error)) {
            address = found;
            g_free(found);
        } else {
            report("no session bus: " + errorText(error));
            return nullptr;
        }
        // The message bus flag makes GLib register with the bus (Hello), which has to happen
        // before the bus passes on other calls. The client flag makes this side the one that
        // authenticates.
        connection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!connection) report(address + ": " + errorText(error));
        else report({});
        return connection;
    }

    // Null (and logged once) when the call failed or timed out.
    GVariant* call(const std::optional<std::string>& configured, const std::string& destination, const char* path,
                   const char* interface, const char* method, GVariant* parameters, const GVariantType* replyType,
                   std::chrono::milliseconds timeout) {
        GDBusConnection* bus = get(configured);
        if (!bus) {
            // g_variant_new gives a floating reference that the D-Bus call would have consumed.
            // With no call made, it has to be sunk and released here or it leaks.
            if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
            return nullptr;
        }
        GError* error = nullptr;
        // The flag keeps a mere question from launching a player. GLib turns a reply of another
        // type than `replyType` into an error, so callers can unpack a non-null reply without
        // checking its shape.
        GVariant* reply = g_dbus_connection_call_sync(bus, destination.c_str(), path, interface, method, parameters,
                                                      replyType, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                      static_cast<int>(timeout.count()), nullptr, &error);
        if (!reply) {
            logger().info("%{public}s.%{public}s to %{public}s failed: %{public}s", interface, method,
                          destination.c_str(), errorText(error).c_str());
        }
        return reply;
    }

    // Logs a problem only when it differs from the last one: ten attempts in a row that fail alike
    // give one warning. An empty text means that all is well and only resets the memory.
    void report(const std::string& problem) {
        if (problem == lastProblem) return;
        lastProblem = problem;
        if (!problem.empty()) logger().warning("media players are not reachable: %{public}s", problem.c_str());
    }
};

// Does not connect; that waits until the first call, so constructing succeeds without a bus.
MprisMediaPlayers::MprisMediaPlayers(std::optional<std::string> sessionBusAddress, std::chrono::milliseconds timeout)
    : sessionBusAddress_(std::move(sessionBusAddress)), timeout_(timeout), bus_(new Bus) {}

MprisMediaPlayers::~MprisMediaPlayers() { delete bus_; }

std::vector<std::string> MprisMediaPlayers::runningPlayers() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> players;
    GVariant* reply = bus_->call(sessionBusAddress_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                 "org.freedesktop.DBus", "ListNames", nullptr, G_VARIANT_TYPE("(as)"), timeout_);
    if (!reply) return players;
    GVariantIter* names = nullptr;
    // The iterator is allocated for us and needs its own free, apart from the reply.
    g_variant_get(reply, "(as)", &names);
    const gchar* name = nullptr;
    // With "&s" the name points into the reply and is not copied, so the names are stored as
    // strings before the reply is released.
    while (g_variant_iter_next(names, "&s", &name)) {
        const std::string_view text(name);
        // Strictly longer than the prefix, so a name with nothing after it does not yield an empty
        // player.
        if (text.size() > busNamePrefix.size() && text.starts_with(busNamePrefix))
            players.emplace_back(text.substr(busNamePrefix.size()));
    }
    g_variant_iter_free(names);
    g_variant_unref(reply);
    // Same prefix throughout, so this is bus-name order.
    std::sort(players.begin(), players.end());
    return players;
}

bool MprisMediaPlayers::isRunning(std::string_view player) {
    std::lock_guard lock(mutex_);
    // g_variant_new copies the text, so the temporary string from busName may end with this
    // statement.
    GVariant* reply = bus_->call(sessionBusAddress_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                 "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", busName(player).c_str()),
                                 G_VARIANT_TYPE("(b)"), timeout_);
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

// None when the call fails, for instance because the player is not running, and also when the
// status is not a string.
std::optional<std::string> MprisMediaPlayers::state(std::string_view player) {
    std::lock_guard lock(mutex_);
    GVariant* reply = bus_->call(sessionBusAddress_, busName(player), objectPath, "org.freedesktop.DBus.Properties",
                                 "Get", g_variant_new("(ss)", playerInterface, "PlaybackStatus"),
                                 G_VARIANT_TYPE("(v)"), timeout_);
    if (!reply) return std::nullopt;
    GVariant* value = nullptr;
    // Unpacking "(v)" gives a new reference to the inner value, so both it and the reply are
    // released below.
    g_variant_get(reply, "(v)", &value);
    std::optional<std::string> state;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
        // ASCII lowering does not depend on the locale: "Playing" becomes "playing" everywhere.
        // The -1 says that the text ends at its zero byte.
        gchar* lower = g_ascii_strdown(g_variant_get_string(value, nullptr), -1);
        state = lower;
        g_free(lower);
    }
    g_variant_unref(value);
    g_variant_unref(reply);
    return state;
}

// Gives the caller no sign of failure. A player that is not running is not started, not even by
// play, since the shared call forbids it.
void MprisMediaPlayers::send(std::string_view player, PlayerCommand command) {
    std::lock_guard lock(mutex_);
    // Whatever is not play is sent as Pause, so a further PlayerCommand value would need its own
    // case here.
    const char* method = command == PlayerCommand::play ? "Play" : "Pause";
    if (GVariant* reply = bus_->call(sessionBusAddress_, busName(player), objectPath, playerInterface, method, nullptr,
                                     nullptr, timeout_))
        g_variant_unref(reply);
}

}  // namespace platform
