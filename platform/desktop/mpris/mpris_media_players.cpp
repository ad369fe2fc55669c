#include "platform/desktop/mpris/mpris_media_players.h"

#include <algorithm>
#include <utility>

#include "platform/desktop/dbus/dbus_bus_client.h"
#include "platform/log/logger.h"

namespace platform {

namespace {

constexpr const char* busPath = "/org/freedesktop/DBus";
constexpr const char* busInterface = "org.freedesktop.DBus";
constexpr const char* objectPath = "/org/mpris/MediaPlayer2";
constexpr const char* playerInterface = "org.mpris.MediaPlayer2.Player";

// Asking a player that is not running must not start it.
constexpr DBusCallOptions noAutoStart{.flags = G_DBUS_CALL_FLAGS_NO_AUTO_START, .timeout = std::nullopt};

const Logger& logger() {
    static const Logger logger("com.velmar.platform", "media");
    return logger;
}

std::string busName(std::string_view player) { return std::string(MprisMediaPlayers::busNamePrefix) + std::string(player); }

// Null when the bus is not reachable (logged once per problem) or the call failed (logged).
template <class Call>
VariantPtr quietly(DBusBusClient& bus, std::string& lastProblem, const char* interface, const char* method,
                   const std::string& destination, Call call) {
    try {
        bus.connect();
    } catch (const DBusCallError& error) {
        if (error.what() != lastProblem) {
            lastProblem = error.what();
            logger().warning("media players are not reachable: %{public}s", error.what());
        }
        return nullptr;
    }
    lastProblem.clear();
    try {
        return call();
    } catch (const DBusCallError& error) {
        logger().info("%{public}s.%{public}s to %{public}s failed: %{public}s", interface, method, destination.c_str(),
                      error.what());
        return nullptr;
    }
}

}  // namespace

MprisMediaPlayers::MprisMediaPlayers(std::optional<std::string> sessionBusAddress, std::chrono::milliseconds timeout)
    : bus_(std::make_unique<DBusBusClient>(std::move(sessionBusAddress), timeout, DBusBusKind::session)) {}

MprisMediaPlayers::~MprisMediaPlayers() = default;

std::vector<std::string> MprisMediaPlayers::runningPlayers() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> players;
    const VariantPtr reply = quietly(*bus_, lastProblem_, busInterface, "ListNames", busInterface, [&] {
        return bus_->call(busInterface, busPath, busInterface, "ListNames", nullptr, G_VARIANT_TYPE("(as)"),
                          noAutoStart);
    });
    if (!reply) return players;
    GVariantIter* names = nullptr;
    g_variant_get(reply.get(), "(as)", &names);
    const gchar* name = nullptr;
    while (g_variant_iter_next(names, "&s", &name)) {
        const std::string_view text(name);
        if (text.size() > busNamePrefix.size() && text.starts_with(busNamePrefix))
            players.emplace_back(text.substr(busNamePrefix.size()));
    }
    g_variant_iter_free(names);
    // Same prefix throughout, so this is bus-name order.
    std::sort(players.begin(), players.end());
    return players;
}

bool MprisMediaPlayers::isRunning(std::string_view player) {
    std::lock_guard lock(mutex_);
    const std::string name = busName(player);
    const VariantPtr reply = quietly(*bus_, lastProblem_, busInterface, "NameHasOwner", busInterface, [&] {
        return bus_->call(busInterface, busPath, busInterface, "NameHasOwner", g_variant_new("(s)", name.c_str()),
                          G_VARIANT_TYPE("(b)"), noAutoStart);
    });
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply.get(), "(b)", &owned);
    return owned;
}

std::optional<std::string> MprisMediaPlayers::state(std::string_view player) {
    std::lock_guard lock(mutex_);
    const std::string name = busName(player);
    const VariantPtr value = quietly(*bus_, lastProblem_, "org.freedesktop.DBus.Properties", "Get", name, [&] {
        return bus_->property(name.c_str(), objectPath, playerInterface, "PlaybackStatus", G_VARIANT_TYPE_STRING,
                              noAutoStart);
    });
    if (!value) return std::nullopt;
    gchar* lower = g_ascii_strdown(g_variant_get_string(value.get(), nullptr), -1);
    std::string state = lower;
    g_free(lower);
    return state;
}

void MprisMediaPlayers::send(std::string_view player, PlayerCommand command) {
    std::lock_guard lock(mutex_);
    const std::string name = busName(player);
    const char* method = command == PlayerCommand::play ? "Play" : "Pause";
    quietly(*bus_, lastProblem_, playerInterface, method, name, [&] {
        return bus_->call(name.c_str(), objectPath, playerInterface, method, nullptr, nullptr, noAutoStart);
    });
}

}  // namespace platform
