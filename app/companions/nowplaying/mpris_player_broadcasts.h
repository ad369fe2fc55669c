#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "app/companions/nowplaying/player_broadcasts.h"
#include "platform/concurrency/main_queue.h"
#include "platform/desktop/mpris/mpris_player_events.h"

namespace velmar {

// The players' broadcasts over MPRIS: every change of Spotify's or Music's PlaybackStatus or
// Metadata is a notification of that player, whose payload holds the status under "Player State",
// the title under "Name", the artists under "Artist" and, for Spotify, its track id under
// "Track ID" in the player's own form ("spotify:track:<id>", also for the object path
// "/com/spotify/track/<id>" that its Linux client sends). A player whose bus name loses its owner
// has quit.
class MprisPlayerBroadcasts final : public PlayerBroadcasts {
public:
    explicit MprisPlayerBroadcasts(platform::MainQueue& queue,
                                   std::optional<std::string> sessionBusAddress = std::nullopt);

    void observe(Observers observers) override;
    // Waits until the players are followed (tests); false when `limit` passed first.
    bool waitUntilListening(std::chrono::milliseconds limit) { return events_.waitUntilListening(limit); }

    // The payload of one update of the MPRIS player `player`.
    static Payload payloadOf(const platform::MprisPlayerUpdate& update);

private:
    platform::MprisPlayerEvents events_;
};

}  // namespace velmar
