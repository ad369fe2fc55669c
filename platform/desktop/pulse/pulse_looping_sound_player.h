#pragma once

#include <memory>

#include "platform/desktop/looping_sound.h"
#include "platform/desktop/pulse/pulse_connection.h"

namespace platform {

// Loops as a playback stream of its own on the default sink, fed from the decoded file on the
// connection's loop thread; starting waits (bounded by the connection's time-out) until the
// stream plays. Stopping or destroying the sound ends the stream.
class PulseLoopingSoundPlayer final : public LoopingSoundPlayer {
public:
    explicit PulseLoopingSoundPlayer(std::shared_ptr<PulseConnection> connection);

    std::unique_ptr<LoopingSound> playLooping(const std::filesystem::path& file) override;

private:
    std::shared_ptr<PulseConnection> connection_;
};

}  // namespace platform
