#pragma once

#include <filesystem>
#include <map>
#include <vector>

#include "platform/desktop/sound_player.h"

namespace platform {

// Sounds in memory: a sound is created for every file that exists (unless creation is made to
// fail), and every play is recorded.
class FakeSoundPlayer final : public SoundPlayer {
public:
    bool creationFails = false;

    std::optional<SoundID> createSound(const std::filesystem::path& file) override {
        std::error_code error;
        if (creationFails || !std::filesystem::is_regular_file(file, error)) {
            return std::nullopt;
        }
        SoundID id = nextSound_++;
        files_[id] = file;
        return id;
    }
    void play(SoundID sound) override { plays_.push_back(sound); }

    const std::map<SoundID, std::filesystem::path>& files() const { return files_; }
    const std::vector<SoundID>& plays() const { return plays_; }

private:
    SoundID nextSound_ = 41;
    std::map<SoundID, std::filesystem::path> files_;
    std::vector<SoundID> plays_;
};

}  // namespace platform
