#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/desktop/application_activation.h"

namespace velmar {

// What the overlay uses of the notch companions. Each is one process-wide object of its own; the
// overlay only starts them, watches what they publish (on the main thread) and calls these.

// The coding agents' monitor.
class AgentMonitoring {
public:
    virtual ~AgentMonitoring() = default;
    // Starts monitoring; does nothing while it runs.
    virtual void start() = 0;
    // Whether a permission request waits, at once and on every change of the pending request.
    [[nodiscard]] virtual platform::ObservationToken observePendingPresent(std::function<void(bool)> onChange) = 0;
    // Each answer the monitor could not write for the agent; the request then stays pending, so
    // the user can answer it again.
    [[nodiscard]] virtual platform::ObservationToken observeUndeliveredAnswers(std::function<void()> onUndelivered) = 0;
};

struct NowPlayingTrack {
    std::string app;  // the player's name
    std::string title;
    std::string artist;
    bool playing = false;
    std::string id;
    bool operator==(const NowPlayingTrack&) const = default;
};

// The now-playing watcher.
class NowPlayingWatching {
public:
    virtual ~NowPlayingWatching() = default;
    virtual void start() = 0;
    // The published track, at once and on every publication.
    [[nodiscard]] virtual platform::ObservationToken observeTrack(
        std::function<void(const std::optional<NowPlayingTrack>&)> onTrack) = 0;
    // The player's application identity, from the watcher's table; none for an unknown player.
    virtual std::optional<std::string> bundleID(const std::string& app) const = 0;
};

// The music level meter: captures the audio of the followed player.
class MusicLevelsFollowing {
public:
    virtual ~MusicLevelsFollowing() = default;
    virtual void follow(const std::optional<std::string>& bundleID) = 0;
};

// The camera mirror.
class CameraMirrorControl {
public:
    virtual ~CameraMirrorControl() = default;
    // Shown inside the notch rather than in a panel of its own.
    virtual void setEmbedded(bool embedded) = 0;
    // Closes it when it is open.
    virtual void close() = 0;
};

}  // namespace velmar
