#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop/player_scripting.h"

namespace platform {

class DBusBusClient;

// The players' MPRIS names ("org.mpris.MediaPlayer2.<name>") by their application names: Spotify
// is "spotify", and Music, the desktop's own music application, is GNOME Music ("GnomeMusic").
std::optional<std::string> mprisPlayerOf(std::string_view application);
std::optional<std::string> applicationOfMprisPlayer(std::string_view player);

// The players' scripts as MPRIS calls on the session bus. Understood are
//     tell application "<name>" to playpause | play | next track | previous track
// (PlayPause, Play, Next, Previous; like a script, a command may start a player that the bus can
// start) and
//     tell application "<name>" to get raw data of artwork 1 of current track
// whose result is the file behind the current track's mpris:artUrl when that is a file: address.
// Any other text cannot be made into a call and fails, as does a call that fails or gets no
// answer within `timeout`. Without `sessionBusAddress` the bus is the environment's session bus.
class MprisPlayerScripting final : public PlayerScripting {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{2000};

    explicit MprisPlayerScripting(std::optional<std::string> sessionBusAddress = std::nullopt,
                                  std::chrono::milliseconds timeout = defaultTimeout);
    ~MprisPlayerScripting() override;
    MprisPlayerScripting(const MprisPlayerScripting&) = delete;
    MprisPlayerScripting& operator=(const MprisPlayerScripting&) = delete;

    bool isRunning(std::string_view application) override;
    std::optional<std::string> run(std::string_view source) override;

private:
    std::unique_ptr<DBusBusClient> bus_;
};

}  // namespace platform
