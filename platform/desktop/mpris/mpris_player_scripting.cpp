/*
 * Turns a small fixed set of "tell application" texts into D-Bus calls on MPRIS players. A text is
 * first parsed into a bus name and a command; the command then either reads the track's metadata
 * and loads the cover file it points to, or is looked up in a table and sent as a player method.
 * Bus errors are caught here and logged, so callers see only an absent result.
 */
#include "platform/desktop/mpris/mpris_player_scripting.h"

#include <array>
#include <filesystem>
#include <utility>

#include "platform/desktop/dbus/dbus_bus_client.h"
#include "platform/desktop/mpris/mpris_media_players.h"
#include "platform/files/file_access.h"
#include "platform/files/file_error.h"
#include "platform/log/logger.h"

namespace platform {
namespace {

const Logger& logger() {
    static const Logger logger("com.velmar.platform", "media");
    return logger;
}

constexpr const char* busPath = "/org/freedesktop/DBus";
constexpr const char* busInterface = "org.freedesktop.DBus";
constexpr const char* objectPath = "/org/mpris/MediaPlayer2";
constexpr const char* playerInterface = "org.mpris.MediaPlayer2.Player";
constexpr std::string_view coverCommand = "get raw data of artwork 1 of current track";

struct Named {
    std::string_view application;
    std::string_view player;
};
// Searched in both directions, so an application and a player may each appear only once. The
// comparison is case-sensitive: "Spotify" is an application here, "spotify" is not.
constexpr std::array<Named, 2> players{{{"Spotify", "spotify"}, {"Music", "GnomeMusic"}}};

struct Command {
    std::string_view words;
    const char* method;
};
// The words are compared as a whole, so "play" never matches "playpause" and the order of the
// entries does not matter.
constexpr std::array<Command, 4> commands{{{"playpause", "PlayPause"},
                                           {"play", "Play"},
                                           {"next track", "Next"},
                                           {"previous track", "Previous"}}};

struct Script {
    std::string busName;
    // A view into the text given to parse, valid only while that text lives; the bus name is built
    // anew and therefore owned.
    std::string_view command;
};

// tell application "<name>" to <command>, for a known player.
std::optional<Script> parse(std::string_view source) {
    constexpr std::string_view tell = "tell application \"";
    constexpr std::string_view to = "\" to ";
    if (!source.starts_with(tell)) return std::nullopt;
    source.remove_prefix(tell.size());
    // For `tell application "Spotify" to next track` the rest is `Spotify" to next track`: the
    // quote is at 7, the separator is 5 long, and the command starts at 12 as "next track".
    // Nothing is trimmed.
    const auto quote = source.find(to);
    if (quote == std::string_view::npos) return std::nullopt;
    const auto player = mprisPlayerOf(source.substr(0, quote));
    if (!player) return std::nullopt;
    return Script{std::string(MprisMediaPlayers::busNamePrefix) + *player, source.substr(quote + to.size())};
}

// The player names the file; whatever it is, it is read only when it is a regular file of
// cover size, so a FIFO or a device there never blocks the queue.
std::optional<std::string> fileContents(const std::string& uri) {
    // Also undoes percent-escapes, and gives null for an address that is not a valid file URI. The
    // result is ours to free, which happens before the read so that an exception cannot leak it.
    gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    if (!path) return std::nullopt;
    const std::filesystem::path file(path);
    g_free(path);
    try {
        return readRegularFile(file, maxArtworkBytes);
    } catch (const FileError&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<std::string> mprisPlayerOf(std::string_view application) {
    for (const auto& named : players) {
        if (named.application == application) return std::string(named.player);
    }
    return std::nullopt;
}

std::optional<std::string> applicationOfMprisPlayer(std::string_view player) {
    for (const auto& named : players) {
        if (named.player == player) return std::string(named.application);
    }
    return std::nullopt;
}

MprisPlayerScripting::MprisPlayerScripting(std::optional<std::string> sessionBusAddress,
                                           std::chrono::milliseconds timeout)
    : bus_(std::make_unique<DBusBusClient>(std::move(sessionBusAddress), timeout, DBusBusKind::session)) {}

// Defined here because the header only declares DBusBusClient, and unique_ptr needs the complete
// type to delete it.
MprisPlayerScripting::~MprisPlayerScripting() = default;

// Asks the bus and not the player, so a player that hangs still counts as running. False can also
// mean that the bus gave no answer.
bool MprisPlayerScripting::isRunning(std::string_view application) {
    const auto player = mprisPlayerOf(application);
    if (!player) return false;
    const std::string name = std::string(MprisMediaPlayers::busNamePrefix) + *player;
    try {
        const VariantPtr reply = bus_->call(busInterface, busPath, busInterface, "NameHasOwner",
                                            g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"));
        // GLib writes a gboolean, which is as wide as an int; a bool would be too small for it.
        gboolean owned = FALSE;
        g_variant_get(reply.get(), "(b)", &owned);
        return owned;
    } catch (const DBusCallError& error) {
        logger().info("cannot tell whether %{public}s runs: %{public}s", name.c_str(), error.what());
        return false;
    }
}

// std::nullopt is failure, an empty string is a command that was carried out, and for the cover
// the result is the file's bytes.
std::optional<std::string> MprisPlayerScripting::run(std::string_view source) {
    const auto script = parse(source);
    if (!script) return std::nullopt;
    try {
        if (script->command == coverCommand) {
            // Asking for a cover must not launch a player; the commands below pass no such flag.
            const DBusCallOptions noAutoStart{.flags = G_DBUS_CALL_FLAGS_NO_AUTO_START, .timeout = std::nullopt};
            const VariantPtr metadata = bus_->property(script->busName.c_str(), objectPath, playerInterface,
                                                       "Metadata", G_VARIANT_TYPE_VARDICT, noAutoStart);
            if (!metadata) return std::nullopt;
            // Null both when the entry is missing and when it is not a string. The reference
            // returned is ours, so the text is copied before it is released.
            GVariant* art = g_variant_lookup_value(metadata.get(), "mpris:artUrl", G_VARIANT_TYPE_STRING);
            if (!art) return std::nullopt;
            const std::string address = g_variant_get_string(art, nullptr);
            g_variant_unref(art);
            // The player's own copy of the cover; anything to fetch elsewhere is not its data.
            if (!address.starts_with("file://")) return std::nullopt;
            return fileContents(address);
        }
        for (const auto& command : commands) {
            if (command.words != script->command) continue;
            bus_->call(script->busName.c_str(), objectPath, playerInterface, command.method, nullptr, nullptr);
            return std::string();
        }
    } catch (const DBusCallError& error) {
        // A string_view need not end in a zero byte, so the command is copied for the %s format.
        logger().info("%{public}s to %{public}s failed: %{public}s", std::string(script->command).c_str(),
                      script->busName.c_str(), error.what());
    }
    return std::nullopt;
}

}  // namespace platform
