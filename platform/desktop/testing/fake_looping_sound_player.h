#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "platform/desktop/looping_sound.h"

namespace platform {

// Loops in memory: a file that exists plays (unless playing is made to fail); the player keeps
// every file it was asked for and how many sounds are playing now.
class FakeLoopingSoundPlayer final : public LoopingSoundPlayer {
public:
    bool playingFails = false;
    std::vector<std::filesystem::path> requested;

    std::unique_ptr<LoopingSound> playLooping(const std::filesystem::path& file) override {
        requested.push_back(file);
        std::error_code error;
        if (playingFails || !std::filesystem::is_regular_file(file, error)) return nullptr;
        return std::make_unique<Sound>(playing_);
    }

    int playing() const { return *playing_; }

private:
    class Sound final : public LoopingSound {
    public:
        explicit Sound(std::shared_ptr<int> playing) : playing_(std::move(playing)) { ++*playing_; }
        ~Sound() override { stop(); }
        void stop() override {
            if (!stopped_) --*playing_;
            stopped_ = true;
        }

    private:
        std::shared_ptr<int> playing_;
        bool stopped_ = false;
    };

    std::shared_ptr<int> playing_ = std::make_shared<int>(0);
};

}  // namespace platform
