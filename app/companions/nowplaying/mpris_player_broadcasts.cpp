/*
 * Turns MPRIS updates into the payloads and quit notices that `NowPlaying` takes. The player list
 * is fixed at construction, and `observe()` connects the observers and starts the event source.
 * Bus player names are mapped back to application names on the way, and an update of an unknown
 * player is dropped.
 */
#include "app/companions/nowplaying/mpris_player_broadcasts.h"

#include <utility>
#include <vector>

#include "app/companions/nowplaying/now_playing.h"
#include "platform/desktop/mpris/mpris_player_scripting.h"

namespace velmar {
namespace {

constexpr std::string_view spotifyTrackPath = "/com/spotify/track/";

std::vector<std::string> followedPlayers() {
    std::vector<std::string> players;
    for (const char* application : {"Spotify", "Music"}) {
        // An application without an MPRIS player is left out.
        if (auto player = platform::mprisPlayerOf(application)) players.push_back(std::move(*player));
    }
    return players;
}

}  // namespace

MprisPlayerBroadcasts::MprisPlayerBroadcasts(platform::MainQueue& queue, std::optional<std::string> sessionBusAddress)
    : events_(queue, followedPlayers(), std::move(sessionBusAddress)) {}

PlayerBroadcasts::Payload MprisPlayerBroadcasts::payloadOf(const platform::MprisPlayerUpdate& update) {
    Payload payload;
    // A value missing from the update leaves its key out, so the receiver can tell it from an
    // empty text.
    if (update.playbackStatus) payload["Player State"] = *update.playbackStatus;
    if (update.title) payload["Name"] = *update.title;
    if (update.artist) payload["Artist"] = *update.artist;
    if (update.trackId && platform::applicationOfMprisPlayer(update.player) == "Spotify") {
        const std::string& id = *update.trackId;
        // "/com/spotify/track/abc" becomes "spotify:track:abc"; an id in another form passes
        // unchanged.
        payload["Track ID"] =
            id.starts_with(spotifyTrackPath) ? "spotify:track:" + id.substr(spotifyTrackPath.size()) : id;
    }
    return payload;
}

void MprisPlayerBroadcasts::observe(Observers observers) {
    // Both callbacks are set before `start()`, so no early update finds them missing.
    events_.onUpdate = [notification = observers.notification](const platform::MprisPlayerUpdate& update) {
        const auto application = platform::applicationOfMprisPlayer(update.player);
        if (application && notification) notification(payloadOf(update), *application);
    };
    events_.onQuit = [terminated = observers.terminated](const std::string& player) {
        const auto application = platform::applicationOfMprisPlayer(player);
        if (application && terminated) terminated(NowPlaying::bundleIDOf(*application));
    };
    events_.start();
}

}  // namespace velmar
