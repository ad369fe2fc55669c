#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// What a media player can be told to do.
enum class PlayerCommand { pause, play };

// "pause" or "play".
std::string_view rawValue(PlayerCommand command);

// The music and podcast players of the session, each known by a name of its own. Every call is
// synchronous and bounded: a player that does not answer in time counts as failed.
class MediaPlayers {
public:
    virtual ~MediaPlayers() = default;

    // The players running now, in a stable order.
    virtual std::vector<std::string> runningPlayers() = 0;

    // Whether `player` is running at this moment.
    virtual bool isRunning(std::string_view player) = 0;

    // The player's state, lower-cased ("playing", "paused", "stopped"); none when it could not be
    // read.
    virtual std::optional<std::string> state(std::string_view player) = 0;

    // Sends the command; whether the player carried it out goes unnoticed.
    virtual void send(std::string_view player, PlayerCommand command) = 0;
};

}  // namespace platform
