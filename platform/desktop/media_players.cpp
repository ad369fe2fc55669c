#include "platform/desktop/media_players.h"

namespace platform {

std::string_view rawValue(PlayerCommand command) {
    switch (command) {
    case PlayerCommand::pause: return "pause";
    case PlayerCommand::play: return "play";
    }
    return "pause";
}

}  // namespace platform
