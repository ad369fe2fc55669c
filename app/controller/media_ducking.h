#pragma once

#include <string>
#include <vector>

#include "platform/desktop/media_players.h"
#include "platform/log/logger.h"

namespace velmar {

// Pauses the media players that are playing while the user dictates, and resumes exactly those
// afterwards. Every query and command is synchronous. Main thread only.
class MediaDucking {
public:
    explicit MediaDucking(platform::MediaPlayers& players);

    // Pauses every running player that is playing and remembers them, forgetting an earlier set.
    void pauseMusic();
    // Resumes the remembered players that are still running, then forgets them.
    void resumeMusic();

    // The players the last pauseMusic paused, in the order they were paused.
    const std::vector<std::string>& pausedByUs() const { return pausedByUs_; }

private:
    platform::MediaPlayers& players_;
    platform::Logger log_;
    std::vector<std::string> pausedByUs_;
};

}  // namespace velmar
