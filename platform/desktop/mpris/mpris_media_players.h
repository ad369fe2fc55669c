#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/desktop/media_players.h"

namespace platform {

class DBusBusClient;

// The MPRIS players on the session bus. A player is the bus name "org.mpris.MediaPlayer2.<name>"
// and goes by <name> ("spotify", "vlc.instance4711"); the players are listed in bus-name order.
// The state is the player's PlaybackStatus, lower-cased; the commands are its Pause and Play.
//
// Each bus call waits at most `timeout`, since callers wait on the main thread; a failed call
// gives no state or is ignored. Calls never start a player that is not running. Without
// `sessionBusAddress` the bus is the session bus of the environment. The connection is made at
// the first call and again once it closes.
class MprisMediaPlayers final : public MediaPlayers {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{500};
    static constexpr std::string_view busNamePrefix = "org.mpris.MediaPlayer2.";

    explicit MprisMediaPlayers(std::optional<std::string> sessionBusAddress = std::nullopt,
                               std::chrono::milliseconds timeout = defaultTimeout);
    ~MprisMediaPlayers() override;
    MprisMediaPlayers(const MprisMediaPlayers&) = delete;
    MprisMediaPlayers& operator=(const MprisMediaPlayers&) = delete;

    std::vector<std::string> runningPlayers() override;
    bool isRunning(std::string_view player) override;
    std::optional<std::string> state(std::string_view player) override;
    void send(std::string_view player, PlayerCommand command) override;

private:
    std::mutex mutex_;
    std::unique_ptr<DBusBusClient> bus_;
    std::string lastProblem_;
};

}  // namespace platform
