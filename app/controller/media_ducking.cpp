/*
 * Pausing walks the running players, sends pause to those in state "playing" and records their
 * names. Resuming lists the running players anew and sends play to the recorded names still among
 * them. The recorded names are the only state that links the two calls, so a resume without a
 * pause before it sends nothing.
 */
#include "app/controller/media_ducking.h"

#include <algorithm>

namespace velmar {

MediaDucking::MediaDucking(platform::MediaPlayers& players)
    : players_(players), log_("cz.tavrin.dictation.poc", "ducking") {}

void MediaDucking::pauseMusic() {
    pausedByUs_.clear();
    // The players on the bus now are the known ones; one may still quit before its turn.
    for (const auto& player : players_.runningPlayers()) {
        if (!players_.isRunning(player)) {
            log_.notice("ducking pause: %{public}s not running, skipped", player);
            continue;
        }
        const auto state = players_.state(player);
        if (state == "playing") {
            players_.send(player, platform::PlayerCommand::pause);
            log_.notice("ducking pause: %{public}s paused", player);
            // Recorded only after a pause was sent, so a player the user had stopped is not
            // started by the resume.
            pausedByUs_.push_back(player);
        } else {
            // A state query without an answer does not equal "playing" either, so it ends here and
            // is logged as unknown.
            log_.notice("ducking pause: %{public}s state=%{public}s, skipped", player, state.value_or("unknown"));
        }
    }
}

void MediaDucking::resumeMusic() {
    if (!pausedByUs_.empty()) {
        const auto running = players_.runningPlayers();
        for (const auto& player : pausedByUs_) {
            // The match is by full name, instance suffix included.
            if (std::find(running.begin(), running.end(), player) != running.end())
                players_.send(player, platform::PlayerCommand::play);
        }
    }
    pausedByUs_.clear();
}

}  // namespace velmar
