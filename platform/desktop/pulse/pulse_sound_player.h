#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/desktop/pulse/pulse_connection.h"
#include "platform/desktop/sound_player.h"
#include "platform/log/logger.h"

namespace platform {

// Sounds as samples in the sound server's cache: creating one reads the file and uploads it as
// 16-bit samples (waiting for the upload, bounded by the connection's time-out); playing one
// asks the server to play it on the default sink and returns without waiting for an answer.
class PulseSoundPlayer final : public SoundPlayer {
public:
    explicit PulseSoundPlayer(std::shared_ptr<PulseConnection> connection);
    ~PulseSoundPlayer() override;

    std::optional<SoundID> createSound(const std::filesystem::path& file) override;
    void play(SoundID sound) override;

private:
    std::shared_ptr<PulseConnection> connection_;
    Logger log_;
    std::mutex mutex_;
    std::map<SoundID, std::string> samples_;
    SoundID nextSound_ = 1;
};

}  // namespace platform
