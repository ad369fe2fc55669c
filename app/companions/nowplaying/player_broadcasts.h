#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace velmar {

// What the music players broadcast to every application: each notification of a player, by the
// player's name ("Spotify", "Music"), with the text values of its payload ("Player State", "Name",
// "Artist", "Track ID"); and the applications that quit, each by its bundle identifier (none when
// it has none).
class PlayerBroadcasts {
public:
    using Payload = std::map<std::string, std::string>;
    struct Observers {
        std::function<void(const Payload& payload, const std::string& player)> notification;
        std::function<void(const std::optional<std::string>& bundleID)> terminated;
    };

    virtual ~PlayerBroadcasts() = default;
    // Installs the observers; they run on the main thread for as long as this object lives.
    virtual void observe(Observers observers) = 0;
};

}  // namespace velmar
