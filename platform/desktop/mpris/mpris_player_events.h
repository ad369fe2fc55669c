#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/concurrency/main_queue.h"

namespace platform {

// What one MPRIS player announced, with what was known of it before: its PlaybackStatus as sent
// ("Playing", "Paused", "Stopped") and the current track's title, artists (joined with ", "),
// track id (mpris:trackid, an object path or a text) and cover address (mpris:artUrl). A value
// the player did not send, or sent with another type than MPRIS gives it, is none.
struct MprisPlayerUpdate {
    std::string player;  // the <name> of "org.mpris.MediaPlayer2.<name>"
    std::optional<std::string> playbackStatus;
    std::optional<std::string> title;
    std::optional<std::string> artist;
    std::optional<std::string> trackId;
    std::optional<std::string> artUrl;
    bool operator==(const MprisPlayerUpdate&) const = default;
};

// Follows the named MPRIS players on the session bus, on a thread of its own: each change of a
// player's PlaybackStatus or Metadata becomes an update, and a player's bus name losing its owner
// becomes a quit. A signal counts only when it comes from the unique bus name that owns the
// player's "org.mpris.MediaPlayer2.<name>" at that moment; anybody can send a PropertiesChanged
// from that object path. A signal carries only what changed: what the player's owner has not
// sent yet is read from it once, so every update is whole. Nothing is polled.
// Reports reach the callbacks through `queue`, never after destruction. Without
// `sessionBusAddress` the bus is the session bus of the environment.
class MprisPlayerEvents {
public:
    MprisPlayerEvents(MainQueue& queue, std::vector<std::string> players,
                      std::optional<std::string> sessionBusAddress = std::nullopt);
    // Stops listening and waits for the thread.
    ~MprisPlayerEvents();
    MprisPlayerEvents(const MprisPlayerEvents&) = delete;
    MprisPlayerEvents& operator=(const MprisPlayerEvents&) = delete;

    std::function<void(const MprisPlayerUpdate&)> onUpdate;
    std::function<void(const std::string& player)> onQuit;

    // Once; later calls are ignored. Returns at once: the thread connects on its own.
    void start();
    // Waits until the subscriptions are in force or the bus could not be reached; false when
    // `limit` passed first or `start` was not called.
    bool waitUntilListening(std::chrono::milliseconds limit);

private:
    struct Listener;

    MainQueue& queue_;
    std::vector<std::string> players_;
    std::optional<std::string> busAddress_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<Listener> listener_;
};

}  // namespace platform
